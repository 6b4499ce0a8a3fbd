// The splash image as the launcher carries it: a bitmap resource (a DIB:
// BITMAPINFOHEADER and bottom-up rows of 24-bit BGR, each padded to 4
// bytes), which the packer makes of a PNG or BMP and the launcher draws as
// it is. Both check it by these rules. Pure.
#pragma once

#include <stdint.h>

#include "format/little_endian.h"

constexpr uint16_t SPLASH_RESOURCE_TYPE = 2;   // RT_BITMAP
constexpr uint16_t SPLASH_RESOURCE_ID = 1;
constexpr uint32_t SPLASH_HEADER_BYTES = 40;   // BITMAPINFOHEADER
constexpr uint32_t SPLASH_BITS_PER_PIXEL = 24;
constexpr uint32_t SPLASH_SIDE_LIMIT = 2048;   // pixels, either side

inline uint32_t splash_row_bytes(uint32_t width) { return (width * 3 + 3) & ~3u; }

// The image's size when the bytes hold a splash by the rules above.
inline bool read_splash_size(const uint8_t* bytes, uint64_t size, uint32_t* width, uint32_t* height)
{
    if (size < SPLASH_HEADER_BYTES || read_u32le(bytes) != SPLASH_HEADER_BYTES) return false;
    const uint32_t w = read_u32le(bytes + 4), h = read_u32le(bytes + 8);
    if (w == 0 || h == 0 || w > SPLASH_SIDE_LIMIT || h > SPLASH_SIDE_LIMIT) return false;
    if (read_u16le(bytes + 12) != 1 || read_u16le(bytes + 14) != SPLASH_BITS_PER_PIXEL || read_u32le(bytes + 16) != 0)
        return false;
    if (size - SPLASH_HEADER_BYTES < uint64_t(splash_row_bytes(w)) * h) return false;
    *width = w;
    *height = h;
    return true;
}
