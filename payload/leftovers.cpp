#include "payload/leftovers.h"

#include <windows.h>

#include "paths/append.h"
#include "paths/target_path.h"
#include "payload/remove_tree.h"
#include "payload/temporary_name.h"

static wchar_t leftover_path[PATH_CHARS];

// One search per path: its name and ".tmp" and anything. The search also
// matches short (8.3) names, so each result's own name is tested exactly.
// A linked folder is never entered, and never removed.
static void remove_leftovers_of(const wchar_t* path, bool folders)
{
    size_t leaf = 0;
    for (size_t i = 0; path[i] != 0; ++i)
        if (path[i] == L'\\') leaf = i + 1;
    WideBuffer b = wide_buffer(leftover_path, PATH_CHARS);
    if (!try_append_text(&b, path) || !try_append_text(&b, L".tmp*")) return;
    const wchar_t* leaf_name = path + leaf;
    const size_t leaf_units = wide_length(leaf_name);
    const uint32_t own = GetCurrentProcessId();

    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(leftover_path, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        uint32_t pid = 0;
        if (!is_temporary_name_of(found.cFileName, leaf_name, leaf_units, &pid) || pid == own) continue;
        const bool directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool linked = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (folders ? !directory || linked : directory) continue;
        const uint64_t made = file_time_value(found.ftCreationTime.dwLowDateTime, found.ftCreationTime.dwHighDateTime);
        if (!left_by_ended_process(pid, made)) continue;
        truncate_to(&b, leaf);
        if (!try_append_text(&b, found.cFileName)) continue;
        if (folders) {
            remove_tree(leftover_path);
        } else {
            DeleteFileW(leftover_path);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

void remove_leftover_files_of(const wchar_t* path)
{
    remove_leftovers_of(path, false);
}

void remove_stale_staging_folders()
{
    remove_leftovers_of(target_directory, true);
}
