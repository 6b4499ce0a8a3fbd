// The C++ tests' one archive writer, on the shared layout (format/archive.h)
// and little-endian writes: raw fields, so a test can write any damage. The
// host tests and the Windows tests compile it alike.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "format/archive.h"

using Bytes = std::vector<uint8_t>;

void put_u16(Bytes* b, uint32_t v);
void put_u32(Bytes* b, uint32_t v);
void put_u64(Bytes* b, uint64_t v);

// n units of a non-zero letter, then the terminator unless told otherwise.
Bytes units_of(uint32_t n, bool terminated = true);
// The text's units as they stand (each one 16 bits), then the terminator.
Bytes name_units(const std::wstring& text);
Bytes name_units(const std::u16string& text);

// One file table entry: the fixed fields, the name's units as given, then the
// second string's with ENTRY_FLAG_EXTRA_STRING.
Bytes entry_bytes(uint32_t flags, uint32_t checksum, uint64_t size, const Bytes& name,
                  const Bytes* extra = nullptr);

// The header with the given sizes, then the table, stream and tail as given.
Bytes archive_bytes(uint64_t table_size, uint64_t stream_size, const Bytes& table, const Bytes& stream,
                    const Bytes& tail);
