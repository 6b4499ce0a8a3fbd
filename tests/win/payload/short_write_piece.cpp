// Stands in for the launcher's write_piece: the last piece of every file
// lands one byte short while the system reports success, as a write to a
// full volume may.
#include <windows.h>

#include "payload/write_piece.h"

bool write_piece(void* file, const uint8_t* data, uint32_t n, uint32_t* written)
{
    DWORD count = 0;
    BOOL ok = WriteFile(file, data, n < 32768 ? n - 1 : n, &count, nullptr);
    *written = count;
    SetLastError(ERROR_SUCCESS);
    return ok != 0;
}
