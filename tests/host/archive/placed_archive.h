// Archives written by the tests' one writer, placed where the sanitizers see
// a misaligned or out-of-bounds read.
#pragma once

#include <stdint.h>

#include <memory>

#include "tests/archive_bytes.h"

// A copy of an archive on the heap at an odd address and with nothing after
// it, so misaligned or out-of-bounds reads show under the sanitizers.
struct PlacedArchive {
    std::unique_ptr<uint8_t[]> storage;
    const uint8_t* data;
    uint64_t size;
};
void place_archive(const Bytes& archive, PlacedArchive* placed);
