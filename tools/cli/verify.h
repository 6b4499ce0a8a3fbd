// `orvane-pack verify`.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

struct ArchiveFacts {
    size_t entries;
    uint64_t total_bytes;
    uint64_t extra_bytes;   // decoded after the last entry, never read
};

// Everything verify checks; false with the one line it prints (the file,
// "damaged archive" and the problem) otherwise. `build --archive` refuses an
// archive with exactly this line.
bool check_archive_file(const std::string& path, ArchiveFacts* facts, std::string* error);

// Decodes the whole stream and checks the table walk, every name and every
// entry's checksum; returns the process exit code.
int verify_archive(const std::string& path);
