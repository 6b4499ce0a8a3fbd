// The file table grouped by folder, for a cache check that lists each folder
// once: the table is in compression order (by extension, then name), so the
// files of one folder lie scattered through it. Pure: no system calls; the
// caller hands in the memory (table_folders_bytes of it).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "format/archive.h"

constexpr uint32_t NO_FILE = 0xFFFFFFFF;

struct TableFile {
    const uint8_t* name;        // UTF-16LE units inside the archive, unaligned
    uint32_t name_units;
    uint32_t leaf_start;        // units before the last component
    uint32_t checksum;
    uint64_t size;
    uint32_t folder;
    uint32_t next_in_folder;    // the folder's next file in table order, or NO_FILE
    uint32_t next_with_hash;    // the next file in the same hash slot, or NO_FILE
    bool listed_current;        // a listing showed it current by the exact name
};

// Folders are numbered in the order of their first file, so walking them in
// number order walks them by the lowest table index they hold.
struct TableFolder {
    uint32_t first_file;
    uint32_t last_file;
    uint32_t file_count;
    uint32_t next_with_hash;
};

struct TableFolders {
    TableFile* files;
    uint32_t file_count;
    TableFolder* folders;
    uint32_t folder_count;
    uint32_t* file_slots;       // heads of the (folder, leaf) hash chains
    uint32_t* folder_slots;     // heads of the folder-name hash chains
    uint32_t slot_mask;
};

// Bytes of memory for up to `files` files; 0 when that many do not fit in
// an address (the caller then checks without grouping).
size_t table_folders_bytes(uint32_t files);

void start_table_folders(TableFolders* t, void* memory, uint32_t files);

// Adds the entry as the next file (in table order); the table must have room.
void add_table_file(TableFolders* t, const FileEntry* entry);

// The folder's file whose last component is exactly these units, or NO_FILE.
uint32_t find_table_file(const TableFolders* t, uint32_t folder, const wchar_t* leaf, size_t units);
