/* The one function of libsodium's utils.c that its SHA-256 calls, to clear
   its state. utils.c would bring libsodium's guarded heap and random
   generator along; this is its own portable fallback, word for word. */
#include <stddef.h>

void sodium_memzero(void* const pnt, const size_t len);

void sodium_memzero(void* const pnt, const size_t len) {
    volatile unsigned char* volatile pnt_ = (volatile unsigned char* volatile)pnt;
    size_t i = (size_t)0U;

    while (i < len) {
        pnt_[i++] = 0U;
    }
}
