#include "launcher/retire_folder.h"

#include <windows.h>

#include "paths/append.h"
#include "paths/path_chars.h"
#include "paths/remove_unused_folder.h"
#include "payload/temporary_name.h"

static wchar_t moved_path[PATH_CHARS];

RetireResult retire_folder(const wchar_t* path)
{
    WideBuffer moved = wide_buffer(moved_path, PATH_CHARS);
    if (!try_append_text(&moved, path) || moved.length + TEMP_SUFFIX_CHARS >= PATH_CHARS) return NOT_MOVED;
    append_temporary_suffix(&moved);
    // Windows refuses the rename of a folder in use; Wine does not, so a
    // running version is looked for first as well.
    if (folder_in_use(path)) return IN_USE;
    if (!MoveFileExW(path, moved_path, 0)) {
        const DWORD error = GetLastError();
        return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? IN_USE : NOT_MOVED;
    }
    if (remove_unused_folder(moved_path)) return RETIRED;
    MoveFileExW(moved_path, path, 0);
    return IN_USE;
}
