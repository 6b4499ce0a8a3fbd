// Little-endian reads and writes of the archive's and the image's integers,
// at any alignment, byte by byte. Pure: the packer and the launcher share it.
#pragma once

#include <stdint.h>

inline uint32_t read_u16le(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }

inline uint32_t read_u32le(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

inline uint64_t read_u64le(const uint8_t* p) { return (uint64_t)read_u32le(p) | (uint64_t)read_u32le(p + 4) << 32; }

inline void put_u16le(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

inline void put_u32le(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

inline void put_u64le(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; i++) p[i] = (uint8_t)(v >> (8 * i));
}
