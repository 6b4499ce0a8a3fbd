// The files of an application folder in archive order: the main executable
// first, then the other files of the top level, then each sub-directory in
// turn (its files, then its own sub-directories), names sorted bytewise at
// every level so that the same folder always gives the same order.
#pragma once

#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include <string>
#include <vector>

struct AppFile {
    std::string disk_path;     // as opened on this host
    std::u16string name;       // archive name, backslash separators
    uint64_t size;
    struct timespec mtime;
    dev_t device;
    ino_t inode;
};

// Converts a --main value ('/' or '\' separators) into an archive name.
bool main_name_from_argument(const std::string& rel, std::u16string* name, std::string* error);

// Walks app_dir; false with a one-line error naming the offending file on
// the first name, link or file that the launcher could not carry.
bool collect_app_files(const std::string& app_dir, const std::u16string& main_name,
                       std::vector<AppFile>* files, std::string* error);

// Size of the file table that these names need, in bytes.
uint64_t file_table_bytes(const std::vector<AppFile>& files);
