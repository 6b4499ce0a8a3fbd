// Builds archives byte by byte for the reader's tests.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

void put_u16(Bytes* b, uint32_t v);
void put_u32(Bytes* b, uint32_t v);
void put_u64(Bytes* b, uint64_t v);

// n units of a non-zero letter, then the terminator unless told otherwise.
Bytes units_of(uint32_t n, bool terminated = true);

Bytes entry_bytes(uint32_t flags, uint32_t checksum, uint64_t size, const Bytes& name,
                  const Bytes* extra = nullptr);

// Header with the given sizes, then the table, stream and tail as given.
Bytes archive_bytes(uint64_t table_size, uint64_t stream_size, const Bytes& table,
                    const Bytes& stream, const Bytes& tail);

// A copy of an archive on the heap at an odd address and with nothing after
// it, so misaligned or out-of-bounds reads show under the sanitizers.
struct PlacedArchive {
    std::unique_ptr<uint8_t[]> storage;
    const uint8_t* data;
    uint64_t size;
};
void place_archive(const Bytes& archive, PlacedArchive* placed);
