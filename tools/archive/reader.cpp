#include "tools/archive/reader.h"

#include <stdio.h>
#include <string.h>

#include "tools/image/payload_marker.h"
#include "tools/support/whole_file.h"

// "MZ" alone could be the start of an archive whose table size has those low
// bytes; an image also has the PE signature where its DOS header points.
static bool is_windows_image(const std::vector<uint8_t>& b) {
    if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') return false;
    uint32_t pe = read_u32le(&b[0x3C]);
    return pe <= b.size() - 4 && memcmp(&b[pe], "PE\0\0", 4) == 0;
}

bool load_archive(const std::string& path, LoadedArchive* out, std::string* error) {
    std::string reason;
    if (!read_whole_file(path, &out->bytes, &reason)) {
        *error = path + ": " + reason;
        return false;
    }
    const std::vector<uint8_t>& b = out->bytes;
    out->embedded = is_windows_image(b);
    if (!out->embedded) {
        out->offset = 0;
        out->size = b.size();
        return true;
    }
    if (!find_embedded_archive(b, &out->offset, &out->size)) {
        *error = path + ": no embedded payload archive found in this image";
        return false;
    }
    return true;
}

bool open_archive_file(const std::string& path, LoadedArchive* a, ArchiveView* view,
                       std::string* error) {
    if (!load_archive(path, a, error)) return false;
    if (!check_archive_framing(a->bytes.data() + a->offset, a->size, view)) {
        *error = path + ": damaged archive: the header's table or stream size does not fit in its " +
                 std::to_string(a->size) + " bytes";
        return false;
    }
    return true;
}

bool find_embedded_archive(const std::vector<uint8_t>& image, uint64_t* offset, uint64_t* size) {
    const uint8_t* start = image.data();
    size_t left = image.size();
    const size_t head = PAYLOAD_MARKER_BYTES + 8;
    while (left >= head) {
        const uint8_t* hit = (const uint8_t*)memmem(start, left, PAYLOAD_MARKER, PAYLOAD_MARKER_BYTES);
        if (!hit) return false;
        uint64_t at = (uint64_t)(hit - image.data());
        if (image.size() - at < head) return false;
        uint64_t length = read_u64le(hit + PAYLOAD_MARKER_BYTES);
        if (length <= image.size() - at - head) {
            *offset = at + head;
            *size = length;
            return true;
        }
        start = hit + 1;
        left = image.size() - (at + 1);
    }
    return false;
}

std::u16string entry_name(const uint8_t* units, uint32_t count) {
    std::u16string s;
    for (uint32_t i = 0; i < count; i++)
        s.push_back((char16_t)(units[2 * i] | units[2 * i + 1] << 8));
    return s;
}

bool walk_file_table(const ArchiveView& view, std::vector<FileEntry>* entries,
                     std::string* problem) {
    entries->clear();
    const uint8_t* at = view.table_start;
    if (at == view.table_end) return true;
    for (;;) {
        FileEntry e;
        uint64_t offset = (uint64_t)(at - view.table_start);
        if (!read_file_entry(&view, at, &e)) {
            *problem = at == view.table_end
                           ? "no entry marks the end of the file table (flag 4)"
                           : "entry " + std::to_string(entries->size() + 1) +
                                 " at table offset " + std::to_string(offset) + " is invalid";
            return false;
        }
        entries->push_back(e);
        if (entry_ends_walk(&e)) {
            if (!walk_ends_at_table_end(&view, e.next)) {
                *problem = std::to_string(view.table_end - e.next) +
                           " bytes follow the last entry in the file table";
                return false;
            }
            return true;
        }
        at = e.next;
    }
}

bool read_first_entry_name(const std::string& path, std::u16string* name) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    // The header and the longest first entry: fixed part and two strings.
    uint8_t buf[ARCHIVE_HEADER_BYTES + ENTRY_FIXED_BYTES + 4 * (ENTRY_NAME_MAX_UNITS + 1)];
    size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    if (n < ARCHIVE_HEADER_BYTES) return false;
    uint64_t table = read_u64le(buf);
    uint64_t room = n - ARCHIVE_HEADER_BYTES;
    ArchiveView view{buf + ARCHIVE_HEADER_BYTES, buf + ARCHIVE_HEADER_BYTES + (table < room ? table : room),
                     nullptr, 0};
    view.stream_start = view.table_end;
    FileEntry e;
    if (!read_file_entry(&view, view.table_start, &e)) return false;
    *name = entry_name(e.name, e.name_units);
    return true;
}
