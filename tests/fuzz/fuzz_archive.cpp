// The framing checks and the table walk over arbitrary bytes. libFuzzer hands
// over a heap buffer of exactly the input's size, so AddressSanitizer stops
// any read past the archive's end; the checks below catch a reader that
// stays inside the buffer but leaves the table or misreports an entry.
// fuzz-sources: format/archive.cpp
#include <stdlib.h>

#include "format/archive.h"

static void require(bool ok) {
    if (!ok) abort();
}

static uint32_t unit_at(const uint8_t* p, uint64_t i) { return p[2 * i] | p[2 * i + 1] << 8; }

static void check_string(const uint8_t* s, uint32_t units, const uint8_t* table_end) {
    require(units >= 1 && units <= ENTRY_NAME_MAX_UNITS);
    require((uint64_t)(table_end - s) >= 2 * (uint64_t)units + 2);
    for (uint32_t i = 0; i < units; i++) require(unit_at(s, i) != 0);
    require(unit_at(s, units) == 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ArchiveView view;
    if (!check_archive_framing(data, size, &view)) {
        require(size < 16 || read_u64le(data) > size - 16 || read_u64le(data) > ARCHIVE_TABLE_LIMIT ||
                read_u64le(data + 8) > size - 16 - read_u64le(data));
        return 0;
    }
    require(view.table_start == data + 16);
    require(view.table_end >= view.table_start && view.table_end <= data + size);
    require(view.stream_start == view.table_end);
    require(view.stream_size <= (uint64_t)(data + size - view.stream_start));

    const uint8_t* at = view.table_start;
    while (at != view.table_end) {
        FileEntry e;
        if (!read_file_entry(&view, at, &e)) break;
        require(e.flags < 8);
        require(e.checksum == read_u32le(at + 4) && e.size == read_u64le(at + 8));
        require(e.name == at + 16);
        check_string(e.name, e.name_units, view.table_end);
        const uint8_t* end = e.name + 2 * (uint64_t)e.name_units + 2;
        if (e.flags & ENTRY_FLAG_EXTRA_STRING) {
            require(e.extra == end);
            check_string(e.extra, e.extra_units, view.table_end);
            end = e.extra + 2 * (uint64_t)e.extra_units + 2;
        } else {
            require(e.extra == nullptr);
        }
        require(e.next == end && e.next <= view.table_end);
        if (e.flags & ENTRY_FLAG_LAST) break;
        at = e.next;
    }
    return 0;
}
