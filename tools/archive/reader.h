// Loading an archive for `list` and `verify`: a plain archive file, or the
// archive embedded in a launcher image.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "format/archive.h"

struct LoadedArchive {
    std::vector<uint8_t> bytes;    // the whole file
    uint64_t offset;               // where the archive starts in it
    uint64_t size;                 // T
    bool embedded;                 // found inside a launcher image
};

bool load_archive(const std::string& path, LoadedArchive* out, std::string* error);

// load_archive and the framing checks, with the view for the walk.
bool open_archive_file(const std::string& path, LoadedArchive* a, ArchiveView* view,
                       std::string* error);

// The entries of the table in order, read as the launcher reads them. False
// with the reason at the first violation; the entries read until then stay.
bool walk_file_table(const ArchiveView& view, std::vector<FileEntry>* entries,
                     std::string* problem);

std::u16string entry_name(const uint8_t* units, uint32_t count);

// The first entry's name, read from the start of an archive alone; false
// when it cannot be read.
bool read_first_entry_name(const uint8_t* archive, uint64_t size, std::u16string* name);
