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
#include "paths/remove_unused_folder.h"

#include <windows.h>

#include "paths/append.h"
#include "paths/dot_entry.h"
#include "format/path_chars.h"

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

wchar_t tree_path[PATH_CHARS];
wchar_t final_path[PATH_CHARS];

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

// Deletes the entry at path through a handle of its own, and only when the
// handle is the entry itself: a file, a link (not what it points to) or an
// emptied folder. Wine's RemoveDirectoryW on a Unix link to an empty folder
// removes the folder it points to, so a link is never removed by name.
void delete_entry(const wchar_t* path)
{
    HANDLE entry = open_entry(path, DELETE, SHARE_ALL);
    if (entry == INVALID_HANDLE_VALUE) return;
    if (is_entry_itself(entry, path)) {
        FILE_DISPOSITION_INFO disposition = {TRUE};
        SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition);
    }
    CloseHandle(entry);
}

// Deletes what the folder in b holds; the folder itself stays for the caller.
void delete_contents(WideBuffer* b)
{
    WIN32_FIND_DATAW found;
    HANDLE listing = open_listing(b, &found);
    if (listing == INVALID_HANDLE_VALUE) return;
    const size_t length = b->length;
    do {
        if (!is_dot_name(found.cFileName) && append_entry_name(b, found.cFileName)) {
            const DWORD attributes = found.dwFileAttributes;
            if (is_folder(attributes) && !is_link(attributes) && folder_is_itself(b->units))
                delete_contents(b);
            delete_entry(b->units);
        }
        truncate_to(b, length);
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
}

// The final path of what path names, without following a link at its end,
// into b; false when the system gives none that fits.
bool take_final_path(const wchar_t* path, WideBuffer* b)
{
    HANDLE entry = open_entry(path, 0, SHARE_ALL);
    if (entry == INVALID_HANDLE_VALUE) return false;
    const DWORD length = final_path_of(entry);
    CloseHandle(entry);
    if (length == 0) return false;
    append_units(b, final_path, length);
    return true;
}

// The final path an entry itself has, not following a link at its end: its
// parent's final path and its name, into b.
bool take_entry_final_path(const wchar_t* path, WideBuffer* b)
{
    size_t cut = wide_length(path);
    while (cut > 0 && path[cut - 1] != L'\\') --cut;
    if (cut == 0) return false;
    wchar_t parent[PATH_CHARS];
    WideBuffer p = wide_buffer(parent, PATH_CHARS);
    for (size_t i = 0; i + 1 < cut; ++i)
        if (!try_append_unit(&p, path[i])) return false;
    return take_final_path(parent, b) && append_entry_name(b, path + cut);
}

}  // namespace

bool remove_unused_folder(const wchar_t* path)
{
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !is_folder(attributes)) return false;
    WideBuffer b = wide_buffer(tree_path, PATH_CHARS);
    if (!is_link(attributes)) {
        if (!take_final_path(path, &b) || tree_in_use(&b)) return false;
        delete_contents(&b);
        delete_entry(tree_path);
        return GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES;
    }
    // A link itself: its expected final path is its parent's and its name.
    if (!take_entry_final_path(path, &b)) return false;
    delete_entry(tree_path);
    return GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES;
}

bool folder_in_use(const wchar_t* path)
{
    WideBuffer b = wide_buffer(tree_path, PATH_CHARS);
    return !take_final_path(path, &b) || tree_in_use(&b);
}

void delete_file_itself(const wchar_t* path)
{
    WideBuffer b = wide_buffer(tree_path, PATH_CHARS);
    if (take_entry_final_path(path, &b)) delete_entry(tree_path);
}
