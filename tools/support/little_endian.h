// Little-endian writes of the archive's and the image's integers, at any
// alignment. The reads are payload/archive.h's, which the launcher shares.
#pragma once

#include <stdint.h>

#include <vector>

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

inline void append_u16le(std::vector<uint8_t>* b, uint16_t v) {
    b->push_back((uint8_t)v);
    b->push_back((uint8_t)(v >> 8));
}

inline void append_u32le(std::vector<uint8_t>* b, uint32_t v) {
    append_u16le(b, (uint16_t)v);
    append_u16le(b, (uint16_t)(v >> 16));
}
