#include "tools/archive/digest.h"

#include "common/xxhash.h"

static std::string digest_text(uint64_t hash) {
    static const char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::string text;
    for (unsigned i = 0; i < ARCHIVE_DIGEST_CHARS; i++) text += ALPHABET[(hash >> (59 - 5 * i)) & 31];
    return text;
}

std::string archive_digest_of(const void* bytes, size_t size) {
    return digest_text(XXH64(bytes, size, 0));
}
