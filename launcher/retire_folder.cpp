#include "launcher/retire_folder.h"

#include "launcher/folder_pin.h"

#include <windows.h>

#include "paths/append.h"
#include "format/path_chars.h"
#include "paths/remove_tree.h"
#include "payload/temporary_name.h"

static wchar_t moved_path[PATH_CHARS];

RetireResult retire_folder(const wchar_t* path)
{
    WideBuffer moved = wide_buffer(moved_path, PATH_CHARS);
    if (!try_append_text(&moved, path) || moved.length + TEMP_SUFFIX_CHARS >= PATH_CHARS) return NOT_MOVED;
    append_temporary_suffix(&moved);
    // A launcher of that folder holds its marker; a process it left holds
    // a file. Windows refuses the rename of a folder in use as well; Wine
    // renames it whatever is open in it, so the checks come first.
    if (!cache_folder_is_unpinned(path) || folder_in_use(path)) return IN_USE;
    if (!MoveFileExW(path, moved_path, 0)) {
        const DWORD error = GetLastError();
        return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? IN_USE : NOT_MOVED;
    }
    // A launcher that pinned the folder between the check and the rename
    // holds the moved marker; one that comes later finds no folder and
    // unpacks its own.
    if (!cache_folder_is_unpinned(moved_path) || folder_in_use(moved_path)) {
        MoveFileExW(moved_path, path, 0);
        return IN_USE;
    }
    // Twice: a scanner that opens a file as it goes makes one pass fail.
    if (remove_tree(moved_path, REMOVE_ONLY_IF_UNUSED) || remove_tree(moved_path, REMOVE_ONLY_IF_UNUSED)) return RETIRED;
    // Partly removed: it stays under the moved name, whose suffix names this
    // launcher, and a later start removes the rest.
    return IN_USE;
}
