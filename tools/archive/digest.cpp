#include "tools/archive/digest.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#define XXH_STATIC_LINKING_ONLY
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

bool archive_digest(const std::string& path, std::string* digest, std::string* error) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        *error = path + ": " + strerror(errno);
        return false;
    }
    XXH64_state_t state;
    XXH64_reset(&state, 0);
    std::vector<char> piece(1 << 20);
    size_t n;
    while ((n = fread(piece.data(), 1, piece.size(), f)) > 0) XXH64_update(&state, piece.data(), n);
    const bool ok = !ferror(f);
    fclose(f);
    if (!ok) {
        *error = path + ": read failed";
        return false;
    }
    *digest = digest_text(XXH64_digest(&state));
    return true;
}
