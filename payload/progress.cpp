#include "payload/progress.h"

#include <windows.h>

#include "paths/target_path.h"
#include "payload/stamp.h"

static uint64_t g_total;
static uint64_t g_done;
static wchar_t probe_path[PATH_CHARS];

// The cache check's own evidence that a file needs no work.
static bool shows_current(const FileEntry* entry)
{
    if (entry->checksum == 0 || !make_target_path(entry->name, entry->name_units * 2, probe_path)) return false;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(probe_path, GetFileExInfoStandard, &data)) return false;
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const uint64_t last_write = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32)
                                | data.ftLastWriteTime.dwLowDateTime;
    return size == entry->size && carries_checksum_stamp(last_write, entry->checksum);
}

void progress_begin(const ArchiveView* view)
{
    const bool fresh = GetFileAttributesW(target_directory) == INVALID_FILE_ATTRIBUTES;
    uint64_t total = 0;
    TableWalk walk = walk_table(view);
    FileEntry entry;
    while (next_entry(&walk, &entry))
        if (fresh || !shows_current(&entry)) total += entry.size;
    __atomic_store_n(&g_done, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&g_total, total, __ATOMIC_RELEASE);
}

// One writer: a load and a store, no locked add.
void progress_advance(uint64_t bytes)
{
    __atomic_store_n(&g_done, __atomic_load_n(&g_done, __ATOMIC_RELAXED) + bytes, __ATOMIC_RELAXED);
}

uint64_t progress_total() { return __atomic_load_n(&g_total, __ATOMIC_ACQUIRE); }
uint64_t progress_done() { return __atomic_load_n(&g_done, __ATOMIC_RELAXED); }
