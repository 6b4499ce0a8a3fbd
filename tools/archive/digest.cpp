#include "tools/archive/digest.h"

#include <sodium/crypto_hash_sha256.h>

#include "format/archive.h"

uint64_t archive_read_extent(const uint8_t* archive, uint64_t size) {
    if (size < ARCHIVE_HEADER_BYTES) return size;
    const uint64_t table = read_u64le(archive), stream = read_u64le(archive + 8);
    const uint64_t room = size - ARCHIVE_HEADER_BYTES;
    if (table >= room) return size;
    return stream >= room - table ? size : ARCHIVE_HEADER_BYTES + table + stream;
}

// The hash's first 60 bits, most significant first, five to a character:
// the bit order that {BUILD} has always had.
static std::string digest_text(const uint8_t* hash) {
    static const char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz234567";
    uint64_t bits = 0;
    for (int i = 0; i < 8; i++) bits = bits << 8 | hash[i];
    std::string text;
    for (unsigned i = 0; i < ARCHIVE_DIGEST_CHARS; i++) text += ALPHABET[(bits >> (59 - 5 * i)) & 31];
    return text;
}

std::string archive_digest_of(const void* bytes, size_t size) {
    const uint8_t* archive = (const uint8_t*)bytes;
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, archive, archive_read_extent(archive, size));
    return digest_text(hash);
}
