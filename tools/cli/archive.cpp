#include "tools/cli/archive.h"

#include <zstd.h>

#include <algorithm>

#include "tools/archive/collect.h"
#include "tools/archive/progress.h"
#include "tools/cli/build_output.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/option_table.h"
#include "tools/cli/usage.h"
#include "tools/support/file_system.h"
#include "tools/support/system.h"
#include "tools/support/utf.h"

// zstd refuses more workers than this on 64-bit hosts.
static const long THREADS_LIMIT = 200;

bool pack_settings_from_options(const ParsedOptions& p, PackSettings* s, std::string* error) {
    long level = 0;
    if (!parse_int_in_range(option_value(p, "--level"), ZSTD_minCLevel(), ZSTD_maxCLevel(), &level)) {
        *error = "--level " + option_value(p, "--level") + ": not a zstd level (" +
                 std::to_string(ZSTD_minCLevel()) + " to " + std::to_string(ZSTD_maxCLevel()) + ")";
        return false;
    }
    long cores = online_processors();
    long threads = cores > THREADS_LIMIT ? THREADS_LIMIT : cores;
    if (has_option(p, "--threads") &&
        !parse_int_in_range(option_value(p, "--threads"), 1, THREADS_LIMIT, &threads)) {
        *error = "--threads " + option_value(p, "--threads") + ": not a thread count (1 to " +
                 std::to_string(THREADS_LIMIT) + ")";
        return false;
    }
    s->level = (int)level;
    s->threads = (unsigned)threads;
    s->progress = standard_error_is_terminal();
    return true;
}

bool collect_app_dir(const std::string& app_dir, const std::string& main_rel, std::vector<AppFile>* files,
                     uint64_t* folder_bytes, std::string* error, CollectNotes* notes) {
    std::u16string main_name;
    if (!main_name_from_argument(main_rel, &main_name, error) ||
        !collect_app_files(app_dir, main_name, files, error, notes))
        return false;
    *folder_bytes = 0;
    for (const AppFile& f : *files) *folder_bytes += f.size;
    return true;
}

std::string without_leading_dot_slash(std::string rel) {
    while (rel.size() > 2 && rel[0] == '.' && (rel[1] == '/' || rel[1] == '\\')) rel.erase(0, 2);
    return rel;
}

std::string main_path_in(const std::string& app_dir, const std::u16string& main_name) {
    std::string rel = utf8_from_utf16(main_name);
    std::replace(rel.begin(), rel.end(), '\\', PATH_SEPARATOR);
    return app_dir + PATH_SEPARATOR + rel;
}

bool check_app_dir_and_main(const std::string& app_dir, const std::string& main_rel, std::string* error) {
    FileFacts facts;
    std::string reason;
    if (!path_facts(app_dir, &facts, &reason) || facts.kind != FILE_KIND_DIRECTORY) {
        *error = app_dir + ": application folder not found";
        return false;
    }
    std::u16string main_name;
    if (!main_name_from_argument(main_rel, &main_name, error)) return false;
    const std::string main_path = main_path_in(app_dir, main_name);
    if (!path_facts(main_path, &facts, &reason) || facts.kind != FILE_KIND_REGULAR) {
        *error = main_path + ": main executable not found";
        return false;
    }
    return true;
}

std::string listed_together(const std::vector<std::string>& pieces) {
    std::string text;
    for (size_t i = 0; i < pieces.size(); i++)
        text += (i == 0 ? "" : i + 1 == pieces.size() ? " and " : ", ") + pieces[i];
    return text;
}

void warn_of_empty_folders(const CollectNotes& notes) {
    for (const std::string& folder : notes.empty_folders)
        print_error("warning: " + folder + ": a folder without files is not packed (the archive holds files "
                    "only), so it will not exist after unpacking");
}

double seconds_now() { return monotonic_ms() / 1000.0; }

int run_archive_command(const std::vector<std::string>& args) {
    ParsedOptions p;
    PackSettings s;
    std::string error;
    if (!read_command_options(args, COMMAND_ARCHIVE, &p)) return EXIT_USAGE;
    if (!p.positional.empty()) {
        print_error("archive: unexpected argument '" + p.positional[0] + "'");
        return EXIT_USAGE;
    }
    std::vector<std::string> missing;
    if (!has_option(p, "--app-dir")) missing.push_back("--app-dir");
    if (!has_option(p, "--main")) missing.push_back("--main");
    if (!has_option(p, "--output")) missing.push_back("-o FILE");
    if (!missing.empty()) {
        print_error("archive: missing " + listed_together(missing) + " (" + command_usage("archive") + ")");
        return EXIT_USAGE;
    }
    if (!pack_settings_from_options(p, &s, &error)) {
        print_error(error);
        return EXIT_USAGE;
    }
    const double start = seconds_now();
    const std::string app_dir = without_trailing_separators(option_value(p, "--app-dir"));
    const std::string main_rel = without_leading_dot_slash(option_value(p, "--main"));
    const std::string output = option_value(p, "--output");
    if (!check_app_dir_and_main(app_dir, main_rel, &error) ||
        !check_output_place(output, app_dir, "archive", &error)) {
        print_error(error);
        return EXIT_USAGE;
    }
    // What the folder holds is refused before any work, as a usage error; a
    // folder that cannot be read is a failure.
    uint64_t folder_bytes = 0;
    std::vector<AppFile> files;
    CollectNotes notes;
    if (!collect_app_dir(app_dir, main_rel, &files, &folder_bytes, &error, &notes)) {
        print_error(error);
        return notes.refused ? EXIT_USAGE : EXIT_FAILED;
    }
    if (!check_output_not_input(output, files, {}, &error)) {
        print_error(error);
        return EXIT_USAGE;
    }
    warn_of_empty_folders(notes);
    if (!write_archive(files, output, s, &error)) {
        print_error(error);
        return EXIT_FAILED;
    }
    FileFacts written;
    std::string reason;
    if (path_facts(output, &written, &reason))
        progress_summary(output, written.size, folder_bytes, seconds_now() - start);
    return EXIT_OK;
}
