#include "payload/move_folder.h"

#include <windows.h>

bool move_folder(const wchar_t* from, const wchar_t* to)
{
    return MoveFileExW(from, to, 0) != 0;
}
