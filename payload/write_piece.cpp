/*
 * Makes one WriteFile call without retrying; a short count can accompany success.
 */
#include "payload/write_piece.h"

#include <windows.h>

bool write_piece(void* file, const uint8_t* data, uint32_t n, uint32_t* written)
{
    DWORD count = 0;
    BOOL ok = WriteFile(file, data, n, &count, nullptr);
    *written = count;
    return ok != 0;
}
