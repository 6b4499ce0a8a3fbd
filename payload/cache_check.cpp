#include "payload/cache_check.h"

#include <windows.h>

#include "paths/append.h"
#include "paths/target_path.h"
#include "payload/folder_listing.h"
#include "payload/stamp.h"
#include "payload/table_folders.h"
#include "runtime/rt.h"

// Directories and reparse points (symbolic links among them) never count as
// a current file.
constexpr DWORD NOT_A_PLAIN_FILE = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

static wchar_t check_path[PATH_CHARS];

static bool shows_entry(uint32_t attributes, uint64_t size, uint64_t last_write, uint32_t checksum,
                        uint64_t entry_size)
{
    return (attributes & NOT_A_PLAIN_FILE) == 0 && size == entry_size && carries_checksum_stamp(last_write, checksum);
}

// One attribute query, no file opened and no content read.
static bool file_is_current(const wchar_t* path, uint32_t checksum, uint64_t entry_size)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return false;
    uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    uint64_t last_write = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32)
                          | data.ftLastWriteTime.dwLowDateTime;
    return shows_entry(data.dwFileAttributes, size, last_write, checksum, entry_size);
}

// What needs no file system: the target path and the checksum. Anything
// irregular answers not current and leaves the judgement to the extraction.
static bool entry_can_be_current(const FileEntry* entry)
{
    return make_target_path(entry->name, entry->name_units * 2, check_path) && entry->checksum != 0;
}

uint32_t first_stale_entry_by_query(const ArchiveView* view)
{
    if (view->table_start == view->table_end) return 0;
    TableWalk walk = walk_table(view);
    FileEntry entry;
    uint32_t index = 0;
    for (; next_entry(&walk, &entry); ++index)
        if (!entry_can_be_current(&entry) || !file_is_current(check_path, entry.checksum, entry.size)) return index;
    return walk_complete(&walk) ? ALL_CURRENT : index;
}

static uint32_t entries_in_walk(const ArchiveView* view)
{
    TableWalk walk = walk_table(view);
    FileEntry entry;
    uint32_t count = 0;
    while (next_entry(&walk, &entry)) ++count;
    return count;
}

// Groups the files that can be current by folder; the answer is where the
// walk found the first entry that cannot be (or its end).
static uint32_t group_table(const ArchiveView* view, TableFolders* t)
{
    TableWalk walk = walk_table(view);
    FileEntry entry;
    uint32_t index = 0;
    for (; next_entry(&walk, &entry); ++index) {
        if (!entry_can_be_current(&entry)) return index;
        add_table_file(t, &entry);
    }
    return walk_complete(&walk) ? ALL_CURRENT : index;
}

// The folder's path as the file's target path has it, then the pattern.
static bool listing_pattern_of(const TableFile* f)
{
    if (!make_target_path(f->name, f->name_units * 2, check_path)) return false;
    WideBuffer pattern = wide_buffer_continue(check_path, PATH_CHARS);
    truncate_to(&pattern, pattern.length - (f->name_units - f->leaf_start));
    return try_append_unit(&pattern, L'*');
}

// Marks the folder's files that the listing shows current under their exact
// names. A name the listing shows otherwise (another case, a short name, a
// form Wine gives a Unix name) is left to the query, which resolves names as
// the file system does.
static void list_folder(TableFolders* t, uint32_t folder)
{
    if (!listing_pattern_of(&t->files[t->folders[folder].first_file])) return;
    FolderListing listing;
    if (!open_folder_listing(&listing, check_path)) return;
    ListedFile listed;
    while (next_listed_file(&listing, &listed)) {
        uint32_t i = find_table_file(t, folder, listed.name, listed.name_units);
        if (i == NO_FILE) continue;
        TableFile* f = &t->files[i];
        f->listed_current = shows_entry(listed.attributes, listed.size, listed.last_write, f->checksum, f->size);
    }
    close_folder_listing(&listing);
}

static bool table_file_is_current(const TableFile* f)
{
    if (f->listed_current) return true;
    return make_target_path(f->name, f->name_units * 2, check_path) && file_is_current(check_path, f->checksum, f->size);
}

// Folders go by their lowest table index, and each folder's files in table
// order, so once a difference is found no folder starting after it is
// listed and no later file asked: the answer is the lowest index of all.
static uint32_t first_stale_file(TableFolders* t, uint32_t stale)
{
    for (uint32_t d = 0; d < t->folder_count && t->folders[d].first_file < stale; ++d) {
        if (t->folders[d].file_count >= LISTING_MIN_FILES) list_folder(t, d);
        for (uint32_t i = t->folders[d].first_file; i != NO_FILE && i < stale; i = t->files[i].next_in_folder)
            if (!table_file_is_current(&t->files[i])) stale = i;
    }
    return stale;
}

// A listing only ever answers "current": every file it does not show
// current under its exact name is asked once more by query, so a listing
// that cannot be had, or that sees a file otherwise, changes nothing but
// the cost.
uint32_t first_stale_entry(const ArchiveView* view)
{
    const uint32_t count = entries_in_walk(view);
    if (count == 0) return 0;
    const size_t bytes = table_folders_bytes(count);
    void* memory = bytes == 0 ? nullptr : rt_alloc(bytes);
    if (memory == nullptr) return first_stale_entry_by_query(view);
    TableFolders t;
    start_table_folders(&t, memory, count);
    const uint32_t stale = first_stale_file(&t, group_table(view, &t));
    rt_free(memory);
    return stale;
}
