// Both cache checks over one archive file and one target directory, for the
// end-to-end test that plants what only the Unix side can make (links, names
// that differ only in case, names Windows cannot spell):
//
//   cache_decisions.exe ARCHIVE TARGET_DIR
//
// prints "query=N listing=M", each the first entry not current
// (4294967295 when every file is current); exits with 2 when the archive
// cannot be read or framed.
#include "format/archive.h"
#include "paths/target_path.h"
#include "payload/cache_check.h"

#include <windows.h>

#include <stdio.h>
#include <wchar.h>

#include <vector>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) return 2;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return 2;
    std::vector<uint8_t> archive(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!ReadFile(file, archive.data(), DWORD(archive.size()), &got, nullptr) || got != archive.size()) return 2;
    CloseHandle(file);
    ArchiveView view;
    if (!check_archive_framing(archive.data(), archive.size(), &view)) return 2;
    if (wcslen(argv[2]) >= PATH_CHARS) return 2;
    wcscpy(target_directory, argv[2]);
    printf("query=%u listing=%u\n", first_stale_entry_by_query(&view), first_stale_entry(&view));
    return 0;
}
