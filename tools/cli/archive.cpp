#include "tools/cli/archive.h"

#include <zstd.h>

#include "tools/archive/collect.h"
#include "tools/cli/usage.h"
#include "tools/support/system.h"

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
    long cores = online_processors();
    long threads = cores > THREADS_LIMIT ? THREADS_LIMIT : cores;
    if (has_option(p, "--threads") &&
        !parse_int_in_range(option_value(p, "--threads", ""), 1, THREADS_LIMIT, &threads)) {
        *error = "--threads " + option_value(p, "--threads", "") + ": not a thread count (1 to " +
                 std::to_string(THREADS_LIMIT) + ")";
        return false;
    }
    s->level = (int)level;
    s->threads = (unsigned)threads;
    s->progress = standard_error_is_terminal();
    return true;
}

bool pack_app_dir(const std::string& app_dir, const std::string& main_rel,
                  const std::string& out_path, const PackSettings& s, std::string* error) {
    std::u16string main_name;
    std::vector<AppFile> files;
    return main_name_from_argument(main_rel, &main_name, error) &&
           collect_app_files(app_dir, main_name, &files, error) &&
           write_archive(files, out_path, s, error);
}

int run_archive_command(const std::vector<std::string>& args) {
    ParsedOptions p;
    PackSettings s;
    std::string error;
    if (!parse_options(args, PACK_OPTION_SPECS, &p, &error) || !p.positional.empty() ||
        !has_option(p, "--app-dir") || !has_option(p, "--main") || !has_option(p, "--output")) {
        print_error(error.empty() ? command_usage("archive") : error);
        return 2;
    }
    if (!pack_settings_from_options(p, &s, &error) ||
        !pack_app_dir(option_value(p, "--app-dir", ""), option_value(p, "--main", ""),
                      option_value(p, "--output", ""), s, &error)) {
        print_error(error);
        return 1;
    }
    return 0;
}
