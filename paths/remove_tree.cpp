// Every entry is opened without following a link and deleted through that
// handle, and only when the handle is the entry itself. Wine shows a Unix
// symbolic link to a file as the plain file behind it, and deleting it, by
// name or through a handle, deletes the file behind it; a Unix link to a
// folder shows the reparse attribute, but RemoveDirectoryW on one to an
// empty folder removes that folder too. (Windows gives links the reparse
// attribute and deletes the link.) The handle's final path then names what
// is behind the link, not the entry, which tells the two apart. The walk
// runs over the tree's own final path, so the two compare like for like.
// Wine gives no final path longer than MAX_PATH (ERROR_MORE_DATA), so under
// Wine an entry deeper than that cannot be shown to be itself and stays.
//
// One walk, depth first with a listing open per level rather than
// recursion, so a deep tree cannot exhaust the stack. Removing only what is
// unused walks twice: first it opens every file for deletion with no
// sharing, which fails for a file that any process holds open or runs from
// (an image mapped for execution refuses write access); only when all pass
// does the second walk delete.
#include "paths/remove_tree.h"

#include <windows.h>

#include "format/path_chars.h"
#include "paths/append.h"
#include "paths/dot_entry.h"

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Final paths carry the \\?\ prefix and every folder's long name, so they
// get the room of the longest path the system takes.
constexpr size_t TREE_PATH_CHARS = 32768;
// Deeper than any tree of PATH_CHARS paths: each level takes two units.
constexpr size_t TREE_DEPTH_MAX = PATH_CHARS / 2;

enum WalkAction { FIND_FILE_IN_USE, DELETE_ENTRIES };

wchar_t tree_path[TREE_PATH_CHARS];
wchar_t final_path[TREE_PATH_CHARS];
// The open listing of each folder from the walk's root down.
HANDLE listings[TREE_DEPTH_MAX];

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
    const DWORD length = GetFinalPathNameByHandleW(entry, final_path, TREE_PATH_CHARS, FILE_NAME_NORMALIZED);
    return length < TREE_PATH_CHARS ? length : 0;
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

void cut_last_name(WideBuffer* b)
{
    size_t cut = b->length;
    while (cut > 0 && b->units[cut - 1] != L'\\') --cut;
    if (cut > 0) truncate_to(b, cut - 1);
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

bool mark_for_deletion(HANDLE entry)
{
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Deletes the entry at path through a handle of its own, and only when the
// handle is the entry itself: a file, a link (not what it points to) or an
// emptied folder. The system refuses to delete a read-only entry; it loses
// that attribute first, through the same handle.
void delete_entry(const wchar_t* path)
{
    HANDLE entry = open_entry(path, DELETE | FILE_WRITE_ATTRIBUTES, SHARE_ALL);
    if (entry == INVALID_HANDLE_VALUE) return;
    if (is_entry_itself(entry, path) && !mark_for_deletion(entry) && GetLastError() == ERROR_ACCESS_DENIED) {
        FILE_BASIC_INFO basic = {};
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic)) mark_for_deletion(entry);
    }
    CloseHandle(entry);
}

// The walk over the tree whose root, a folder that is itself, is in b: a
// folder is entered only when it is itself, never through a link. Deleting,
// it deletes each entry (a folder once it is walked) and goes on past what
// cannot go. Finding, it stops at the first file in use (a folder it cannot
// list or a name that does not fit counts as one; links do not) and answers
// true. b is left as it was.
bool walk_tree(WideBuffer* b, WalkAction action)
{
    const bool finding = action == FIND_FILE_IN_USE;
    const size_t root = b->length;
    WIN32_FIND_DATAW found;
    size_t depth = 0;
    listings[0] = open_listing(b, &found);
    if (listings[0] == INVALID_HANDLE_VALUE) return finding;
    bool in_use = false;
    bool more = true;
    for (;;) {
        if (!more) {
            // The folder in b is walked.
            FindClose(listings[depth]);
            if (depth == 0) return false;
            if (!finding) delete_entry(b->units);
            cut_last_name(b);
            more = FindNextFileW(listings[--depth], &found) != 0;
            continue;
        }
        if (is_dot_name(found.cFileName)) {
            more = FindNextFileW(listings[depth], &found) != 0;
            continue;
        }
        const size_t length = b->length;
        const DWORD attributes = found.dwFileAttributes;
        if (!append_entry_name(b, found.cFileName)) {
            in_use = finding;
        } else if (is_folder(attributes) && !is_link(attributes) && folder_is_itself(b->units)) {
            HANDLE listing = depth + 1 < TREE_DEPTH_MAX ? open_listing(b, &found) : INVALID_HANDLE_VALUE;
            if (listing != INVALID_HANDLE_VALUE) {
                listings[++depth] = listing;
                continue;
            }
            if (finding) in_use = true;
            else delete_entry(b->units);
        } else if (finding) {
            in_use = !is_link(attributes) && !is_folder(attributes) && file_in_use(b->units);
        } else {
            delete_entry(b->units);
        }
        truncate_to(b, length);
        if (in_use) {
            for (size_t level = 0; level <= depth; ++level) FindClose(listings[level]);
            truncate_to(b, root);
            return true;
        }
        more = FindNextFileW(listings[depth], &found) != 0;
    }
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

bool remove_tree(const wchar_t* path, TreeRemoval how)
{
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !is_folder(attributes)) return false;
    WideBuffer b = wide_buffer(tree_path, TREE_PATH_CHARS);
    if (is_link(attributes)) {
        // A link itself: its expected final path is its parent's and its name.
        if (!take_entry_final_path(path, &b)) return false;
    } else {
        if (!take_final_path(path, &b)) return false;
        if (how == REMOVE_ONLY_IF_UNUSED && walk_tree(&b, FIND_FILE_IN_USE)) return false;
        walk_tree(&b, DELETE_ENTRIES);
    }
    delete_entry(tree_path);
    return GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES;
}

bool folder_in_use(const wchar_t* path)
{
    WideBuffer b = wide_buffer(tree_path, TREE_PATH_CHARS);
    return !take_final_path(path, &b) || walk_tree(&b, FIND_FILE_IN_USE);
}

void delete_file_itself(const wchar_t* path)
{
    WideBuffer b = wide_buffer(tree_path, TREE_PATH_CHARS);
    if (take_entry_final_path(path, &b)) delete_entry(tree_path);
}
