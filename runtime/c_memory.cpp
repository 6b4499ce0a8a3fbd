// The memory functions for the launcher image: the zstd decoder calls them,
// and the compiler emits calls to them for copies and clears of its own.
// Built with loop-pattern recognition off (see CMakeLists.txt), so that no
// loop here is turned into a call to the function it is in.
#include <stddef.h>
#include <stdint.h>

namespace {

// Copies of this size and larger go to the string instruction, which
// current processors run at cache-line width.
constexpr size_t STRING_COPY_BYTES = 256;

using Word = uint64_t __attribute__((may_alias, aligned(1)));

}  // namespace

extern "C" {

void* memcpy(void* dst, const void* src, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    if (n >= STRING_COPY_BYTES) {
        __asm__ volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
        return dst;
    }
    for (; n >= 8; n -= 8, d += 8, s += 8) *reinterpret_cast<Word*>(d) = *reinterpret_cast<const Word*>(s);
    for (; n > 0; n--) *d++ = *s++;
    return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    if (d == s || n == 0) return dst;
    if (uintptr_t(d) - uintptr_t(s) >= n) {
        // dst does not start inside the source: a forward copy is safe.
        for (; n >= 8; n -= 8, d += 8, s += 8) {
            Word w = *reinterpret_cast<const Word*>(s);
            *reinterpret_cast<Word*>(d) = w;
        }
        for (; n > 0; n--) *d++ = *s++;
        return dst;
    }
    d += n;
    s += n;
    for (; n >= 8; n -= 8) {
        d -= 8;
        s -= 8;
        Word w = *reinterpret_cast<const Word*>(s);
        *reinterpret_cast<Word*>(d) = w;
    }
    for (; n > 0; n--) *--d = *--s;
    return dst;
}

void* memset(void* dst, int value, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(dst);
    unsigned char byte = (unsigned char)value;
    if (n >= STRING_COPY_BYTES) {
        __asm__ volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(byte) : "memory");
        return dst;
    }
    uint64_t word = byte * 0x0101010101010101ULL;
    for (; n >= 8; n -= 8, d += 8) *reinterpret_cast<Word*>(d) = word;
    for (; n > 0; n--) *d++ = byte;
    return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(a);
    const unsigned char* q = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; i++) {
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    }
    return 0;
}

}  // extern "C"
