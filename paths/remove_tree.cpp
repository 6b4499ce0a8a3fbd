// Two walks over the folder: the first opens every file for deletion with no
// sharing, which fails for a file that any process holds open or runs from
// (an image mapped for execution refuses write access); only when all pass
// does the second walk delete. So a version that is still running keeps all
// its files, not just the ones it happens to have open.
//
// Every entry is opened without following a link and deleted through that
// handle, and only when the handle is the entry itself: Wine shows a Unix
// symbolic link to a file as the plain file behind it, and deleting it by
// name deletes the file behind it (Windows gives the link the reparse
// attribute and deletes the link). The handle's final path then names the
// file behind the link, not the entry, which tells the two apart. The walk
// runs over the folder's own final path, so the two compare like for like.
#include "paths/remove_tree.h"

#include <windows.h>

#include "paths/append.h"
#include "paths/path_chars.h"

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

wchar_t tree_path[PATH_CHARS];
wchar_t final_path[PATH_CHARS];

bool is_dot_name(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

bool is_link(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool is_folder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

HANDLE open_entry(const wchar_t* path, DWORD access, DWORD share)
{
    return CreateFileW(path, access, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The final path of the handle into final_path; its length, 0 when the
// system gives none that fits.
DWORD final_path_of(HANDLE entry)
{
    const DWORD length = GetFinalPathNameByHandleW(entry, final_path, PATH_CHARS, FILE_NAME_NORMALIZED);
    return length < PATH_CHARS ? length : 0;
}

bool is_entry_itself(HANDLE entry, const wchar_t* path)
{
    return final_path_of(entry) != 0 &&
           CompareStringOrdinal(final_path, -1, path, -1, TRUE) == CSTR_EQUAL;
}

bool folder_is_itself(const wchar_t* path)
{
    HANDLE folder = open_entry(path, 0, SHARE_ALL);
    if (folder == INVALID_HANDLE_VALUE) return false;
    const bool itself = is_entry_itself(folder, path);
    CloseHandle(folder);
    return itself;
}

// Opens a listing of the folder in b; b is left as it was.
HANDLE open_listing(WideBuffer* b, WIN32_FIND_DATAW* found)
{
    const size_t length = b->length;
    HANDLE listing = INVALID_HANDLE_VALUE;
    if (try_append_unit(b, L'\\') && try_append_unit(b, L'*'))
        listing = FindFirstFileExW(b->units, FindExInfoBasic, found, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    truncate_to(b, length);
    return listing;
}

bool append_entry_name(WideBuffer* b, const wchar_t* name)
{
    if (!try_append_unit(b, L'\\')) return false;
    for (const wchar_t* p = name; *p != 0; ++p)
        if (!try_append_unit(b, *p)) return false;
    return true;
}

// A file that another process has open in any way, or runs from, cannot be
// opened with write access and no sharing.
bool file_in_use(const wchar_t* path)
{
    HANDLE file = open_entry(path, GENERIC_WRITE | DELETE, 0);
    if (file == INVALID_HANDLE_VALUE) return true;
    CloseHandle(file);
    return false;
}

// Any file below the folder in b that cannot be opened for deletion counts,
// and so does a listing that cannot be read or a name that does not fit.
// Links are not entered: they are removed as links.
bool tree_in_use(WideBuffer* b)
{
    WIN32_FIND_DATAW found;
    HANDLE listing = open_listing(b, &found);
    if (listing == INVALID_HANDLE_VALUE) return true;
    const size_t length = b->length;
    bool in_use = false;
    do {
        if (is_dot_name(found.cFileName)) continue;
        if (!append_entry_name(b, found.cFileName)) in_use = true;
        else if (is_link(found.dwFileAttributes)) in_use = false;
        else if (is_folder(found.dwFileAttributes)) in_use = folder_is_itself(b->units) && tree_in_use(b);
        else in_use = file_in_use(b->units);
        truncate_to(b, length);
    } while (!in_use && FindNextFileW(listing, &found));
    FindClose(listing);
    return in_use;
}

void delete_file(const wchar_t* path)
{
    HANDLE file = open_entry(path, DELETE, SHARE_ALL);
    if (file == INVALID_HANDLE_VALUE) return;
    if (is_entry_itself(file, path)) {
        FILE_DISPOSITION_INFO disposition = {TRUE};
        SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
    }
    CloseHandle(file);
}

// Deletes what the folder in b holds; the folder itself stays for the caller.
// RemoveDirectoryW on a directory link removes the link and leaves its
// target alone, whatever the target holds.
void delete_contents(WideBuffer* b)
{
    WIN32_FIND_DATAW found;
    HANDLE listing = open_listing(b, &found);
    if (listing == INVALID_HANDLE_VALUE) return;
    const size_t length = b->length;
    do {
        if (!is_dot_name(found.cFileName) && append_entry_name(b, found.cFileName)) {
            const DWORD attributes = found.dwFileAttributes;
            if (!is_folder(attributes)) {
                delete_file(b->units);
            } else if (is_link(attributes)) {
                RemoveDirectoryW(b->units);
            } else if (folder_is_itself(b->units)) {
                delete_contents(b);
                RemoveDirectoryW(b->units);
            }
        }
        truncate_to(b, length);
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
}

}  // namespace

void remove_tree(const wchar_t* path)
{
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !is_folder(attributes)) return;
    if (is_link(attributes)) {
        RemoveDirectoryW(path);
        return;
    }
    HANDLE folder = open_entry(path, 0, SHARE_ALL);
    if (folder == INVALID_HANDLE_VALUE) return;
    const DWORD length = final_path_of(folder);
    CloseHandle(folder);
    if (length == 0) return;
    WideBuffer b = wide_buffer(tree_path, PATH_CHARS);
    append_units(&b, final_path, length);
    if (tree_in_use(&b)) return;
    delete_contents(&b);
    RemoveDirectoryW(tree_path);
}
