#include "tools/build_command.h"

#include <errno.h>
#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/app_files.h"
#include "build/config_block.h"
#include "tools/archive_digest.h"
#include "tools/archive_file.h"
#include "tools/build_inputs.h"
#include "tools/generate.h"
#include "tools/names.h"
#include "tools/output_file.h"
#include "tools/pack_archive.h"
#include "tools/resources.h"
#include "tools/text.h"
#include "tools/toolchain.h"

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
    uint32_t flags = 0;         // CONFIG_FLAG_*
    PackSettings pack;
};

static const std::vector<OptionSpec> BUILD_OPTION_SPECS = {
    {"--app-dir", true}, {"--main", true}, {"--archive", true}, {"--output", true},
    {"--company", true}, {"--product", true}, {"--version", true}, {"--file-version", true},
    {"--product-version", true}, {"--icon", true}, {"--cache-spec", true},
    {"--description", true}, {"--copyright", true}, {"--level", true}, {"--threads", true},
    {"--remove-older-versions", false}, {"--remove-after-run", false}};

static const char BUILD_USAGE[] =
    "usage: orvane-pack build (--app-dir DIR --main REL | --archive FILE) -o OUT.exe --company S "
    "--product S --version S [--file-version S] [--product-version S] [--icon FILE.ico] "
    "[--cache-spec SPEC] [--remove-older-versions] [--remove-after-run] [--description S] [--copyright S] "
    "[--level N] [--threads N]";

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
    r->app_dir = option_value(p, "--app-dir", "");
    while (r->app_dir.size() > 1 && r->app_dir.back() == '/') r->app_dir.pop_back();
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

    bool from_dir = has_option(p, "--app-dir") || has_option(p, "--main");
    if (from_dir == has_option(p, "--archive") || (from_dir && (r->app_dir.empty() || r->main_rel.empty())) ||
        r->output.empty() || !has_option(p, "--company") || !has_option(p, "--product") ||
        !has_option(p, "--version") || !p.positional.empty()) {
        *error = BUILD_USAGE;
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
    if (has_option(p, "--remove-older-versions")) {
        if (!check_remove_older_versions(r->cache_spec, error)) return false;
        r->flags |= CONFIG_FLAG_REMOVE_OLDER_VERSIONS;
    }
    if (has_option(p, "--remove-after-run")) {
        if (!check_remove_after_run(r->cache_spec, error)) return false;
        r->flags |= CONFIG_FLAG_REMOVE_AFTER_RUN;
    }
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
    if (!r->icon.empty() && !validate_icon_file(r->icon, &reason)) {
        *error = r->icon + ": " + reason;
        return false;
    }
    return true;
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

static bool to_utf16(const std::string& s, std::u16string* out) { return utf16_from_utf8(s, out); }

static bool build_in(const BuildRequest& r, const Toolchain& tc, const std::string& work,
                     std::string* error) {
    std::string archive = work + "/payload.bin";
    if (!r.archive_path.empty()) {
        if (symlink(absolute_path(r.archive_path).c_str(), archive.c_str()) != 0) {
            *error = archive + ": " + strerror(errno);
            return false;
        }
    } else if (!pack_app_dir(r.app_dir, r.main_rel, archive, r.pack, error)) {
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
    to_utf16(digest, &v.digest);
    v.flags = r.flags;
    to_utf16(r.cache_spec, &v.cache_spec);
    to_utf16(r.company, &v.company);
    to_utf16(r.product, &v.product);
    to_utf16(r.version, &v.version);
    to_utf16(r.file_version, &v.file_version);
    to_utf16(r.product_version, &v.product_version);
    if (!write_text_file(work + "/identity.cpp", identity_source(v), error) ||
        !write_text_file(work + "/payload.s", payload_assembly("payload.bin", (uint64_t)st.st_size), error))
        return false;

    ResourceInputs res;
    res.company = r.company;
    res.product = r.product;
    res.description = r.description;
    res.copyright = r.copyright;
    res.file_version = r.file_version;
    res.product_version = r.product_version;
    res.original_filename = file_name_of(utf8_from_utf16(r.main_name));
    res.internal_name = without_exe(res.original_filename);
    res.icon_path = r.icon.empty() ? "" : absolute_path(r.icon);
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
    if (!run_program(cmd, work, error)) {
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
    ParsedOptions p;
    BuildRequest r;
    Toolchain tc;
    std::string error;
    if (!parse_options(args, BUILD_OPTION_SPECS, &p, &error)) {
        fprintf(stderr, "orvane-pack: %s\n", error.c_str());
        return 2;
    }
    if (!read_request(p, &r, &error) || !find_toolchain(&tc, &error)) {
        fprintf(stderr, "orvane-pack: %s\n", error.c_str());
        return error == BUILD_USAGE ? 2 : 1;
    }
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvane-build-XXXXXX";
    std::vector<char> work(pattern.begin(), pattern.end());
    work.push_back(0);
    if (!mkdtemp(work.data())) {
        fprintf(stderr, "orvane-pack: %s: %s\n", pattern.c_str(), strerror(errno));
        return 1;
    }
    bool ok = build_in(r, tc, work.data(), &error);
    const char* keep = getenv("ORVANE_KEEP_WORK");
    if (keep && *keep)
        fprintf(stderr, "orvane-pack: work directory kept: %s\n", work.data());
    else
        nftw(work.data(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    if (!ok) {
        fprintf(stderr, "orvane-pack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
