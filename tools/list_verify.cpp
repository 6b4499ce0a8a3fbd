#include "tools/list_verify.h"

#include <inttypes.h>
#include <stdio.h>

#include <map>
#include <vector>

#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "tools/archive_file.h"
#include "tools/archive_writer.h"
#include "tools/names.h"
#include "tools/text.h"

static int report_error(const std::string& text) {
    fprintf(stderr, "orvane-pack: %s\n", text.c_str());
    return 1;
}

static bool open_loaded(const std::string& path, LoadedArchive* a, ArchiveView* view,
                        std::string* error) {
    if (!load_archive(path, a, error)) return false;
    if (!check_archive_framing(a->bytes.data() + a->offset, a->size, view)) {
        *error = path + ": damaged archive: the header's table or stream size does not fit in its " +
                 std::to_string(a->size) + " bytes";
        return false;
    }
    return true;
}

int list_archive(const std::string& path) {
    LoadedArchive a;
    ArchiveView view;
    std::string error;
    if (!open_loaded(path, &a, &view, &error)) return report_error(error);
    if (a.embedded)
        printf("embedded archive at file offset %" PRIu64 ", %" PRIu64 " bytes\n", a.offset, a.size);
    std::vector<FileEntry> entries;
    std::string problem;
    bool complete = walk_file_table(view, &entries, &problem);
    printf("%5s  %-10s  %12s  %s\n", "flags", "checksum", "size", "name");
    uint64_t total = 0;
    for (const FileEntry& e : entries) {
        std::string name = utf8_from_utf16(entry_name(e.name, e.name_units));
        if (e.extra) name += "  (second string: " + utf8_from_utf16(entry_name(e.extra, e.extra_units)) + ")";
        printf("%5u  0x%08x  %12" PRIu64 "  %s\n", e.flags, e.checksum, e.size, name.c_str());
        total += e.size;
    }
    uint64_t table_size = (uint64_t)(view.table_end - view.table_start);
    uint64_t tail = a.size - 16 - table_size - view.stream_size;
    printf("%zu entries, %" PRIu64 " bytes; table %" PRIu64 " bytes, stream %" PRIu64
           " bytes, tail %" PRIu64 " bytes, archive %" PRIu64 " bytes\n",
           entries.size(), total, table_size, view.stream_size, tail, a.size);
    if (!complete) return report_error(path + ": damaged archive: " + problem);
    return 0;
}

// Problems that make an archive unusable for the launcher, beyond the walk.
static bool check_entries(const std::vector<FileEntry>& entries, std::string* problem) {
    if (entries.empty()) {
        *problem = "the file table is empty; there is no main executable to start";
        return false;
    }
    std::map<std::u16string, size_t> keys;
    uint64_t total = 0;
    for (size_t i = 0; i < entries.size(); i++) {
        const FileEntry& e = entries[i];
        std::u16string name = entry_name(e.name, e.name_units);
        std::string label = "entry " + std::to_string(i + 1) + " (" + utf8_from_utf16(name) + ")";
        std::string reason;
        if (e.flags & ENTRY_FLAG_EXTRA_STRING) {
            *problem = label + " has flag 2, which the launcher never unpacks";
            return false;
        }
        if (!check_archive_name(name, &reason)) {
            *problem = label + ": " + reason;
            return false;
        }
        auto r = keys.emplace(name_case_key(name), i);
        if (!r.second) {
            *problem = label + " has the name of entry " + std::to_string(r.first->second + 1) +
                       " on Windows (names differ only in case)";
            return false;
        }
        if (e.size > UINT64_MAX - total) {
            *problem = "the entry sizes add up to more than 2^64 bytes";
            return false;
        }
        total += e.size;
    }
    return true;
}

// Decodes the stream as the launcher does and checks each entry's content.
static bool check_stream(const ArchiveView& view, const std::vector<FileEntry>& entries,
                         uint64_t* extra_bytes, std::string* problem) {
    ZSTD_frameHeader fh;
    size_t r = ZSTD_getFrameHeader(&fh, view.stream_start, view.stream_size);
    if (r != 0) {
        *problem = ZSTD_isError(r) ? std::string("the stream is not zstd data: ") + ZSTD_getErrorName(r)
                                   : "the stream is too short for a zstd frame header";
        return false;
    }
    if (fh.windowSize > ((uint64_t)1 << WINDOW_LOG_LIMIT)) {
        *problem = "the stream's window of " + std::to_string(fh.windowSize) +
                   " bytes exceeds the decoder's limit of 128 MiB";
        return false;
    }
    ZSTD_DCtx* d = ZSTD_createDCtx();
    std::vector<uint8_t> out(ZSTD_DStreamOutSize());
    ZSTD_inBuffer in{view.stream_start, (size_t)view.stream_size, 0};
    size_t have = 0, used = 0;   // decoded bytes in out, of which taken
    bool ok = true;
    for (size_t i = 0; ok && i < entries.size(); i++) {
        const FileEntry& e = entries[i];
        uLong crc = crc32(0, Z_NULL, 0);
        uint64_t need = e.size;
        while (need > 0) {
            if (used == have) {
                ZSTD_outBuffer o{out.data(), out.size(), 0};
                size_t before = in.pos;
                r = ZSTD_decompressStream(d, &o, &in);
                if (ZSTD_isError(r)) {
                    *problem = "decoding failed in entry " + std::to_string(i + 1) + ": " +
                               ZSTD_getErrorName(r);
                    ok = false;
                    break;
                }
                if (o.pos == 0 && in.pos == before) {
                    *problem = "the stream ends before the data of entry " + std::to_string(i + 1) +
                               " is complete";
                    ok = false;
                    break;
                }
                have = o.pos;
                used = 0;
                continue;
            }
            size_t take = have - used;
            if (take > need) take = (size_t)need;
            crc = crc32(crc, out.data() + used, (uInt)take);
            used += take;
            need -= take;
        }
        if (!ok) break;
        uint32_t sum = crc == 0 ? 1 : (uint32_t)crc;
        if (e.checksum != 0 && e.checksum != sum) {
            char text[96];
            snprintf(text, sizeof text, " has checksum 0x%08x but its content gives 0x%08x",
                     e.checksum, sum);
            *problem = "entry " + std::to_string(i + 1) + " (" +
                       utf8_from_utf16(entry_name(e.name, e.name_units)) + ")" + text;
            ok = false;
        }
    }
    // What the frame holds beyond the entries is never read by the launcher.
    *extra_bytes = have - used;
    while (ok) {
        ZSTD_outBuffer o{out.data(), out.size(), 0};
        size_t before = in.pos;
        r = ZSTD_decompressStream(d, &o, &in);
        if (ZSTD_isError(r) || (o.pos == 0 && in.pos == before)) break;
        *extra_bytes += o.pos;
    }
    ZSTD_freeDCtx(d);
    return ok;
}

int verify_archive(const std::string& path) {
    LoadedArchive a;
    ArchiveView view;
    std::string error;
    if (!open_loaded(path, &a, &view, &error)) return report_error(error);
    std::vector<FileEntry> entries;
    std::string problem;
    uint64_t extra = 0;
    if (!walk_file_table(view, &entries, &problem) || !check_entries(entries, &problem) ||
        !check_stream(view, entries, &extra, &problem))
        return report_error(path + ": damaged archive: " + problem);
    uint64_t total = 0;
    for (const FileEntry& e : entries) total += e.size;
    printf("%s: ok, %zu entries, %" PRIu64 " bytes", path.c_str(), entries.size(), total);
    if (extra) printf(", %" PRIu64 " decoded bytes after the last entry (never read)", extra);
    printf("\n");
    return 0;
}
