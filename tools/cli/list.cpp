/*
 * Opens an archive, standing alone or embedded in a larger file, walks its file table and prints
 * the entries with byte totals. Text and JSON are fed from the same walk and the same sums. A
 * table that breaks off is still listed as far as the walk got, then reported as damage through
 * the exit code.
 */
#include "tools/cli/list.h"

#include <inttypes.h>
#include <stdio.h>

#include <vector>

#include "tools/archive/reader.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/json_text.h"
#include "tools/cli/option_table.h"
#include "tools/cli/usage.h"
#include "tools/support/utf.h"

static std::string entries_json(const std::vector<FileEntry>& entries) {
    std::string text;
    for (const FileEntry& e : entries) {
        JsonObject o;
        o.add_number("flags", e.flags);
        o.add_number("checksum", e.checksum);
        o.add_number("size", e.size);
        o.add_string("name", utf8_from_utf16(entry_name(e.name, e.name_units)));
        // The member is left out when an entry has no second string, so a consumer must test for
        // it.
        if (e.extra) o.add_string("second_string", utf8_from_utf16(entry_name(e.extra, e.extra_units)));
        text += (text.empty() ? "" : ", ") + o.close();
    }
    return "[" + text + "]";
}

int list_archive(const std::string& path, bool json) {
    LoadedArchive a;
    ArchiveView view;
    std::string error;
    // On failure this function has printed nothing to standard output yet, so --json yields no
    // partial object.
    if (!open_archive_file(path, &a, &view, &error)) {
        print_error(error);
        return EXIT_FAILED;
    }
    std::vector<FileEntry> entries;
    std::string problem;
    bool complete = walk_file_table(view, &entries, &problem);
    uint64_t total = 0;
    for (const FileEntry& e : entries) total += e.size;
    uint64_t table_size = (uint64_t)(view.table_end - view.table_start);
    // What is left after header, table and stream: if header and table take 100 bytes and the
    // stream 880, an archive of 1000 has a tail of 20. The values are unsigned, so the three must
    // fit in a.size or the result wraps.
    uint64_t tail = a.size - ARCHIVE_HEADER_BYTES - table_size - view.stream_size;
    if (json) {
        JsonObject embedded, o;
        embedded.add_number("offset", a.offset);
        embedded.add_number("bytes", a.size);
        o.add_string("file", path);
        // An archive that is a file of its own has no place inside another to tell, so the member
        // becomes null.
        o.add("embedded", a.embedded ? embedded.close() : "null");
        o.add("entries", entries_json(entries));
        o.add_number("total_bytes", total);
        o.add_number("table_bytes", table_size);
        o.add_number("stream_bytes", view.stream_size);
        o.add_number("tail_bytes", tail);
        o.add_number("archive_bytes", a.size);
        o.add_bool("complete", complete);
        if (!complete) o.add_string("problem", problem);
        printf("%s\n", o.close().c_str());
    } else {
        if (a.embedded)
            printf("embedded archive at file offset %" PRIu64 ", %" PRIu64 " bytes\n", a.offset, a.size);
        printf("%5s  %-10s  %12s  %s\n", "flags", "checksum", "size", "name");
        for (const FileEntry& e : entries) {
            std::string name = utf8_from_utf16(entry_name(e.name, e.name_units));
            if (e.extra) name += "  (second string: " + utf8_from_utf16(entry_name(e.extra, e.extra_units)) + ")";
            printf("%5u  0x%08x  %12" PRIu64 "  %s\n", e.flags, e.checksum, e.size, name.c_str());
        }
        printf("%zu entries, %" PRIu64 " bytes; table %" PRIu64 " bytes, stream %" PRIu64
               " bytes, tail %" PRIu64 " bytes, archive %" PRIu64 " bytes\n",
               entries.size(), total, table_size, view.stream_size, tail, a.size);
    }
    // Judged after printing, in both formats, so the entries that were read are shown even when
    // the run fails.
    if (!complete) {
        print_error(path + ": damaged archive: " + problem);
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

int run_list_command(const std::vector<std::string>& args) {
    ParsedOptions p;
    if (!read_file_command(args, COMMAND_LIST, "list", &p)) return EXIT_USAGE;
    return list_archive(p.positional[0], has_option(p, "--json"));
}
