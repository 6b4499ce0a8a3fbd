#include "payload/folder_listing.h"

#include <windows.h>

static WIN32_FIND_DATAW found;

// FindExInfoBasic leaves out the short name, which the file system would
// otherwise make up for each entry; the large fetch asks for the folder in
// few big reads. Both are Windows 7 and later: an older system refuses the
// call, and the caller then queries file by file.
bool open_folder_listing(FolderListing* listing, const wchar_t* pattern)
{
    HANDLE search = FindFirstFileExW(pattern, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    listing->search = search == INVALID_HANDLE_VALUE ? nullptr : search;
    listing->first_pending = listing->search != nullptr;
    return listing->search != nullptr;
}

bool next_listed_file(FolderListing* listing, ListedFile* file)
{
    if (listing->search == nullptr) return false;
    if (!listing->first_pending && !FindNextFileW(listing->search, &found)) return false;
    listing->first_pending = false;
    uint32_t units = 0;
    while (units < MAX_PATH && found.cFileName[units] != 0) ++units;
    file->name = found.cFileName;
    file->name_units = units;
    file->attributes = found.dwFileAttributes;
    file->size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    file->last_write = (static_cast<uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32)
                       | found.ftLastWriteTime.dwLowDateTime;
    return true;
}

void close_folder_listing(FolderListing* listing)
{
    if (listing->search != nullptr) FindClose(listing->search);
    listing->search = nullptr;
}
