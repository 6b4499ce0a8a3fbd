// Reading the payload archive in place. Every field is read byte by byte
// (little-endian, any alignment) and only after its bound has been tested
// against the end it belongs to. Lengths are untrusted 64-bit values, so
// every bound is a comparison of remaining room, never a sum that could wrap,
// and no pointer is formed beyond the archive's end.
#include "format/archive.h"

bool check_archive_framing(const uint8_t* archive, uint64_t size, ArchiveView* view) {
    if (size < ARCHIVE_HEADER_BYTES) return false;
    uint64_t table_size = read_u64le(archive);
    uint64_t stream_size = read_u64le(archive + 8);
    uint64_t room = size - ARCHIVE_HEADER_BYTES;
    if (table_size > room) return false;
    if (table_size > ARCHIVE_TABLE_LIMIT) return false;
    if (stream_size > room - table_size) return false;
    view->table_start = archive + ARCHIVE_HEADER_BYTES;
    view->table_end = view->table_start + table_size;
    view->stream_start = view->table_end;
    view->stream_size = stream_size;
    return true;
}

// Finds the terminator of a zero-terminated UTF-16LE string of 1 to 4,095
// units that must lie wholly within `room` bytes from `s`.
static bool measure_string(const uint8_t* s, uint64_t room, uint32_t* units) {
    for (uint32_t i = 0; i <= ENTRY_NAME_MAX_UNITS; i++) {
        if (room < 2 * (uint64_t)i + 2) return false;
        if (read_u16le(s + 2 * (uint64_t)i) == 0) {
            *units = i;
            return i != 0;
        }
    }
    return false;
}

bool read_file_entry(const ArchiveView* view, const uint8_t* at, FileEntry* entry) {
    if (at < view->table_start || at > view->table_end) return false;
    uint64_t left = (uint64_t)(view->table_end - at);
    if (left < ENTRY_FIXED_BYTES) return false;
    uint32_t flags = read_u32le(at);
    if (flags & ~ENTRY_FLAGS_KNOWN) return false;

    uint64_t used = ENTRY_FIXED_BYTES;
    uint32_t name_units = 0;
    if (!measure_string(at + used, left - used, &name_units)) return false;
    const uint8_t* name = at + used;
    used += 2 * (uint64_t)name_units + 2;

    const uint8_t* extra = nullptr;
    uint32_t extra_units = 0;
    if (flags & ENTRY_FLAG_EXTRA_STRING) {
        if (!measure_string(at + used, left - used, &extra_units)) return false;
        extra = at + used;
        used += 2 * (uint64_t)extra_units + 2;
    }

    entry->flags = flags;
    entry->checksum = read_u32le(at + 4);
    entry->size = read_u64le(at + 8);
    entry->name = name;
    entry->name_units = name_units;
    entry->extra = extra;
    entry->extra_units = extra_units;
    entry->next = at + used;
    return true;
}

static bool break_walk(TableWalk* walk, WalkBreak why) {
    walk->broken_at = walk->at;
    walk->at = nullptr;
    walk->broken = why;
    return false;
}

bool next_entry(TableWalk* walk, FileEntry* entry) {
    if (walk->at == nullptr) return false;
    if (!read_file_entry(walk->view, walk->at, entry))
        return break_walk(walk, walk->at == walk->view->table_end ? WALK_NO_LAST_ENTRY : WALK_ENTRY_INVALID);
    if ((entry->flags & ENTRY_FLAG_EXTRA_STRING) && !walk->gives_second_strings)
        return break_walk(walk, WALK_SECOND_STRING);
    if (entry_ends_walk(entry)) {
        if (!walk_ends_at_table_end(walk->view, entry->next)) walk->broken = WALK_BYTES_AFTER_LAST;
        walk->at = nullptr;
    } else {
        walk->at = entry->next;
    }
    return true;
}
