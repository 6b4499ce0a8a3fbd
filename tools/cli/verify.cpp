#include "tools/cli/verify.h"

#include <inttypes.h>
#include <stdio.h>

#include <map>
#include <vector>

#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "format/checksum_rule.h"
#include "tools/archive/names.h"
#include "tools/archive/reader.h"
#include "tools/archive/short_names.h"
#include "tools/archive/writer.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/usage.h"
#include "tools/support/utf.h"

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
        if (!check_archive_name(name, &reason) || !check_root_name(name, &reason)) {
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
    std::vector<std::u16string> names;
    for (const FileEntry& e : entries) names.push_back(entry_name(e.name, e.name_units));
    ShortNameClash c;
    if (find_short_name_clash(names, &c)) {
        *problem = "entry " + std::to_string(c.alias_name + 1) + " (" + utf8_from_utf16(names[c.alias_name]) +
                   ") can be the short (8.3) name of " + utf8_from_utf16(names[c.long_name].substr(0, c.long_units)) +
                   " (entry " + std::to_string(c.long_name + 1) + ") on Windows";
        return false;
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
        uint32_t sum = checksum_from_crc((uint32_t)crc);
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

bool check_archive_file(const std::string& path, ArchiveFacts* facts, std::string* error) {
    LoadedArchive a;
    ArchiveView view;
    if (!open_archive_file(path, &a, &view, error)) return false;
    std::vector<FileEntry> entries;
    std::string problem;
    facts->extra_bytes = 0;
    if (!walk_file_table(view, &entries, &problem) || !check_entries(entries, &problem) ||
        !check_stream(view, entries, &facts->extra_bytes, &problem)) {
        *error = path + ": damaged archive: " + problem;
        return false;
    }
    facts->entries = entries.size();
    facts->total_bytes = 0;
    for (const FileEntry& e : entries) facts->total_bytes += e.size;
    return true;
}

int verify_archive(const std::string& path) {
    ArchiveFacts facts;
    std::string error;
    if (!check_archive_file(path, &facts, &error)) {
        print_error(error);
        return EXIT_FAILED;
    }
    printf("%s: ok, %zu entries, %" PRIu64 " bytes", path.c_str(), facts.entries, facts.total_bytes);
    if (facts.extra_bytes)
        printf(", %" PRIu64 " decoded bytes after the last entry (never read)", facts.extra_bytes);
    printf("\n");
    return EXIT_OK;
}
