// `orvane-pack archive`: an application folder into a payload archive file.
#pragma once

#include <string>
#include <vector>

#include "tools/archive/writer.h"
#include "tools/support/options.h"

// Reads --level and --threads (defaults: the option table's level, every
// core up to zstd's limit).
bool pack_settings_from_options(const ParsedOptions& p, PackSettings* s, std::string* error);

// The files of app_dir in packing order, main_rel first; *folder_bytes gets
// the size of what will be packed.
bool collect_app_dir(const std::string& app_dir, const std::string& main_rel, std::vector<AppFile>* files,
                     uint64_t* folder_bytes, std::string* error, CollectNotes* notes);

// "./tool.exe" names the same file as "tool.exe".
std::string without_leading_dot_slash(std::string rel);

// The host path of the main executable (an archive name) in app_dir.
std::string main_path_in(const std::string& app_dir, const std::u16string& main_name);

// The application folder exists, --main is a name the launcher can place and
// names a file in it; false with a line that names what is wrong.
bool check_app_dir_and_main(const std::string& app_dir, const std::string& main_rel, std::string* error);

// "a, b and c": the pieces of one message.
std::string listed_together(const std::vector<std::string>& pieces);

// One warning line for each folder that holds no file and so will not
// exist once the launcher has unpacked.
void warn_of_empty_folders(const CollectNotes& notes);

// Seconds since an arbitrary fixed moment, for the run's closing line.
double seconds_now();

int run_archive_command(const std::vector<std::string>& args);
