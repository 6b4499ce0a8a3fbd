// The checksum that a file table entry stores for a content: its CRC-32, with
// 0 replaced by 1, because a stored 0 means "no checksum". The packer writes
// it and the launcher compares with it, so both take it from here. Pure.
#pragma once

#include <stdint.h>

constexpr uint32_t checksum_from_crc(uint32_t crc) { return crc == 0 ? 1 : crc; }
