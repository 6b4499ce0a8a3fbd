#include "tools/image/image_checksum.h"

static uint32_t add_word(uint32_t sum, uint32_t word) {
    sum += word;
    return (sum & 0xFFFF) + (sum >> 16);
}

void checksum_feed(ImageChecksum* c, const uint8_t* data, size_t size) {
    size_t i = 0;
    c->length += size;
    if (c->odd_byte >= 0 && size > 0) {
        c->sum = add_word(c->sum, uint32_t(c->odd_byte) | uint32_t(data[0]) << 8);
        c->odd_byte = -1;
        i = 1;
    }
    // 64-bit partial sums of words, folded at the end: the same value as
    // folding after every word, since the fold is addition modulo 0xFFFF.
    uint64_t wide = 0;
    for (; i + 1 < size; i += 2) wide += uint32_t(data[i]) | uint32_t(data[i + 1]) << 8;
    while (wide >> 16) wide = (wide & 0xFFFF) + (wide >> 16);
    c->sum = add_word(c->sum, uint32_t(wide));
    if (i < size) c->odd_byte = data[i];
}

uint32_t checksum_result(const ImageChecksum& c) {
    uint32_t sum = c.odd_byte >= 0 ? add_word(c.sum, uint32_t(c.odd_byte)) : c.sum;
    return uint32_t(sum + c.length);
}
