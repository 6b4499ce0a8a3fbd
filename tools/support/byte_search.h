// Finding bytes in bytes: memmem is a GNU extension that mingw-w64's C
// runtime does not have.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// The first place of needle (n >= 1 bytes) in [start, start + size), or null.
inline const uint8_t* find_bytes(const uint8_t* start, size_t size, const void* needle, size_t n) {
    const uint8_t* first = (const uint8_t*)needle;
    const uint8_t* end = start + size;
    for (const uint8_t* at = start; (size_t)(end - at) >= n; at++) {
        at = (const uint8_t*)memchr(at, first[0], (size_t)(end - at) - n + 1);
        if (!at) return nullptr;
        if (memcmp(at, first, n) == 0) return at;
    }
    return nullptr;
}
