#include "tools/cli/list.h"

#include <inttypes.h>
#include <stdio.h>

#include <vector>

#include "tools/archive/reader.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/usage.h"
#include "tools/support/utf.h"

int list_archive(const std::string& path) {
    LoadedArchive a;
    ArchiveView view;
    std::string error;
    if (!open_archive_file(path, &a, &view, &error)) {
        print_error(error);
        return EXIT_FAILED;
    }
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
    if (!complete) {
        print_error(path + ": damaged archive: " + problem);
        return EXIT_FAILED;
    }
    return EXIT_OK;
}
