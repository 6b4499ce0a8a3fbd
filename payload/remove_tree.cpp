#include "payload/remove_tree.h"

#include <windows.h>

#include "paths/append.h"
#include "paths/dot_entry.h"

// A loop over one buffer rather than recursion, so a deep tree cannot
// exhaust the stack: a folder's files go first, then its first subfolder is
// entered; once a folder is empty it goes and its parent is listed again.
//
// A linked folder is never removed, not even the link itself: Wine's
// RemoveDirectoryW on a Unix link to an empty folder removes the folder it
// points to (Windows removes the link), so the tree is left as it is.
bool remove_tree(wchar_t path[PATH_CHARS])
{
    WideBuffer b = wide_buffer_continue(path, PATH_CHARS);
    const size_t root = b.length;
    for (;;) {
        const size_t here = b.length;
        bool entered = false;
        if (!try_append_text(&b, L"\\*")) return false;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(path, &found);
        truncate_to(&b, here);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (is_dot_name(found.cFileName)) continue;
                const DWORD attributes = found.dwFileAttributes;
                if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                    FindClose(search);
                    return false;
                }
                if (!try_append_unit(&b, L'\\') || !try_append_text(&b, found.cFileName)) {
                    FindClose(search);
                    return false;
                }
                if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                    entered = true;
                    break;
                }
                if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
                if (!DeleteFileW(path)) {
                    FindClose(search);
                    return false;
                }
                truncate_to(&b, here);
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        if (entered) continue;
        if (!RemoveDirectoryW(path)) return false;
        if (b.length == root) return true;
        size_t cut = b.length;
        while (cut > root && path[cut - 1] != L'\\') --cut;
        truncate_to(&b, cut - 1);
    }
}
