// The files of an application folder in archive order: the main executable
// first, then the other files of the top level, then each sub-directory in
// turn (its files, then its own sub-directories), names sorted bytewise at
// every level so that the same folder always gives the same order.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/support/file_system.h"

struct AppFile {
    std::string disk_path;     // as opened on this host
    std::u16string name;       // archive name, backslash separators
    uint64_t size;
    FileFacts facts;           // when it was found, to see it change
};

// Converts a --main value ('/' or '\' separators) into an archive name.
bool main_name_from_argument(const std::string& rel, std::u16string* name, std::string* error);

// What a walk found besides the files.
struct CollectNotes {
    // The error is a refusal of what the folder holds (a name, a link, a
    // device, a clash, no main executable), not a failure to read it.
    bool refused = false;
    // Folders that hold no file at any depth, outermost only: the archive
    // holds files, so they will not exist after unpacking.
    std::vector<std::string> empty_folders;
};

// Walks app_dir; false with a one-line error naming the offending file on
// the first name, link or file that the launcher could not carry.
bool collect_app_files(const std::string& app_dir, const std::u16string& main_name,
                       std::vector<AppFile>* files, std::string* error, CollectNotes* notes = nullptr);

// Size of the file table that these names need, in bytes.
uint64_t file_table_bytes(const std::vector<AppFile>& files);
