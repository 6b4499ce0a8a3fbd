#include "tools/cli/archive.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <zstd.h>

#include "tools/archive/collect.h"
#include "tools/archive/progress.h"
#include "tools/cli/usage.h"

const std::vector<OptionSpec> PACK_OPTION_SPECS = {
    {"--app-dir", true}, {"--main", true}, {"--output", true}, {"--level", true}, {"--threads", true}};

// zstd refuses more workers than this on 64-bit hosts.
static const long THREADS_LIMIT = 200;

bool pack_settings_from_options(const ParsedOptions& p, PackSettings* s, std::string* error) {
    long level = DEFAULT_LEVEL;
    if (has_option(p, "--level") &&
        !parse_int_in_range(option_value(p, "--level", ""), ZSTD_minCLevel(), ZSTD_maxCLevel(), &level)) {
        *error = "--level " + option_value(p, "--level", "") + ": not a zstd level (" +
                 std::to_string(ZSTD_minCLevel()) + " to " + std::to_string(ZSTD_maxCLevel()) + ")";
        return false;
    }
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    long threads = cores < 1 ? 1 : cores > THREADS_LIMIT ? THREADS_LIMIT : cores;
    if (has_option(p, "--threads") &&
        !parse_int_in_range(option_value(p, "--threads", ""), 1, THREADS_LIMIT, &threads)) {
        *error = "--threads " + option_value(p, "--threads", "") + ": not a thread count (1 to " +
                 std::to_string(THREADS_LIMIT) + ")";
        return false;
    }
    s->level = (int)level;
    s->threads = (unsigned)threads;
    s->progress = isatty(2);
    return true;
}

bool pack_app_dir(const std::string& app_dir, const std::string& main_rel,
                  const std::string& out_path, const PackSettings& s, uint64_t* folder_bytes,
                  std::string* error) {
    std::u16string main_name;
    std::vector<AppFile> files;
    if (!main_name_from_argument(main_rel, &main_name, error) ||
        !collect_app_files(app_dir, main_name, &files, error))
        return false;
    *folder_bytes = 0;
    for (const AppFile& f : files) *folder_bytes += f.size;
    return write_archive(files, out_path, s, error);
}

std::string without_leading_dot_slash(std::string rel) {
    while (rel.size() > 2 && rel[0] == '.' && (rel[1] == '/' || rel[1] == '\\')) rel.erase(0, 2);
    return rel;
}

bool check_app_dir_and_main(const std::string& app_dir, const std::string& main_rel, std::string* error) {
    struct stat st;
    if (stat(app_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = app_dir + ": application folder not found";
        return false;
    }
    std::u16string main_name;
    if (!main_name_from_argument(main_rel, &main_name, error)) return false;
    std::string main_path = app_dir + "/" + main_rel;
    for (char& c : main_path) if (c == '\\') c = '/';
    if (stat(main_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = main_path + ": main executable not found";
        return false;
    }
    return true;
}

double seconds_now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

int run_archive_command(const std::vector<std::string>& args) {
    ParsedOptions p;
    PackSettings s;
    std::string error;
    if (!parse_options(args, PACK_OPTION_SPECS, &p, &error)) {
        print_error(error);
        return 2;
    }
    const char* missing = !p.positional.empty()          ? nullptr
                          : !has_option(p, "--app-dir") ? "--app-dir"
                          : !has_option(p, "--main")    ? "--main"
                          : !has_option(p, "--output")  ? "-o FILE"
                                                        : nullptr;
    if (!p.positional.empty() || missing != nullptr) {
        print_error(missing ? std::string("archive: missing ") + missing + " (" + command_usage("archive") + ")"
                            : "archive: unexpected argument '" + p.positional[0] + "'");
        return 2;
    }
    if (!pack_settings_from_options(p, &s, &error)) {
        print_error(error);
        return 2;
    }
    const double start = seconds_now();
    std::string app_dir = option_value(p, "--app-dir", "");
    while (app_dir.size() > 1 && app_dir.back() == '/') app_dir.pop_back();
    const std::string main_rel = without_leading_dot_slash(option_value(p, "--main", ""));
    const std::string output = option_value(p, "--output", "");
    if (!check_app_dir_and_main(app_dir, main_rel, &error)) {
        print_error(error);
        return 2;
    }
    uint64_t folder_bytes = 0;
    struct stat st;
    if (!pack_app_dir(app_dir, main_rel, output, s, &folder_bytes, &error) || stat(output.c_str(), &st) != 0) {
        print_error(error);
        return 1;
    }
    progress_summary(output, (uint64_t)st.st_size, folder_bytes, seconds_now() - start);
    return 0;
}
