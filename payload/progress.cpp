#include "payload/progress.h"

#include <windows.h>

#include "paths/target_path.h"
#include "payload/stamp.h"

// Written by the unpacking thread.
static const ArchiveView* g_view;
static int g_repair;
static uint64_t g_done;
// Written by whoever knows the total: the unpacking thread for a new
// folder, the window's thread for a repair.
static uint64_t g_total;
static uint64_t g_done_before;   // g_done when the repair's count began
static wchar_t probe_path[PATH_CHARS];   // the window's thread's own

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

static uint64_t bytes_of(const ArchiveView* view, bool only_not_current)
{
    uint64_t total = 0;
    TableWalk walk = walk_table(view);
    FileEntry entry;
    while (next_entry(&walk, &entry))
        if (!only_not_current || !shows_current(&entry)) total += entry.size;
    return total;
}

void progress_begin(const ArchiveView* view)
{
    const bool repair = GetFileAttributesW(target_directory) != INVALID_FILE_ATTRIBUTES;
    __atomic_store_n(&g_done, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&g_done_before, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&g_total, repair ? 0 : bytes_of(view, false), __ATOMIC_RELAXED);
    __atomic_store_n(&g_repair, repair ? 1 : 0, __ATOMIC_RELAXED);
    __atomic_store_n(&g_view, view, __ATOMIC_RELEASE);
}

// One writer: a load and a store, no locked add.
void progress_advance(uint64_t bytes)
{
    __atomic_store_n(&g_done, __atomic_load_n(&g_done, __ATOMIC_RELAXED) + bytes, __ATOMIC_RELAXED);
}

void progress_count_repair()
{
    const ArchiveView* view = __atomic_load_n(&g_view, __ATOMIC_ACQUIRE);
    if (view == nullptr || !__atomic_load_n(&g_repair, __ATOMIC_RELAXED)) return;
    const uint64_t before = __atomic_load_n(&g_done, __ATOMIC_RELAXED);
    const uint64_t total = bytes_of(view, true);
    __atomic_store_n(&g_done_before, before, __ATOMIC_RELAXED);
    __atomic_store_n(&g_total, total, __ATOMIC_RELEASE);
}

void progress_now(uint64_t* done, uint64_t* total)
{
    *total = __atomic_load_n(&g_total, __ATOMIC_ACQUIRE);
    const uint64_t now = __atomic_load_n(&g_done, __ATOMIC_RELAXED);
    const uint64_t before = __atomic_load_n(&g_done_before, __ATOMIC_RELAXED);
    *done = now > before ? now - before : 0;
    if (*done > *total) *done = *total;
}
