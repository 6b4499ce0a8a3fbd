#include "tools/cli/build.h"

#include <string.h>
#include <strings.h>

#include "tools/archive/collect.h"
#include "tools/archive/names.h"
#include "tools/archive/reader.h"
#include "tools/cli/archive.h"
#include "tools/cli/build_inputs.h"
#include "tools/cli/typical_path.h"
#include "tools/cli/usage.h"
#include "tools/cli/verify.h"
#include "tools/image/launcher_image.h"
#include "tools/image/launcher_kit.h"
#include "tools/image/launcher_resources.h"
#include "tools/image/resources.h"
#include "tools/support/file_system.h"
#include "tools/support/output_file.h"
#include "tools/support/system.h"
#include "tools/support/utf.h"
#include "tools/support/whole_file.h"

static const char DEFAULT_CACHE_SPEC[] = "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}";

// The whole image, archive included, must stay well inside what the Windows
// loader maps for one executable (SizeOfImage is 32-bit, and images near
// 2 GiB fail to load); 1.75 GiB leaves room for code, data and resources.
static const uint64_t ARCHIVE_IMAGE_LIMIT = 0x70000000;

struct BuildRequest {
    std::string app_dir, main_rel, archive_path, output;
    std::string company, product, version, file_version, product_version;
    std::string icon, cache_spec, description, copyright;
    std::u16string main_name;   // from --main, or from the archive's first entry
    bool console = false;       // the console-subsystem launcher
    PackSettings pack;
};

static const std::vector<OptionSpec> BUILD_OPTION_SPECS = {
    {"--app-dir", true}, {"--main", true}, {"--archive", true}, {"--output", true},
    {"--company", true}, {"--product", true}, {"--version", true}, {"--file-version", true},
    {"--product-version", true}, {"--icon", true}, {"--cache-spec", true},
    {"--description", true}, {"--copyright", true}, {"--level", true}, {"--threads", true},
    {"--console", false}};

static bool is_regular_file(const std::string& p) {
    FileFacts facts;
    std::string reason;
    return path_facts(p, &facts, &reason) && facts.kind == FILE_KIND_REGULAR;
}

static bool same_file(const FileFacts& a, const FileFacts& b) { return a.device == b.device && a.id == b.id; }

// Whether `folder` is `top` or lies below it, by the file system's identity
// of each folder on the way up (links and other spellings of a path count).
static bool lies_inside(const std::string& folder, const std::string& top) {
    FileFacts top_facts, here;
    std::string reason, path = folder;
    if (!path_facts(top, &top_facts, &reason) || !path_facts(path, &here, &reason)) return false;
    for (int depth = 0; depth < 4096; depth++) {
        if (same_file(here, top_facts)) return true;
        FileFacts parent;
        path += PATH_SEPARATOR;
        path += "..";
        if (!path_facts(path, &parent, &reason) || same_file(parent, here)) return false;   // the root
        here = parent;
    }
    return false;
}

static std::string file_name_of(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

static std::string without_exe(const std::string& name) {
    if (name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".exe") == 0)
        return name.substr(0, name.size() - 4);
    return name;
}

// Company and product name folders of the default cache directory, so each
// must be something Windows accepts as one name.
static bool check_identity_name(const char* option, const std::string& value, std::string* error) {
    std::u16string units;
    std::string reason;
    if (value.empty()) reason = "must not be empty";
    else if (!utf16_from_utf8(value, &units)) reason = "not valid UTF-8";
    else if (units.find(u'\\') != std::u16string::npos) reason = "contains a backslash";
    else if (!check_archive_name(units, &reason)) reason = "cannot name a directory: " + reason;
    if (reason.empty()) return true;
    *error = std::string(option) + " '" + value + "': " + reason;
    return false;
}

static bool check_text(const char* option, const std::string& value, std::string* error) {
    std::u16string units;
    if (utf16_from_utf8(value, &units)) return true;
    *error = std::string(option) + ": not valid UTF-8";
    return false;
}

// The main executable's name for the version block when the archive comes
// ready-made: its first entry's name if it can be read, else the output's.
static std::u16string main_name_from_archive(const std::string& path, const std::string& output) {
    std::u16string name;
    if (read_first_entry_name(path, &name)) return name;
    utf16_from_utf8(file_name_of(output), &name);
    return name;
}

static bool read_request(const ParsedOptions& p, BuildRequest* r, std::string* error) {
    r->app_dir = without_trailing_separators(option_value(p, "--app-dir", ""));
    r->main_rel = option_value(p, "--main", "");
    r->archive_path = option_value(p, "--archive", "");
    r->output = option_value(p, "--output", "");
    r->company = option_value(p, "--company", "");
    r->product = option_value(p, "--product", "");
    r->version = option_value(p, "--version", "");
    r->file_version = option_value(p, "--file-version", r->version);
    r->product_version = option_value(p, "--product-version", r->version);
    r->cache_spec = option_value(p, "--cache-spec", DEFAULT_CACHE_SPEC);
    r->description = option_value(p, "--description", r->product + " Launcher");
    r->copyright = option_value(p, "--copyright",
                                "Copyright (C) " + r->company + ". Licensed under the terms of its licence agreement.");
    r->icon = option_value(p, "--icon", "");
    r->console = has_option(p, "--console");

    bool from_dir = has_option(p, "--app-dir") || has_option(p, "--main");
    if (from_dir == has_option(p, "--archive") || (from_dir && (r->app_dir.empty() || r->main_rel.empty())) ||
        r->output.empty() || !has_option(p, "--company") || !has_option(p, "--product") ||
        !has_option(p, "--version") || !p.positional.empty()) {
        *error = command_usage("build");
        return false;
    }
    std::string reason;
    if (!check_version_text(r->version, &reason)) { *error = "--version " + reason; return false; }
    if (!check_version_text(r->file_version, &reason)) { *error = "--file-version " + reason; return false; }
    if (!check_version_text(r->product_version, &reason)) { *error = "--product-version " + reason; return false; }
    if (!check_identity_name("--company", r->company, error) ||
        !check_identity_name("--product", r->product, error) ||
        !check_text("--description", r->description, error) ||
        !check_text("--copyright", r->copyright, error) ||
        !check_text("--cache-spec", r->cache_spec, error))
        return false;
    if (!check_cache_spec(r->cache_spec, &reason)) { *error = "--cache-spec: " + reason; return false; }
    if (!pack_settings_from_options(p, &r->pack, error)) return false;

    if (from_dir) {
        if (!main_name_from_argument(r->main_rel, &r->main_name, error)) return false;
        std::string main_path = r->app_dir + "/" + r->main_rel;
        for (char& c : main_path) if (c == '\\') c = '/';
        if (!is_regular_file(main_path)) {
            *error = main_path + ": main executable not found";
            return false;
        }
        if (!has_option(p, "--icon")) {
            std::string main_file = file_name_of(utf8_from_utf16(r->main_name));
            std::string candidate = r->app_dir + "/assets/" + without_exe(main_file) + ".ico";
            if (is_regular_file(candidate)) r->icon = candidate;
        }
    } else {
        FileFacts st;
        if (!path_facts(r->archive_path, &st, &reason) || st.kind != FILE_KIND_REGULAR) {
            *error = r->archive_path + ": archive file not found";
            return false;
        }
        if (st.size > ARCHIVE_IMAGE_LIMIT) {
            *error = r->archive_path + ": archive of " + std::to_string(st.size) +
                     " bytes is too large for a Windows executable image";
            return false;
        }
        // The launcher's own checks of damaged archives are tested through
        // launchers that carry one; only such a test says so, explicitly.
        std::string unchecked;
        ArchiveFacts facts;
        if (!(environment_value("ORVANE_PACK_UNCHECKED_ARCHIVE", &unchecked) && unchecked == "1") &&
            !check_archive_file(r->archive_path, &facts, error))
            return false;
        r->main_name = main_name_from_archive(r->archive_path, r->output);
    }
    if (!is_writable_directory(folder_of(r->output))) {
        *error = r->output + ": the folder for the output does not exist or is not writable";
        return false;
    }
    if (from_dir && lies_inside(folder_of(r->output), r->app_dir)) {
        *error = r->output + ": the output lies inside the application folder " + r->app_dir +
                 " (the next build would pack this launcher into itself)";
        return false;
    }
    if (!r->icon.empty() && !validate_icon_file(r->icon, &reason)) {
        *error = r->icon + ": " + reason;
        return false;
    }
    return true;
}

// Completes the kit's prebuilt image with this build's values, archive and
// resources, and writes it under a temporary name moved into place.
static bool write_launcher(const BuildRequest& r, const std::vector<uint8_t>& prebuilt,
                           const std::string& archive_path, std::string* error) {
    std::vector<uint8_t> archive;
    std::string reason;
    if (!read_whole_file(archive_path, &archive, &reason)) {
        *error = archive_path + ": " + reason;
        return false;
    }
    if ((uint64_t)archive.size() > ARCHIVE_IMAGE_LIMIT) {
        *error = (r.archive_path.empty() ? r.app_dir : r.archive_path) + ": archive of " +
                 std::to_string(archive.size()) + " bytes is too large for a Windows executable image";
        return false;
    }

    LauncherValues v;
    utf16_from_utf8(r.cache_spec, &v.cache_spec);
    utf16_from_utf8(r.company, &v.company);
    utf16_from_utf8(r.product, &v.product);
    utf16_from_utf8(r.version, &v.version);
    utf16_from_utf8(r.file_version, &v.file_version);
    utf16_from_utf8(r.product_version, &v.product_version);

    ResourceInputs res;
    res.company = r.company;
    res.product = r.product;
    res.description = r.description;
    res.copyright = r.copyright;
    res.file_version = r.file_version;
    res.product_version = r.product_version;
    res.original_filename = file_name_of(utf8_from_utf16(r.main_name));
    res.internal_name = without_exe(res.original_filename);
    res.icon_path = r.icon;
    std::vector<ResourceItem> resources;
    if (!collect_launcher_resources(res, &resources, error)) return false;

    LauncherImage image;
    if (!make_launcher_image(prebuilt, v, archive.data(), archive.size(), resources, &image, &reason)) {
        *error = launcher_kit_directory() + ": launcher image " + (r.console ? "(console)" : "(GUI)") + ": " +
                 reason;
        return false;
    }
    OutputFile out;
    if (!open_output_file(r.output, &out, error)) return false;
    if (!write_all(out.fd, image.head.data(), image.head.size(), error) ||
        !write_all(out.fd, archive.data(), archive.size(), error) ||
        !write_all(out.fd, image.tail.data(), image.tail.size(), error)) {
        discard_output_file(&out);
        return false;
    }
    return commit_output_file(&out, error);
}

static bool build_in(const BuildRequest& r, const std::vector<uint8_t>& prebuilt, const std::string& work,
                     std::string* error) {
    if (!r.archive_path.empty()) return write_launcher(r, prebuilt, r.archive_path, error);
    std::string archive = work + "/payload.bin";
    return pack_app_dir(r.app_dir, r.main_rel, archive, r.pack, error) &&
           write_launcher(r, prebuilt, archive, error);
}

// A build whose main executable would lie deeper than process creation
// takes on a typical machine still packs: the launcher starts it through its
// short (8.3) name, which not every volume has.
static void warn_of_long_main_path(const BuildRequest& r) {
    TypicalValues values{r.company, r.product, r.version, r.file_version, r.product_version,
                         file_name_of(r.output)};
    const size_t units = typical_main_path_units(r.cache_spec, values, r.main_name);
    if (units <= CHILD_IMAGE_UNITS_LIMIT) return;
    print_error("warning: the main executable's path would be " + std::to_string(units) +
                " units for a user of a typical profile (C:\\Users\\ + " + std::to_string(TYPICAL_USER_NAME_UNITS) +
                " units + \\AppData\\Local\\), more than the " + std::to_string(CHILD_IMAGE_UNITS_LIMIT) +
                " that Windows starts; the launcher then needs the volume's short (8.3) names");
}

int run_build_command(const std::vector<std::string>& args) {
    ParsedOptions p;
    BuildRequest r;
    std::string error;
    if (!parse_options(args, BUILD_OPTION_SPECS, &p, &error)) {
        print_error(error);
        return 2;
    }
    std::vector<uint8_t> prebuilt;
    if (!read_request(p, &r, &error) || !load_launcher_image(r.console, &prebuilt, &error)) {
        print_error(error);
        return error == command_usage("build") ? 2 : 1;
    }
    warn_of_long_main_path(r);
    std::string work;
    if (!make_work_directory("orvane-build-", &work, &error)) {
        print_error(error);
        return 1;
    }
    bool ok = build_in(r, prebuilt, work, &error);
    remove_tree(work);
    if (!ok) {
        print_error(error);
        return 1;
    }
    return 0;
}
