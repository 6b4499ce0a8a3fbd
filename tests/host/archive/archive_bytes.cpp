#include "archive_bytes.h"

#include <algorithm>

void put_u16(Bytes* b, uint32_t v) {
    b->push_back((uint8_t)v);
    b->push_back((uint8_t)(v >> 8));
}

void put_u32(Bytes* b, uint32_t v) {
    put_u16(b, v & 0xFFFF);
    put_u16(b, v >> 16);
}

void put_u64(Bytes* b, uint64_t v) {
    put_u32(b, (uint32_t)v);
    put_u32(b, (uint32_t)(v >> 32));
}

Bytes units_of(uint32_t n, bool terminated) {
    Bytes b;
    for (uint32_t i = 0; i < n; i++) put_u16(&b, 'a' + i % 26);
    if (terminated) put_u16(&b, 0);
    return b;
}

Bytes entry_bytes(uint32_t flags, uint32_t checksum, uint64_t size, const Bytes& name,
                  const Bytes* extra) {
    Bytes b;
    put_u32(&b, flags);
    put_u32(&b, checksum);
    put_u64(&b, size);
    b.insert(b.end(), name.begin(), name.end());
    if (extra) b.insert(b.end(), extra->begin(), extra->end());
    return b;
}

Bytes archive_bytes(uint64_t table_size, uint64_t stream_size, const Bytes& table,
                    const Bytes& stream, const Bytes& tail) {
    Bytes b;
    put_u64(&b, table_size);
    put_u64(&b, stream_size);
    b.insert(b.end(), table.begin(), table.end());
    b.insert(b.end(), stream.begin(), stream.end());
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

void place_archive(const Bytes& archive, PlacedArchive* placed) {
    // One byte in front makes every field odd-aligned; the allocation ends
    // where the archive ends, so ASan sees any read past it.
    placed->storage.reset(new uint8_t[archive.size() + 1]);
    std::copy(archive.begin(), archive.end(), placed->storage.get() + 1);
    placed->data = placed->storage.get() + 1;
    placed->size = archive.size();
}

// Out-of-bounds reads are what these tests are after; leak checking needs
// ptrace, which some CI containers refuse.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
