// Writes a payload archive: header, file table, one zstd frame holding every
// file's content in table order, and the 9-byte tail (a zero byte and the
// offset of the field that follows it).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/archive/collect.h"

// Level 19 with the long window: the corpus's stream comes out smaller than a
// tar of the same tree at `zstd -19 --long=27`; a user who wants speed over
// size passes --level (9 packs the corpus in a fraction of a second, 15%
// larger).
constexpr int DEFAULT_LEVEL = 19;
constexpr unsigned WINDOW_LOG_LIMIT = 27;   // the decoder's default limit, 128 MiB

struct PackSettings {
    int level;
    unsigned threads;     // zstd workers, at least 1
    bool progress;        // a progress line on standard error
};

// The decoder allocates a buffer of the window (or of the content, when
// that is smaller), and a first start's memory is mostly that buffer. Past
// 16 MiB a window buys little: 0.04 % of the stream for a 34 MB application
// packed in the order of collect_app_files, against another 16 MiB or more.
constexpr unsigned WINDOW_LOG_CAP = 24;

// The smallest power of two that covers total bytes, within zstd's minimum
// and WINDOW_LOG_CAP.
unsigned window_log_for(uint64_t total);

// Reads every file once (checksum and compression in the same pass) and
// writes the archive to out_path through a temporary file. A file whose
// size, last-write or change time or identity is not what the folder's walk
// found, before or after it is read, fails the run.
bool write_archive(const std::vector<AppFile>& files, const std::string& out_path,
                   const PackSettings& settings, std::string* error);

// The same archive in memory, for a step that goes on with it; name stands
// for it in messages.
bool make_archive_bytes(const std::vector<AppFile>& files, const PackSettings& settings, const std::string& name,
                        std::vector<uint8_t>* archive, std::string* error);
