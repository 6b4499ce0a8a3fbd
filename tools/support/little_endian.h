// Little-endian appends to a byte vector, for the packer; the reads and
// writes in place are format/little_endian.h's, which the launcher shares.
#pragma once

#include <stdint.h>

#include "format/little_endian.h"

#include <vector>

inline void append_u16le(std::vector<uint8_t>* b, uint16_t v) {
    b->push_back((uint8_t)v);
    b->push_back((uint8_t)(v >> 8));
}

inline void append_u32le(std::vector<uint8_t>* b, uint32_t v) {
    append_u16le(b, (uint16_t)v);
    append_u16le(b, (uint16_t)(v >> 16));
}
