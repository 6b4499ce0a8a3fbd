// {BUILD}: a digest of what the launcher reads of its archive, never of the
// tail after the stream, where bytes could be chosen to make two archives
// share the value that XXH64 of the whole file gave.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#define XXH_STATIC_LINKING_ONLY
#include "common/xxhash.h"
#include "format/archive.h"
#include "tools/archive/digest.h"

namespace {

std::string digest(const std::vector<uint8_t>& a) { return archive_digest_of(a.data(), a.size()); }

// Header, a table of one entry named `name` (one unit), a stream of
// `stream` bytes, then `tail`.
std::vector<uint8_t> archive(char16_t name, size_t stream, const std::vector<uint8_t>& tail) {
    std::vector<uint8_t> a(16 + 20 + stream, 0);
    put_u64le(a.data(), 20);
    put_u64le(a.data() + 8, stream);
    put_u32le(a.data() + 16, ENTRY_FLAG_LAST);
    put_u64le(a.data() + 24, stream);
    a[32] = (uint8_t)name;
    for (size_t i = 0; i < stream; i++) a[36 + i] = (uint8_t)(i * 7 + 1);
    a.insert(a.end(), tail.begin(), tail.end());
    return a;
}

uint64_t rotl(uint64_t x, int r) { return x << r | x >> (64 - r); }
uint64_t rotr(uint64_t x, int r) { return x >> r | x << (64 - r); }
const uint64_t P1 = 0x9E3779B185EBCA87ULL, P2 = 0xC2B2AE3D27D4EB4FULL;
uint64_t inverse(uint64_t a) {   // of an odd number, mod 2^64 (Newton's iteration)
    uint64_t x = a;
    for (int i = 0; i < 6; i++) x *= 2 - a * x;
    return x;
}

// XXH64's four lanes after the whole 32-byte stripes of `bytes`.
void lanes_after(const std::vector<uint8_t>& bytes, uint64_t v[4]) {
    v[0] = P1 + P2;
    v[1] = P2;
    v[2] = 0;
    v[3] = 0 - P1;
    for (size_t at = 0; at + 32 <= bytes.size(); at += 32)
        for (int i = 0; i < 4; i++) v[i] = rotl(v[i] + read_u64le(&bytes[at + 8 * i]) * P2, 31) * P1;
}

TEST(BuildDigest, ACraftedTailSharesTheOldDigestButNotTheNewOne) {
    // Two archives whose read parts (64 bytes: two whole stripes) differ in
    // one name; A's tail is 32 zero bytes, B's is chosen so that XXH64's
    // lanes after it equal A's, as the tail's 32 bytes of input allow.
    std::vector<uint8_t> a = archive(u'a', 28, std::vector<uint8_t>(32, 0));
    std::vector<uint8_t> b = archive(u'b', 28, {});
    ASSERT_EQ(b.size(), 64u);
    uint64_t want[4], have[4];
    lanes_after(a, want);
    lanes_after(b, have);
    for (int i = 0; i < 4; i++) {
        const uint64_t lane = (rotr(want[i] * inverse(P1), 31) - have[i]) * inverse(P2);
        for (int k = 0; k < 8; k++) b.push_back((uint8_t)(lane >> (8 * k)));
    }
    EXPECT_EQ(XXH64(a.data(), a.size(), 0), XXH64(b.data(), b.size(), 0)) << "the crafted tail no longer collides";
    EXPECT_NE(digest(a), digest(b));
}

TEST(BuildDigest, EveryByteTheLauncherReadsCountsAndNoByteOfTheTail) {
    const std::vector<uint8_t> a = archive(u'x', 40, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    const std::string base = digest(a);
    const size_t read = 16 + 20 + 40;
    EXPECT_EQ(archive_read_extent(a.data(), a.size()), read);
    for (size_t i = 0; i < a.size(); i++) {
        std::vector<uint8_t> changed = a;
        changed[i] ^= 0x20;
        if (i < read) EXPECT_NE(digest(changed), base) << "byte " << i;
        else EXPECT_EQ(digest(changed), base) << "tail byte " << i;
    }
    std::vector<uint8_t> no_tail(a.begin(), a.begin() + (long)read);
    EXPECT_EQ(digest(no_tail), base);
}

TEST(BuildDigest, IsLowercaseBase32OfSha256sFirst60Bits) {
    // Archives too short for a header, or whose header reaches past their
    // end (the launcher refuses those), are taken whole; the texts are the
    // SHA-256 of "abc" and of nothing, as Python's hashlib gives them.
    struct { std::vector<uint8_t> bytes; const char* text; } cases[] = {
        {{'a', 'b', 'c'}, "xj4bnp4pahh6"},
        {{}, "4oymiquy7qob"},
    };
    for (auto& c : cases) EXPECT_EQ(digest(c.bytes), c.text);
    std::vector<uint8_t> past = archive(u'x', 4, {});
    put_u64le(past.data() + 8, 5);
    EXPECT_EQ(archive_read_extent(past.data(), past.size()), past.size());
    put_u64le(past.data(), ~(uint64_t)0);
    EXPECT_EQ(archive_read_extent(past.data(), past.size()), past.size());
}

}  // namespace
