/*
 * Puts an entry's checksum into a file's last-write time. The path form opens the file for
 * attribute access alone and passes that handle to the handle form, which builds the time.
 */
#include "payload/stamp.h"

#include <windows.h>

void stamp_open_file(void* file, uint32_t checksum)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    uint64_t t = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // Checksum 12345678 leaves a remainder of 2345678, so the time ends in .2345678 seconds.
    uint64_t stamp = checksum_stamp(t, checksum);
    FILETIME last_write;
    last_write.dwLowDateTime = static_cast<DWORD>(stamp);
    last_write.dwHighDateTime = static_cast<DWORD>(stamp >> 32);
    SetFileTime(file, nullptr, nullptr, &last_write);
}

void stamp_file(const wchar_t* path, uint32_t checksum)
{
    HANDLE file = CreateFileW(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    stamp_open_file(file, checksum);
    CloseHandle(file);
}
