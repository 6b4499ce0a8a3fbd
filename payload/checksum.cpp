#include "payload/checksum.h"

#include <windows.h>
#include <zlib.h>

#include "format/checksum_rule.h"
#include "payload/extract.h"

// The largest length one crc32 call takes.
constexpr uint64_t CRC_PIECE_MAX = 0xFFFFFFFFu;

// The CRC runs over a read-only view of the file: nothing is copied.
uint32_t checksum_of_open_file(void* file)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return 0;
    if (size.QuadPart == 0) return 1;
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping) return 0;
    const uint8_t* view = static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    if (!view) {
        CloseHandle(mapping);
        return 0;
    }
    uLong crc = 0;
    uint64_t left = static_cast<uint64_t>(size.QuadPart);
    const uint8_t* at = view;
    while (left > 0) {
        uint64_t piece = left < CRC_PIECE_MAX ? left : CRC_PIECE_MAX;
        crc = crc32(crc, at, static_cast<uInt>(piece));
        at += piece;
        left -= piece;
    }
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    // 0 means "no checksum" in the file table and failure here.
    return checksum_from_crc(static_cast<uint32_t>(crc));
}

uint32_t file_checksum(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    uint32_t result = checksum_of_open_file(file);
    CloseHandle(file);
    return result;
}
