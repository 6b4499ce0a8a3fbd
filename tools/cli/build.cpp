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
#include "tools/archive/first_entry.h"
#include "tools/cli/build_inputs.h"
#include "tools/cli/build_output.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/launcher_kind.h"
#include "tools/cli/main_image.h"
#include "tools/cli/option_table.h"
#include "tools/cli/older_versions_rules.h"
#include "tools/cli/project_file.h"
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
    MainFacts main;             // the main executable's subsystem and icon
    KindChoice kind;
    std::string icon_warning;   // the main's icon group that cannot be carried
    LoadedArchive source;       // --archive's file, the archive within it
    uint32_t flags = 0;         // CONFIG_FLAG_*
    PackSettings pack;
    std::vector<AppFile> files;   // the application folder's, in packing order
    CollectNotes notes;
};

static bool is_regular_file(const std::string& p) {
    FileFacts facts;
    std::string reason;
    return path_facts(p, &facts, &reason) && facts.kind == FILE_KIND_REGULAR;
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

// The required options, the sources' pairing and nothing positional; every
// option missing is named at once.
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
    std::vector<std::string> missing;
    if (!from_dir && !has_option(p, "--archive")) missing.push_back("--app-dir and --main (or --archive)");
    if (from_dir && !has_option(p, "--app-dir")) missing.push_back("--app-dir");
    if (from_dir && !has_option(p, "--main")) missing.push_back("--main");
    if (!has_option(p, "--output")) missing.push_back("-o OUT.exe");
    if (!has_option(p, "--company")) missing.push_back("--company");
    if (!has_option(p, "--product")) missing.push_back("--product");
    if (!has_option(p, "--version")) missing.push_back("--version");
    if (missing.empty()) return true;
    *error = "build: missing " + listed_together(missing) + more;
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
static std::u16string main_name_from_archive(const LoadedArchive& a, const std::string& output) {
    std::u16string name;
    if (read_first_entry_name(a.bytes.data() + a.offset, a.size, &name)) return name;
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
}

// A version written as a release name ("1.2.3-beta", "2.0+nightly") is the
// product version's free text; its numbers are the version.
static std::string release_name_hint(const std::string& value) {
    const size_t end = value.find_first_not_of("0123456789.");
    const bool separated = end != std::string::npos && end + 1 < value.size() &&
                           std::string("-+_~ ").find(value[end]) != std::string::npos;
    if (!separated) return "";
    Version numbers;
    std::string reason;
    std::string leading = value.substr(0, end);
    if (!parse_version(leading, &numbers, &reason)) return "";
    return "; a release name goes in --product-version, its numbers in --version (--version " + leading +
           " --product-version " + value + ")";
}

// --version, and --file-version and --product-version with it as their default.
static bool read_versions(const ParsedOptions& p, BuildRequest* r, std::string* error) {
    std::string reason;
    const std::string version = option_value(p, "--version");
    if (!parse_version(version, &r->version, &reason)) {
        *error = "--version " + reason + release_name_hint(version);
        return false;
    }
    const std::string file_version = option_value_or(p, "--file-version", version);
    if (!parse_version(file_version, &r->file_version, &reason)) {
        *error = "--file-version " + reason + release_name_hint(file_version);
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

// Each value the configuration block holds fits its room there.
static bool check_launcher_room(const BuildRequest& r, std::string* error) {
    const struct {
        const char* option;
        const std::string& value;
        unsigned units;
    } values[] = {
        {"--cache-spec", r.cache_spec, CONFIG_SPEC_UNITS},
        {"--company", r.company_folder, CONFIG_TEXT_UNITS},
        {"--product", r.product_folder, CONFIG_TEXT_UNITS},
        {"--version", r.version.text, CONFIG_TEXT_UNITS},
        {"--file-version", r.file_version.text, CONFIG_TEXT_UNITS},
        {"--product-version", r.product_version_folder, CONFIG_TEXT_UNITS},
    };
    for (const auto& v : values) {
        std::u16string units;
        utf16_from_utf8(v.value, &units);
        if (units.size() < v.units) continue;
        *error = std::string(v.option) + ": " + std::to_string(units.size()) + " UTF-16 units, more than the " +
                 std::to_string(v.units - 1) + " the launcher has room for";
        return false;
    }
    return true;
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

// The splash as the launcher draws it; a console launcher (asked for, or
// the kind of a console main executable) shows no window.
static bool read_splash(BuildRequest* r, std::string* error) {
    if (r->console) {
        *error = "--splash: a console launcher shows no window (--gui gives a GUI launcher)";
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
    std::string reason, candidate;
    if (!has_option(p, "--icon") && !has_option(p, "--no-icon")) {
        std::string main_file = file_name_of(utf8_from_utf16(r->main_name));
        candidate = r->app_dir + "/assets/" + without_exe(main_file) + ".ico";
        if (is_regular_file(candidate)) r->icon = candidate;
    }
    // The main's own icon only when nothing else gives one.
    const bool main_icon = !has_option(p, "--icon") && !has_option(p, "--no-icon") && r->icon.empty();
    if (!check_main_image_file(main_path, main_icon, &r->main, &reason)) {
        *error = main_path + ": " + reason;
        return false;
    }
    return true;
}

// A ready-made archive, or a launcher's, that fits an image and passes
// verify's checks; its main executable's kind and icon (a launcher's own
// icon first) as from an application folder.
static bool read_archive_source(const ParsedOptions& p, BuildRequest* r, std::string* error) {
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
    if (!load_archive(r->archive_path, &r->source, error)) return false;
    const bool want_icon = !has_option(p, "--icon") && !has_option(p, "--no-icon");
    ArchiveView view;
    std::vector<uint8_t> main;
    if (check_archive_framing(r->source.bytes.data() + r->source.offset, r->source.size, &view) &&
        read_first_entry_content(view, &main))
        read_main_facts(main.data(), main.size(), want_icon, &r->main);
    if (want_icon && r->source.embedded) {
        MainFacts launcher;
        read_main_facts(r->source.bytes.data(), r->source.bytes.size(), true, &launcher);
        r->main.icon = launcher.icon;
        r->main.icon_problem = launcher.icon_problem;
    }
    r->main_name = main_name_from_archive(r->source, r->output);
    return true;
}

// The launcher's kind, and the main's icon when nothing else gives one.
static bool choose_kind_and_icon(const ParsedOptions& p, BuildRequest* r, std::string* error) {
    if (has_option(p, "--icon") && has_option(p, "--no-icon")) {
        *error = "build: give --icon or --no-icon, not both";
        return false;
    }
    if (!choose_launcher_kind(has_option(p, "--gui"), has_option(p, "--console"), r->main.subsystem,
                              utf8_from_utf16(r->main_name), &r->kind, error))
        return false;
    r->console = r->kind.console;
    if (r->icon.empty() && !has_option(p, "--no-icon")) r->icon_bytes = r->main.icon;
    if (r->icon.empty() && !has_option(p, "--no-icon") && !r->main.icon_problem.empty())
        r->icon_warning = "warning: " + utf8_from_utf16(r->main_name) + ": " + r->main.icon_problem +
                          "; the launcher carries no icon (--icon gives it one)";
    return true;
}

// The files the run reads besides the application folder's, for the output
// to be none of them.
static std::vector<RunInput> run_inputs(const BuildRequest& r) {
    std::vector<RunInput> inputs;
    if (!r.archive_path.empty()) inputs.push_back({"the --archive file", r.archive_path});
    if (!r.icon.empty()) inputs.push_back({"the icon file", r.icon});
    if (!r.splash.empty()) inputs.push_back({"the splash file", r.splash});
    for (const char* image : {KIT_GUI_IMAGE, KIT_CONSOLE_IMAGE})
        inputs.push_back({"the launcher kit's image", launcher_kit_file(image)});
    return inputs;
}

// The application folder's files, each name, link and clash refused before
// any work: a refusal is a usage error, a folder that cannot be read a
// failure.
static int collect_files(BuildRequest* r, std::string* error) {
    if (!r->archive_path.empty()) return EXIT_OK;
    if (!collect_app_files(r->app_dir, r->main_name, &r->files, error, &r->notes))
        return r->notes.refused ? EXIT_USAGE : EXIT_FAILED;
    return EXIT_OK;
}

// Everything the command line asks, checked in this order before any work:
// the first problem found is the one reported.
static bool read_request(const ParsedOptions& p, BuildRequest* r, std::string* error) {
    if (!check_required(p, error)) return false;
    read_given_values(p, r);
    if (!read_versions(p, r, error)) return false;
    name_folders(r);
    return check_texts(*r, error) && check_cache_folder(*r, error) && check_launcher_room(*r, error) &&
           read_cache_options(p, r, error) && pack_settings_from_options(p, &r->pack, error) &&
           (r->archive_path.empty() ? read_app_dir_source(p, r, error) : read_archive_source(p, r, error)) &&
           choose_kind_and_icon(p, r, error) &&
           check_output_place(r->output, r->archive_path.empty() ? r->app_dir : "", "launcher", error) &&
           (r->icon.empty() || read_icon(r, error)) &&
           (r->splash.empty() || read_splash(r, error));
}

// Completes the kit's prebuilt image with this build's values, archive and
// resources, and writes it under a temporary name moved into place.
static bool write_launcher(const BuildRequest& r, const std::vector<uint8_t>& prebuilt, const uint8_t* archive,
                           uint64_t archive_size, std::string* error) {
    if (archive_size > ARCHIVE_IMAGE_LIMIT) {
        *error = (r.archive_path.empty() ? r.app_dir : r.archive_path) + ": archive of " +
                 std::to_string(archive_size) + " bytes is too large for a Windows executable image";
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
    utf16_from_utf8(archive_digest_of(archive, size_t(archive_size)), &v.build);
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
    if (!make_launcher_image(prebuilt, v, archive, archive_size, resources, &image, &reason)) {
        *error = launcher_kit_directory() + ": launcher image " + (r.console ? "(console)" : "(GUI)") + ": " +
                 reason;
        return false;
    }
    OutputFile out;
    if (!open_output_file(r.output, &out, error)) return false;
    if (!write_all(out.fd, image.head.data(), image.head.size(), error) ||
        !write_all(out.fd, archive, size_t(archive_size), error) ||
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
    if (!r.archive_path.empty())
        return write_launcher(r, prebuilt, r.source.bytes.data() + r.source.offset, r.source.size, error);
    std::vector<uint8_t> archive;
    *folder_bytes = 0;
    for (const AppFile& f : r.files) *folder_bytes += f.size;
    if (!make_archive_bytes(r.files, r.pack, r.output, &archive, error)) return false;
    return write_launcher(r, prebuilt, archive.data(), archive.size(), error);
}

// A build whose main executable would lie deeper than process creation
// takes on a typical machine still packs: the launcher starts it through its
// short (8.3) name, which not every volume has.
static void warn_of_long_main_path(const BuildRequest& r) {
    TypicalValues values{r.company_folder, r.product_folder, r.version.text, r.file_version.text,
                         r.product_version_folder, file_name_of(r.output), ""};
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
    ProjectFileOrigin origin;
    if (!read_build_options(args, &p, &origin, &error)) {
        print_error(error);
        return EXIT_USAGE;
    }
    // Whatever the command line asks that cannot be done is a usage error,
    // found before any work; what fails during the work is not.
    if (!read_request(p, &r, &error)) {
        print_error(said_of_project_file(origin, error));
        return EXIT_USAGE;
    }
    const int collected = collect_files(&r, &error);
    if (collected != EXIT_OK) {
        print_error(error);
        return collected;
    }
    if (!check_output_not_input(r.output, r.files, run_inputs(r), &error)) {
        print_error(error);
        return EXIT_USAGE;
    }
    warn_of_empty_folders(r.notes);
    std::vector<uint8_t> prebuilt;
    if (!load_launcher_image(r.console, &prebuilt, &error)) {
        print_error(error);
        return EXIT_FAILED;
    }
    if (!r.kind.warning.empty()) print_error(r.kind.warning);
    if (!r.icon_warning.empty()) print_error(r.icon_warning);
    warn_of_long_main_path(r);
    uint64_t folder_bytes = 0;
    if (!build_launcher(r, prebuilt, &folder_bytes, &error)) {
        print_error(error);
        return EXIT_FAILED;
    }
    FileFacts written;
    if (path_facts(r.output, &written, &error))
        progress_summary(r.output, written.size, folder_bytes, seconds_now() - start, r.kind.summary);
    return EXIT_OK;
}
