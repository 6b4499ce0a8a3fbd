#include "tools/archive/reader.h"

#include "tools/image/launcher_image.h"
#include "tools/image/pe_headers.h"
#include "tools/support/file_system.h"
#include "tools/support/whole_file.h"

bool load_archive(const std::string& path, LoadedArchive* out, std::string* error) {
    std::string reason;
    if (!read_whole_file(path, &out->bytes, &reason)) {
        *error = path + ": " + reason;
        return false;
    }
    const std::vector<uint8_t>& b = out->bytes;
    out->embedded = has_pe_signature(b.data(), b.size());
    if (!out->embedded) {
        out->offset = 0;
        out->size = b.size();
        return true;
    }
    if (!locate_image_archive(b, &out->offset, &out->size, &reason)) {
        *error = path + ": " + reason;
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

std::u16string entry_name(const uint8_t* units, uint32_t count) {
    std::u16string s;
    for (uint32_t i = 0; i < count; i++)
        s.push_back((char16_t)(units[2 * i] | units[2 * i + 1] << 8));
    return s;
}

bool walk_file_table(const ArchiveView& view, std::vector<FileEntry>* entries,
                     std::string* problem) {
    entries->clear();
    TableWalk walk = walk_table_with_second_strings(&view);
    FileEntry e;
    while (next_entry(&walk, &e)) entries->push_back(e);
    switch (walk.broken) {
    case WALK_UNBROKEN:
        return true;
    case WALK_NO_LAST_ENTRY:
        *problem = "no entry marks the end of the file table (flag 4)";
        return false;
    case WALK_BYTES_AFTER_LAST:
        *problem = std::to_string(view.table_end - entries->back().next) +
                   " bytes follow the last entry in the file table";
        return false;
    case WALK_ENTRY_INVALID:
    case WALK_SECOND_STRING:   // not a break of this walk
        break;
    }
    *problem = "entry " + std::to_string(entries->size() + 1) + " at table offset " +
               std::to_string(walk.broken_at - view.table_start) + " is invalid";
    return false;
}

bool read_first_entry_name(const uint8_t* archive, uint64_t size, std::u16string* name) {
    if (size < ARCHIVE_HEADER_BYTES) return false;
    // The table as far as the bytes go, so a damaged header still names it.
    uint64_t table = read_u64le(archive), room = size - ARCHIVE_HEADER_BYTES;
    ArchiveView view{archive + ARCHIVE_HEADER_BYTES, archive + ARCHIVE_HEADER_BYTES + (table < room ? table : room),
                     nullptr, 0};
    view.stream_start = view.table_end;
    FileEntry e;
    if (!read_file_entry(&view, view.table_start, &e)) return false;
    *name = entry_name(e.name, e.name_units);
    return true;
}
