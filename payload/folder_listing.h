// One folder's entries as a single listing returns them: name, attributes,
// size and last-write time from the folder's index, no file opened.
#pragma once

#include <stdint.h>

struct ListedFile {
    const wchar_t* name;   // zero-terminated, valid until the next call
    uint32_t name_units;
    uint32_t attributes;
    uint64_t size;
    uint64_t last_write;
};

struct FolderListing {
    void* search;          // the search handle, or null
    bool first_pending;    // the first entry came with the opening call
};

// Lists the folder whose path and "\*" (or "*" after a closing separator)
// the pattern holds; false when no listing can be had (no such folder, access
// denied, a system without the basic listing), and nothing needs closing.
bool open_folder_listing(FolderListing* listing, const wchar_t* pattern);
bool next_listed_file(FolderListing* listing, ListedFile* file);
void close_folder_listing(FolderListing* listing);
