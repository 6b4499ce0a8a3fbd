// The payload archive: a 16-byte header (table size, stream size), the file
// table, the zstd stream of all contents, and a tail that is never read. All
// integers little-endian and unaligned. This file is pure: no system calls,
// so the packer and the fuzzers compile it natively.
#pragma once

#include <stdint.h>

#include "format/little_endian.h"

constexpr uint32_t ENTRY_FLAG_EXTRA_STRING = 2;
constexpr uint32_t ENTRY_FLAG_LAST = 4;
constexpr uint32_t ENTRY_FLAGS_KNOWN = 7;
constexpr uint64_t ARCHIVE_HEADER_BYTES = 16;
constexpr uint64_t ARCHIVE_TABLE_LIMIT = 0x10000000;   // 256 MiB
constexpr uint32_t ENTRY_FIXED_BYTES = 16;
constexpr uint32_t ENTRY_NAME_MAX_UNITS = 4095;

struct ArchiveView {
    const uint8_t* table_start;
    const uint8_t* table_end;
    const uint8_t* stream_start;   // equals table_end
    uint64_t stream_size;
};

struct FileEntry {
    uint32_t flags;
    uint32_t checksum;
    uint64_t size;
    const uint8_t* name;           // UTF-16LE units inside the archive, not copied
    uint32_t name_units;
    const uint8_t* extra;          // second string, with ENTRY_FLAG_EXTRA_STRING
    uint32_t extra_units;
    const uint8_t* next;           // position right after the entry
};

// The framing checks; false when the archive is damaged.
bool check_archive_framing(const uint8_t* archive, uint64_t size, ArchiveView* view);

// Decodes the entry at `at` (inside the table); false on a violation. Never
// reads at or past view->table_end.
bool read_file_entry(const ArchiveView* view, const uint8_t* at, FileEntry* entry);

// The walk's end rule: it ends after the entry with ENTRY_FLAG_LAST, and is
// complete only when that entry ends exactly at the table end. An empty
// table is complete with no entry.
inline bool entry_ends_walk(const FileEntry* entry) { return (entry->flags & ENTRY_FLAG_LAST) != 0; }
inline bool walk_ends_at_table_end(const ArchiveView* view, const uint8_t* after_last) {
    return after_last == view->table_end;
}

// The one walk of the file table, which owns that rule and the flag check:
// next_entry gives the entries in order and false once the walk is over; it
// is broken by an entry that does not read, an entry with a second string
// (the launcher unpacks none), bytes after the last entry or no last entry
// at all. Every entry it gave before a break was whole. The packer's `list`
// and `verify` walk over second strings instead, only to name what is wrong
// with such an entry; `broken` says which rule ended a walk.
enum WalkBreak : uint8_t {
    WALK_UNBROKEN = 0,
    WALK_ENTRY_INVALID,      // at `broken_at`, an entry that does not read
    WALK_NO_LAST_ENTRY,      // the table ends without an entry with ENTRY_FLAG_LAST
    WALK_BYTES_AFTER_LAST,   // the last entry given ends before the table end
    WALK_SECOND_STRING,      // at `broken_at`, an entry with ENTRY_FLAG_EXTRA_STRING
};

struct TableWalk {
    const ArchiveView* view;
    const uint8_t* at;          // the next entry; null once the walk is over
    WalkBreak broken;
    const uint8_t* broken_at;   // the entry that broke it, for the first and last kinds
    bool gives_second_strings;  // the packer's reading: a second string is no break
};

inline TableWalk walk_table(const ArchiveView* view) {
    return {view, view->table_start == view->table_end ? nullptr : view->table_start, WALK_UNBROKEN, nullptr,
            false};
}
inline TableWalk walk_table_with_second_strings(const ArchiveView* view) {
    TableWalk walk = walk_table(view);
    walk.gives_second_strings = true;
    return walk;
}
bool next_entry(TableWalk* walk, FileEntry* entry);
// Over, and by the end rule.
inline bool walk_complete(const TableWalk* walk) { return walk->at == nullptr && walk->broken == WALK_UNBROKEN; }
