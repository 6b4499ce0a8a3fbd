#include "payload/cache_check.h"

#include <windows.h>

#include "paths/append.h"
#include "paths/target_path.h"
#include "payload/stamp.h"

// Directories and reparse points (symbolic links among them) never count as
// a current file.
constexpr DWORD NOT_A_PLAIN_FILE = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

static wchar_t check_path[PATH_CHARS];

// One attribute query per file and nothing else: no file is opened and no
// content read, since this runs on every start. Anything irregular answers
// false and leaves the judgement to the extraction.
bool cache_is_current(const ArchiveView* view)
{
    if (view->table_start == view->table_end) return false;
    TableWalk walk = walk_table(view);
    FileEntry entry;
    while (next_entry(&walk, &entry)) {
        if (!make_target_path(entry.name, entry.name_units * 2, check_path)) return false;
        if (entry.checksum == 0) return false;
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(check_path, GetFileExInfoStandard, &data)) return false;
        if (data.dwFileAttributes & NOT_A_PLAIN_FILE) return false;
        uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        if (size != entry.size) return false;
        uint64_t last_write = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32)
                              | data.ftLastWriteTime.dwLowDateTime;
        if (!carries_checksum_stamp(last_write, entry.checksum)) return false;
    }
    return walk_complete(&walk);
}
