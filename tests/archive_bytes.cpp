#include "tests/archive_bytes.h"

// The fields written below against the layout's own sizes.
static_assert(sizeof(uint64_t) + sizeof(uint64_t) == ARCHIVE_HEADER_BYTES, "header: two sizes");
static_assert(sizeof(uint32_t) + sizeof(uint32_t) + sizeof(uint64_t) == ENTRY_FIXED_BYTES,
              "entry: flags, checksum, size");

void put_u16(Bytes* b, uint32_t v) {
    uint8_t field[2];
    put_u16le(field, (uint16_t)v);
    b->insert(b->end(), field, field + sizeof field);
}

void put_u32(Bytes* b, uint32_t v) {
    uint8_t field[4];
    put_u32le(field, v);
    b->insert(b->end(), field, field + sizeof field);
}

void put_u64(Bytes* b, uint64_t v) {
    uint8_t field[8];
    put_u64le(field, v);
    b->insert(b->end(), field, field + sizeof field);
}

Bytes units_of(uint32_t n, bool terminated) {
    Bytes b;
    for (uint32_t i = 0; i < n; i++) put_u16(&b, 'a' + i % 26);
    if (terminated) put_u16(&b, 0);
    return b;
}

template <typename Text>
static Bytes units_of_text(const Text& text) {
    Bytes b;
    for (auto unit : text) put_u16(&b, (uint32_t)unit & 0xFFFF);
    put_u16(&b, 0);
    return b;
}

Bytes name_units(const std::wstring& text) { return units_of_text(text); }
Bytes name_units(const std::u16string& text) { return units_of_text(text); }

Bytes entry_bytes(uint32_t flags, uint32_t checksum, uint64_t size, const Bytes& name, const Bytes* extra) {
    Bytes b;
    put_u32(&b, flags);
    put_u32(&b, checksum);
    put_u64(&b, size);
    b.insert(b.end(), name.begin(), name.end());
    if (extra) b.insert(b.end(), extra->begin(), extra->end());
    return b;
}

Bytes archive_bytes(uint64_t table_size, uint64_t stream_size, const Bytes& table, const Bytes& stream,
                    const Bytes& tail) {
    Bytes b;
    put_u64(&b, table_size);
    put_u64(&b, stream_size);
    b.insert(b.end(), table.begin(), table.end());
    b.insert(b.end(), stream.begin(), stream.end());
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}
