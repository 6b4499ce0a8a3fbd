#include "tools/cli/build.h"

#include <string.h>
#include <strings.h>

#include "format/config_block.h"
#include "tools/archive/collect.h"
#include "tools/archive/digest.h"
#include "tools/archive/progress.h"
#include "tools/archive/names.h"
#include "tools/archive/reader.h"
#include "tools/cli/archive.h"
#include "tools/cli/build_inputs.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/main_image.h"
#include "tools/cli/option_table.h"
#include "tools/cli/older_versions_rules.h"
#include "tools/cli/typical_path.h"
#include "tools/cli/usage.h"
#include "tools/cli/verify.h"
#include "tools/image/launcher_image.h"
#include "tools/image/launcher_kit.h"
#include "tools/image/launcher_resources.h"
#include "tools/image/png_icon.h"
#include "tools/image/res_icon.h"
#include "tools/image/resources.h"
#include "tools/image/splash.h"
#include "tools/support/file_system.h"
#include "tools/support/output_file.h"
#include "tools/support/system.h"
#include "tools/support/utf.h"
#include "tools/support/version.h"
#include "tools/support/whole_file.h"

// The whole image, archive included, must stay well inside what the Windows
// loader maps for one executable (SizeOfImage is 32-bit, and images near
// 2 GiB fail to load); 1.75 GiB leaves room for code, data and resources.
static const uint64_t ARCHIVE_IMAGE_LIMIT = 0x70000000;

struct BuildRequest {
    std::string app_dir, main_rel, archive_path, output;
    std::string company, product;           // as given: the version block's names
    std::string company_folder, product_folder, product_version_folder;   // {COMPANY} ...
    Version version, file_version, product_version;   // product_version.text: free text
    std::string icon, cache_spec, description, copyright;
    std::vector<uint8_t> icon_bytes;        // the .ico the launcher carries (made of a PNG --icon)
    std::string splash;
    std::vector<uint8_t> splash_bytes;      // the bitmap resource made of --splash
    std::u16string main_name;   // from --main, or from the archive's first entry
    bool console = false;       // the console-subsystem launcher
    uint32_t flags = 0;         // CONFIG_FLAG_*
    PackSettings pack;
};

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

// What Windows makes of a name given for a folder: it drops trailing dots
// and blanks ("Acme Inc." is the folder "Acme Inc").
static std::string folder_name_of(const std::string& value) {
    size_t end = value.find_last_not_of(". ");
    return end == std::string::npos ? "" : value.substr(0, end + 1);
}

// A value that names one folder of the cache directory, checked only when the
// cache specification uses it.
static bool check_folder_value(const char* option, const std::string& value, const std::string& folder,
                               std::string* error) {
    std::u16string units;
    std::string reason;
    if (folder.empty()) reason = "leaves no folder name once Windows drops its trailing dots and blanks";
    else if (!utf16_from_utf8(folder, &units)) reason = "not valid UTF-8";
    else if (units.find(u'\\') != std::u16string::npos || units.find(u'/') != std::u16string::npos)
        reason = "contains a slash or a backslash, and the cache specification makes it a folder name";
    else if (!check_archive_name(units, &reason)) reason = "cannot name a folder: " + reason;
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

// The required options, the sources' pairing and nothing positional; the
// first thing missing is named.
static bool check_required(const ParsedOptions& p, std::string* error) {
    const char* more = " (orvane-pack build --help lists every option)";
    if (!p.positional.empty()) {
        *error = "build: unexpected argument '" + p.positional[0] + "'" + more;
        return false;
    }
    bool from_dir = has_option(p, "--app-dir") || has_option(p, "--main");
    if (from_dir && has_option(p, "--archive")) {
        *error = "build: give either --app-dir and --main, or --archive, not both";
        return false;
    }
    const char* missing = nullptr;
    if (!from_dir && !has_option(p, "--archive")) missing = "--app-dir and --main (or --archive)";
    else if (from_dir && !has_option(p, "--app-dir")) missing = "--app-dir";
    else if (from_dir && !has_option(p, "--main")) missing = "--main";
    else if (!has_option(p, "--output")) missing = "-o OUT.exe";
    else if (!has_option(p, "--company")) missing = "--company";
    else if (!has_option(p, "--product")) missing = "--product";
    else if (!has_option(p, "--version")) missing = "--version";
    if (missing == nullptr) return true;
    *error = std::string("build: missing ") + missing + more;
    return false;
}

// The icon as the launcher will carry it: an .ico as it is, a PNG made into
// an .ico of one image; anything else refused with how to make an .ico.
static bool read_icon(BuildRequest* r, std::string* error) {
    std::vector<uint8_t> bytes;
    std::vector<IconImage> images;
    std::string reason;
    if (!read_whole_file(r->icon, &bytes, &reason)) {
        *error = r->icon + ": " + reason;
        return false;
    }
    if (is_png(bytes)) {
        if (icon_from_png(bytes, &r->icon_bytes, &reason)) return true;
    } else if (parse_icon_bytes(bytes, &images, &reason)) {
        r->icon_bytes = std::move(bytes);
        return true;
    } else if (bytes.size() < 4 || bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 1 || bytes[3] != 0) {
        reason += "; the icon must be an .ico or a PNG: " + std::string(MAKE_ICO_HINT);
    }
    *error = r->icon + ": " + reason;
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

// The values as given, and the defaults that depend on other values.
static void read_given_values(const ParsedOptions& p, BuildRequest* r) {
    r->app_dir = without_trailing_separators(option_value(p, "--app-dir"));
    r->main_rel = without_leading_dot_slash(option_value(p, "--main"));
    r->archive_path = option_value(p, "--archive");
    r->output = option_value(p, "--output");
    r->company = option_value(p, "--company");
    r->product = option_value(p, "--product");
    r->cache_spec = option_value(p, "--cache-spec");
    r->description = option_value_or(p, "--description", r->product + " Launcher");
    r->copyright = option_value(p, "--copyright");
    r->icon = option_value(p, "--icon");
    r->splash = option_value(p, "--splash");
    r->console = has_option(p, "--console");
}

// --version, and --file-version and --product-version with it as their default.
static bool read_versions(const ParsedOptions& p, BuildRequest* r, std::string* error) {
    std::string reason;
    const std::string version = option_value(p, "--version");
    if (!parse_version(version, &r->version, &reason)) {
        *error = "--version " + reason;
        return false;
    }
    if (!parse_version(option_value_or(p, "--file-version", version), &r->file_version, &reason)) {
        *error = "--file-version " + reason;
        return false;
    }
    if (!has_option(p, "--product-version")) {
        r->product_version = r->version;
    } else if (!parse_product_version(option_value(p, "--product-version"), &r->product_version, &reason)) {
        *error = "--product-version " + reason;
        return false;
    }
    return true;
}

// The names as the cache folder has them: what Windows makes of them.
static void name_folders(BuildRequest* r) {
    r->company_folder = folder_name_of(r->company);
    r->product_folder = folder_name_of(r->product);
    r->product_version_folder = folder_name_of(r->product_version.text);
}

// Every text the launcher carries is non-empty where it must be and UTF-8.
static bool check_texts(const BuildRequest& r, std::string* error) {
    if (r.company.empty()) {
        *error = "--company '': must not be empty";
        return false;
    }
    if (r.product.empty()) {
        *error = "--product '': must not be empty";
        return false;
    }
    return check_text("--company", r.company, error) && check_text("--product", r.product, error) &&
           check_text("--description", r.description, error) && check_text("--copyright", r.copyright, error) &&
           check_text("--product-version", r.product_version.text, error) &&
           check_text("--cache-spec", r.cache_spec, error);
}

// The cache specification, and each value it makes a folder name of.
static bool check_cache_folder(const BuildRequest& r, std::string* error) {
    std::string reason;
    if (!check_cache_spec(r.cache_spec, &reason)) {
        *error = "--cache-spec: " + reason;
        return false;
    }
    return (!holds_variable(r.cache_spec, "COMPANY") ||
            check_folder_value("--company", r.company, r.company_folder, error)) &&
           (!holds_variable(r.cache_spec, "PRODUCT") ||
            check_folder_value("--product", r.product, r.product_folder, error)) &&
           (!holds_variable(r.cache_spec, "PRODUCT_VERSION") ||
            check_folder_value("--product-version", r.product_version.text, r.product_version_folder, error));
}

// --remove-older-versions and --remove-after-run, each allowed only for a
// cache specification it can be safe with.
static bool read_cache_options(const ParsedOptions& p, BuildRequest* r, std::string* error) {
    if (has_option(p, "--remove-older-versions")) {
        if (!check_remove_older_versions(r->cache_spec, {r->company_folder, r->product_folder}, error)) return false;
        r->flags |= CONFIG_FLAG_REMOVE_OLDER_VERSIONS;
    }
    if (has_option(p, "--remove-after-run")) {
        if (!check_remove_after_run(r->cache_spec, error)) return false;
        r->flags |= CONFIG_FLAG_REMOVE_AFTER_RUN;
    }
    if (has_option(p, "--no-kill-with-launcher")) r->flags |= CONFIG_FLAG_NO_KILL_WITH_LAUNCHER;
    if (has_option(p, "--no-progress")) r->flags |= CONFIG_FLAG_NO_PROGRESS;
    return true;
}

// The splash as the launcher draws it; the console launcher shows no window.
static bool read_splash(BuildRequest* r, std::string* error) {
    if (r->console) {
        *error = "--splash: the console launcher (--console) shows no window";
        return false;
    }
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!read_whole_file(r->splash, &bytes, &reason) || !splash_from_image(bytes, &r->splash_bytes, &reason)) {
        *error = r->splash + ": " + reason;
        return false;
    }
    r->flags |= CONFIG_FLAG_SPLASH;
    return true;
}

// An application folder with a main executable the launcher can start; its
// icon, unless one is given, from the folder's assets.
static bool read_app_dir_source(const ParsedOptions& p, BuildRequest* r, std::string* error) {
    if (!check_app_dir_and_main(r->app_dir, r->main_rel, error) ||
        !main_name_from_argument(r->main_rel, &r->main_name, error))
        return false;
    const std::string main_path = main_path_in(r->app_dir, r->main_name);
    std::string reason;
    if (!check_main_image_file(main_path, &reason)) {
        *error = main_path + ": " + reason;
        return false;
    }
    if (!has_option(p, "--icon")) {
        std::string main_file = file_name_of(utf8_from_utf16(r->main_name));
        std::string candidate = r->app_dir + "/assets/" + without_exe(main_file) + ".ico";
        if (is_regular_file(candidate)) r->icon = candidate;
    }
    return true;
}

// A ready-made archive that fits an image and passes verify's checks.
static bool read_archive_source(BuildRequest* r, std::string* error) {
    FileFacts st;
    std::string reason;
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
    return true;
}

// The output's folder takes the file, and lies outside what is packed.
static bool check_output_place(const BuildRequest& r, std::string* error) {
    if (!is_writable_directory(folder_of(r.output))) {
        *error = r.output + ": the folder for the output does not exist or is not writable";
        return false;
    }
    if (r.archive_path.empty() && lies_inside(folder_of(r.output), r.app_dir)) {
        *error = r.output + ": the output lies inside the application folder " + r.app_dir +
                 " (the next build would pack this launcher into itself)";
        return false;
    }
    return true;
}

// Everything the command line asks, checked in this order before any work:
// the first problem found is the one reported.
static bool read_request(const ParsedOptions& p, BuildRequest* r, std::string* error) {
    if (!check_required(p, error)) return false;
    read_given_values(p, r);
    if (!read_versions(p, r, error)) return false;
    name_folders(r);
    return check_texts(*r, error) && check_cache_folder(*r, error) && read_cache_options(p, r, error) &&
           pack_settings_from_options(p, &r->pack, error) &&
           (r->archive_path.empty() ? read_app_dir_source(p, r, error) : read_archive_source(r, error)) &&
           check_output_place(*r, error) && (r->icon.empty() || read_icon(r, error)) &&
           (r->splash.empty() || read_splash(r, error));
}

// Completes the kit's prebuilt image with this build's values, archive and
// resources, and writes it under a temporary name moved into place.
static bool write_launcher(const BuildRequest& r, const std::vector<uint8_t>& prebuilt,
                           const std::vector<uint8_t>& archive, std::string* error) {
    if ((uint64_t)archive.size() > ARCHIVE_IMAGE_LIMIT) {
        *error = (r.archive_path.empty() ? r.app_dir : r.archive_path) + ": archive of " +
                 std::to_string(archive.size()) + " bytes is too large for a Windows executable image";
        return false;
    }

    // The folder values are what Windows makes of the names; the version
    // block keeps them as given.
    LauncherValues v;
    utf16_from_utf8(r.cache_spec, &v.cache_spec);
    utf16_from_utf8(r.company_folder, &v.company);
    utf16_from_utf8(r.product_folder, &v.product);
    utf16_from_utf8(r.version.text, &v.version);
    utf16_from_utf8(r.file_version.text, &v.file_version);
    utf16_from_utf8(r.product_version_folder, &v.product_version);
    utf16_from_utf8(archive_digest_of(archive.data(), archive.size()), &v.build);
    v.flags = r.flags;

    ResourceInputs res;
    res.company = r.company;
    res.product = r.product;
    res.description = r.description;
    res.copyright = r.copyright;
    res.file_version = r.file_version.text;
    res.product_version = r.product_version.text;
    res.product_version_fixed = r.product_version.numbers;
    res.original_filename = file_name_of(utf8_from_utf16(r.main_name));
    res.internal_name = without_exe(res.original_filename);
    res.icon = r.icon_bytes;
    res.icon_name = r.icon;
    res.splash = r.splash_bytes;
    std::vector<ResourceItem> resources;
    if (!collect_launcher_resources(res, &resources, error)) return false;

    LauncherImage image;
    std::string reason;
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

// The archive, packed here in memory or read whole, and the launcher
// around it.
static bool build_launcher(const BuildRequest& r, const std::vector<uint8_t>& prebuilt, uint64_t* folder_bytes,
                           std::string* error) {
    std::vector<uint8_t> archive;
    if (r.archive_path.empty()) {
        std::vector<AppFile> files;
        if (!collect_app_dir(r.app_dir, r.main_rel, &files, folder_bytes, error) ||
            !make_archive_bytes(files, r.pack, r.output, &archive, error))
            return false;
    } else {
        std::string reason;
        if (!read_whole_file(r.archive_path, &archive, &reason)) {
            *error = r.archive_path + ": " + reason;
            return false;
        }
    }
    return write_launcher(r, prebuilt, archive, error);
}

// A build whose main executable would lie deeper than process creation
// takes on a typical machine still packs: the launcher starts it through its
// short (8.3) name, which not every volume has.
static void warn_of_long_main_path(const BuildRequest& r) {
    TypicalValues values{r.company_folder, r.product_folder, r.version.text, r.file_version.text,
                         r.product_version_folder, file_name_of(r.output)};
    const size_t units = typical_main_path_units(r.cache_spec, values, r.main_name);
    if (units <= CHILD_IMAGE_UNITS_LIMIT) return;
    print_error("warning: the main executable's path would be " + std::to_string(units) +
                " units for a user of a typical profile (C:\\Users\\ + " + std::to_string(TYPICAL_USER_NAME_UNITS) +
                " units + \\AppData\\Local\\), more than the " + std::to_string(CHILD_IMAGE_UNITS_LIMIT) +
                " that Windows starts; the launcher then needs the volume's short (8.3) names");
}

int run_build_command(const std::vector<std::string>& args) {
    const double start = seconds_now();
    ParsedOptions p;
    BuildRequest r;
    std::string error;
    if (!parse_options(args, PACKER_OPTIONS, COMMAND_BUILD, &p, &error)) {
        print_error(error);
        return EXIT_USAGE;
    }
    // Whatever the command line asks that cannot be done is a usage error,
    // found before any work; what fails during the work is not.
    if (!read_request(p, &r, &error)) {
        print_error(error);
        return EXIT_USAGE;
    }
    std::vector<uint8_t> prebuilt;
    if (!load_launcher_image(r.console, &prebuilt, &error)) {
        print_error(error);
        return EXIT_FAILED;
    }
    warn_of_long_main_path(r);
    uint64_t folder_bytes = 0;
    if (!build_launcher(r, prebuilt, &folder_bytes, &error)) {
        print_error(error);
        return EXIT_FAILED;
    }
    FileFacts written;
    if (path_facts(r.output, &written, &error))
        progress_summary(r.output, written.size, folder_bytes, seconds_now() - start);
    return EXIT_OK;
}
