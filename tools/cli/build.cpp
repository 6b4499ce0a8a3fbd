#include "tools/cli/build.h"

#include <errno.h>
#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "build/config_block.h"
#include "tools/archive/collect.h"
#include "tools/archive/digest.h"
#include "tools/archive/progress.h"
#include "tools/archive/names.h"
#include "tools/archive/reader.h"
#include "tools/cli/archive.h"
#include "tools/cli/build_inputs.h"
#include "tools/cli/main_image.h"
#include "tools/cli/usage.h"
#include "tools/image/generate.h"
#include "tools/image/png_icon.h"
#include "tools/image/resources.h"
#include "tools/image/toolchain.h"
#include "tools/support/output_file.h"
#include "tools/support/process.h"
#include "tools/support/utf.h"
#include "tools/support/version.h"
#include "tools/support/whole_file.h"

static const char DEFAULT_CACHE_SPEC[] = "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}";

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
    std::vector<uint8_t> icon_from_png;     // the .ico made of a PNG --icon
    std::u16string main_name;   // from --main, or from the archive's first entry
    uint32_t flags = 0;         // CONFIG_FLAG_*
    PackSettings pack;
};

static const std::vector<OptionSpec> BUILD_OPTION_SPECS = {
    {"--app-dir", true}, {"--main", true}, {"--archive", true}, {"--output", true},
    {"--company", true}, {"--product", true}, {"--version", true}, {"--file-version", true},
    {"--product-version", true}, {"--icon", true}, {"--cache-spec", true},
    {"--description", true}, {"--copyright", true}, {"--level", true}, {"--threads", true},
    {"--remove-older-versions", false}, {"--remove-after-run", false}};

static bool is_regular_file(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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
    std::string reason;
    if (!read_whole_file(r->icon, &bytes, &reason)) {
        *error = r->icon + ": " + reason;
        return false;
    }
    if (is_png(bytes)) {
        if (icon_from_png(bytes, &r->icon_from_png, &reason)) return true;
    } else if (validate_icon_file(r->icon, &reason)) {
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

static bool read_request(const ParsedOptions& p, BuildRequest* r, std::string* error) {
    if (!check_required(p, error)) return false;
    r->app_dir = option_value(p, "--app-dir", "");
    while (r->app_dir.size() > 1 && r->app_dir.back() == '/') r->app_dir.pop_back();
    r->main_rel = without_leading_dot_slash(option_value(p, "--main", ""));
    r->archive_path = option_value(p, "--archive", "");
    r->output = option_value(p, "--output", "");
    r->company = option_value(p, "--company", "");
    r->product = option_value(p, "--product", "");
    r->cache_spec = option_value(p, "--cache-spec", DEFAULT_CACHE_SPEC);
    r->description = option_value(p, "--description", r->product + " Launcher");
    r->copyright = option_value(p, "--copyright", "");
    r->icon = option_value(p, "--icon", "");

    std::string reason;
    const std::string version = option_value(p, "--version", "");
    if (!parse_version(version, &r->version, &reason)) { *error = "--version " + reason; return false; }
    if (!parse_version(option_value(p, "--file-version", version), &r->file_version, &reason)) {
        *error = "--file-version " + reason;
        return false;
    }
    if (!has_option(p, "--product-version")) {
        r->product_version = r->version;
    } else if (!parse_product_version(option_value(p, "--product-version", ""), &r->product_version, &reason)) {
        *error = "--product-version " + reason;
        return false;
    }
    r->company_folder = folder_name_of(r->company);
    r->product_folder = folder_name_of(r->product);
    r->product_version_folder = folder_name_of(r->product_version.text);
    if (r->company.empty()) { *error = "--company '': must not be empty"; return false; }
    if (r->product.empty()) { *error = "--product '': must not be empty"; return false; }
    if (!check_text("--company", r->company, error) || !check_text("--product", r->product, error) ||
        !check_text("--description", r->description, error) ||
        !check_text("--copyright", r->copyright, error) ||
        !check_text("--product-version", r->product_version.text, error) ||
        !check_text("--cache-spec", r->cache_spec, error))
        return false;
    if (!check_cache_spec(r->cache_spec, &reason)) { *error = "--cache-spec: " + reason; return false; }
    if ((holds_variable(r->cache_spec, "COMPANY") &&
         !check_folder_value("--company", r->company, r->company_folder, error)) ||
        (holds_variable(r->cache_spec, "PRODUCT") &&
         !check_folder_value("--product", r->product, r->product_folder, error)) ||
        (holds_variable(r->cache_spec, "PRODUCT_VERSION") &&
         !check_folder_value("--product-version", r->product_version.text, r->product_version_folder, error)))
        return false;
    if (has_option(p, "--remove-older-versions")) {
        if (!check_remove_older_versions(r->cache_spec, error)) return false;
        r->flags |= CONFIG_FLAG_REMOVE_OLDER_VERSIONS;
    }
    if (has_option(p, "--remove-after-run")) {
        if (!check_remove_after_run(r->cache_spec, error)) return false;
        r->flags |= CONFIG_FLAG_REMOVE_AFTER_RUN;
    }
    if (!pack_settings_from_options(p, &r->pack, error)) return false;

    if (r->archive_path.empty()) {
        if (!check_app_dir_and_main(r->app_dir, r->main_rel, error) ||
            !main_name_from_argument(r->main_rel, &r->main_name, error))
            return false;
        std::string main_path = r->app_dir + "/" + r->main_rel;
        for (char& c : main_path) if (c == '\\') c = '/';
        if (!check_main_image_file(main_path, &reason)) {
            *error = main_path + ": " + reason;
            return false;
        }
        if (!has_option(p, "--icon")) {
            std::string main_file = file_name_of(utf8_from_utf16(r->main_name));
            std::string candidate = r->app_dir + "/assets/" + without_exe(main_file) + ".ico";
            if (is_regular_file(candidate)) r->icon = candidate;
        }
    } else {
        struct stat st;
        if (stat(r->archive_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            *error = r->archive_path + ": archive file not found";
            return false;
        }
        if ((uint64_t)st.st_size > ARCHIVE_IMAGE_LIMIT) {
            *error = r->archive_path + ": archive of " + std::to_string(st.st_size) +
                     " bytes is too large for a Windows executable image";
            return false;
        }
        r->main_name = main_name_from_archive(r->archive_path, r->output);
    }
    std::string out_dir = r->output.find('/') == std::string::npos
                              ? "." : r->output.substr(0, r->output.rfind('/') + 1);
    struct stat dir_st;
    if (stat(out_dir.c_str(), &dir_st) != 0 || !S_ISDIR(dir_st.st_mode) || access(out_dir.c_str(), W_OK) != 0) {
        *error = r->output + ": the folder for the output does not exist or is not writable";
        return false;
    }
    return r->icon.empty() || read_icon(r, error);
}

static int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}

static std::string absolute_path(const std::string& p) {
    if (!p.empty() && p[0] == '/') return p;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + p : p;
}

static bool build_in(const BuildRequest& r, const Toolchain& tc, const std::string& work,
                     uint64_t* folder_bytes, std::string* error) {
    std::string archive = work + "/payload.bin";
    if (!r.archive_path.empty()) {
        if (symlink(absolute_path(r.archive_path).c_str(), archive.c_str()) != 0) {
            *error = archive + ": " + strerror(errno);
            return false;
        }
    } else if (!pack_app_dir(r.app_dir, r.main_rel, archive, r.pack, folder_bytes, error)) {
        return false;
    }
    struct stat st;
    if (stat(archive.c_str(), &st) != 0) {
        *error = archive + ": " + strerror(errno);
        return false;
    }
    if ((uint64_t)st.st_size > ARCHIVE_IMAGE_LIMIT) {
        *error = r.app_dir + ": archive of " + std::to_string(st.st_size) +
                 " bytes is too large for a Windows executable image";
        return false;
    }

    IdentityValues v;
    std::string digest;
    if (!archive_digest(archive, &digest, error)) return false;
    utf16_from_utf8(digest, &v.digest);
    v.flags = r.flags;
    utf16_from_utf8(r.cache_spec, &v.cache_spec);
    utf16_from_utf8(r.company_folder, &v.company);
    utf16_from_utf8(r.product_folder, &v.product);
    utf16_from_utf8(r.version.text, &v.version);
    utf16_from_utf8(r.file_version.text, &v.file_version);
    utf16_from_utf8(r.product_version_folder, &v.product_version);
    std::string identity = identity_source(v);
    std::string payload = payload_assembly("payload.bin", (uint64_t)st.st_size);
    if (!write_whole_file(work + "/identity.cpp", identity.data(), identity.size(), error) ||
        !write_whole_file(work + "/payload.s", payload.data(), payload.size(), error))
        return false;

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
    res.icon_path = r.icon.empty() ? "" : absolute_path(r.icon);
    if (!r.icon_from_png.empty()) {
        res.icon_path = work + "/icon-from-png.ico";
        if (!write_whole_file(res.icon_path, r.icon_from_png.data(), r.icon_from_png.size(), error))
            return false;
    }
    std::string resource_object;
    if (!build_resource_object(res, work, tc.windres, &resource_object, error)) return false;

    OutputFile out;
    reserve_output_file(absolute_path(r.output), &out);
    std::vector<std::string> cmd = {
        tc.cxx, "-std=c++17", "-O2", "-ffreestanding", "-fno-exceptions", "-fno-rtti", "-nostdlib", "-s",
        "-o", out.temp_path, "identity.cpp", "payload.s"};
    if (!resource_object.empty()) cmd.push_back(resource_object);
    // The decoder's heap calls resolve into the launcher's runtime, which
    // comes first: the group lets the linker go back for them.
    cmd.push_back("-Wl,--start-group");
    for (const char* lib : KIT_LIBRARIES) cmd.push_back(tc.kit_dir + "/" + lib);
    for (const char* a : {"-lkernel32", "-lshell32", "-lgcc", "-Wl,--end-group", "-Wl,-e,rt_start", "-Wl,-u,rt_start",
                          "-Wl,--subsystem,windows:6.0", "-Wl,--major-os-version,6,--minor-os-version,0",
                          "-Wl,--dynamicbase,--high-entropy-va,--nxcompat,--tsaware,--no-insert-timestamp",
                          "-Xlinker", "--stack", "-Xlinker", "8388608,4096",
                          "-Xlinker", "--heap", "-Xlinker", "1048576,4096",
                          // Page-aligned sections can be mapped from the file as they are;
                          // at the default 512 bytes Wine reads every section, the whole
                          // payload included, into memory of its own on each start.
                          "-Wl,--file-alignment,4096"})
        cmd.push_back(a);
    if (!run_program(cmd, work, "", error)) {
        *error = "linking the launcher failed: " + *error;
        discard_output_file(&out);
        return false;
    }
    struct stat again;
    if (stat(archive.c_str(), &again) != 0 || again.st_size != st.st_size) {
        *error = r.archive_path + ": archive changed while the launcher was being linked";
        discard_output_file(&out);
        return false;
    }
    return commit_output_file(&out, error);
}

int run_build_command(const std::vector<std::string>& args) {
    const double start = seconds_now();
    ParsedOptions p;
    BuildRequest r;
    Toolchain tc;
    std::string error;
    if (!parse_options(args, BUILD_OPTION_SPECS, &p, &error)) {
        print_error(error);
        return 2;
    }
    // Whatever the command line asks that cannot be done is a usage error,
    // found before any work; what fails during the work is not.
    if (!read_request(p, &r, &error)) {
        print_error(error);
        return 2;
    }
    if (!find_toolchain(&tc, &error)) {
        print_error(error);
        return 1;
    }
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvane-build-XXXXXX";
    std::vector<char> work(pattern.begin(), pattern.end());
    work.push_back(0);
    if (!mkdtemp(work.data())) {
        print_error(pattern + ": " + strerror(errno));
        return 1;
    }
    uint64_t folder_bytes = 0;
    bool ok = build_in(r, tc, work.data(), &folder_bytes, &error);
    const char* keep = getenv("ORVANE_KEEP_WORK");
    if (keep && *keep)
        fprintf(stderr, "orvane-pack: work directory kept: %s\n", work.data());
    else
        nftw(work.data(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    if (!ok) {
        print_error(error);
        return 1;
    }
    struct stat st;
    if (stat(r.output.c_str(), &st) == 0)
        progress_summary(r.output, (uint64_t)st.st_size, folder_bytes, seconds_now() - start);
    return 0;
}
