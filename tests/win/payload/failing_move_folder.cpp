// Stands in for the launcher's move_folder: the test chooses how the move of
// the staging folder ends.
#include <windows.h>

#include <string>

#include "failing_move_folder.h"
#include "payload/move_folder.h"

FolderMove folder_move = FolderMove::REAL;

bool move_folder(const wchar_t* from, const wchar_t* to)
{
    switch (folder_move) {
    case FolderMove::REAL:
        return MoveFileExW(from, to, 0) != 0;
    case FolderMove::ANOTHER_WON:
        // Another launcher's tree took the place first: here one file of its own.
        CreateDirectoryW(to, nullptr);
        CloseHandle(CreateFileW((std::wstring(to) + L"\\theirs").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                0, nullptr));
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    case FolderMove::REFUSED:
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return false;
}
