#include "payload/leftovers.h"

#include <windows.h>

#include "paths/append.h"
#include "paths/dot_entry.h"
#include "paths/remove_tree.h"
#include "paths/target_path.h"

namespace {

// A writer on another machine gets this long without a change before its
// leftover counts as abandoned.
constexpr uint64_t FOREIGN_QUIET_TIME = 3600ull * 10000000ull;

wchar_t leftover_path[PATH_CHARS];

uint64_t later_of(uint64_t a, const FILETIME& t)
{
    const uint64_t b = file_time_value(t.dwLowDateTime, t.dwHighDateTime);
    return b > a ? b : a;
}

uint64_t changed_at(const WIN32_FIND_DATAW& found)
{
    return later_of(later_of(0, found.ftCreationTime), found.ftLastWriteTime);
}

// The latest creation or write time in the tree at b; a listing that cannot
// be read or a name that does not fit counts as a change now.
uint64_t newest_change_below(WideBuffer* b, uint64_t now)
{
    const size_t length = b->length;
    uint64_t newest = 0;
    WIN32_FIND_DATAW found;
    if (!try_append_text(b, L"\\*")) return now;
    HANDLE listing = FindFirstFileW(b->units, &found);
    truncate_to(b, length);
    if (listing == INVALID_HANDLE_VALUE) return now;
    do {
        if (is_dot_name(found.cFileName)) continue;
        newest = later_of(newest, found.ftCreationTime);
        newest = later_of(newest, found.ftLastWriteTime);
        const DWORD attributes = found.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            if (!try_append_unit(b, L'\\') || !try_append_text(b, found.cFileName)) newest = now;
            else {
                const uint64_t below = newest_change_below(b, now);
                if (below > newest) newest = below;
            }
            truncate_to(b, length);
        }
    } while (newest < now && FindNextFileW(listing, &found));
    FindClose(listing);
    return newest;
}

uint64_t time_now()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return file_time_value(now.dwLowDateTime, now.dwHighDateTime);
}

// One search per path: its name and ".tmp" and anything. The search also
// matches short (8.3) names, so each result's own name is tested exactly.
// A linked folder is never entered, and never removed.
void remove_leftovers_of(const wchar_t* path, bool folders)
{
    size_t leaf = 0;
    for (size_t i = 0; path[i] != 0; ++i)
        if (path[i] == L'\\') leaf = i + 1;
    WideBuffer b = wide_buffer(leftover_path, PATH_CHARS);
    if (!try_append_text(&b, path) || !try_append_text(&b, L".tmp*")) return;
    const wchar_t* leaf_name = path + leaf;
    const size_t leaf_units = wide_length(leaf_name);

    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(leftover_path, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        WriterTag writer;
        if (!is_temporary_name_of(found.cFileName, leaf_name, leaf_units, &writer)) continue;
        const bool directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool linked = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (folders ? !directory || linked : directory) continue;
        truncate_to(&b, leaf);
        if (!try_append_text(&b, found.cFileName)) continue;
        if (!leftover_is_abandoned(&writer, leftover_path, folders)) continue;
        if (folders) {
            remove_tree(leftover_path, REMOVE_WHAT_CAN_GO);
        } else {
            delete_file_itself(leftover_path);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

bool leftover_is_abandoned(const WriterTag* writer, wchar_t path[PATH_CHARS], bool folder)
{
    if (is_own_writer(writer)) return false;
    if (writer->machine == own_writer_tag().machine) return local_writer_has_ended(writer);
    const uint64_t now = time_now();
    WIN32_FIND_DATAW found;
    HANDLE entry = FindFirstFileW(path, &found);
    if (entry == INVALID_HANDLE_VALUE) return false;
    FindClose(entry);
    uint64_t newest = changed_at(found);
    if (folder) {
        WideBuffer b = wide_buffer_continue(path, PATH_CHARS);
        const uint64_t below = newest_change_below(&b, now);
        if (below > newest) newest = below;
    }
    return newest < now && now - newest > FOREIGN_QUIET_TIME;
}

void remove_leftover_files_of(const wchar_t* path)
{
    remove_leftovers_of(path, false);
}

void remove_stale_staging_folders()
{
    remove_leftovers_of(target_directory, true);
}
