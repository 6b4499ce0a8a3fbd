// Character conversion and classification.
#include "runtime/rt.h"

#include <windows.h>

size_t rt_mbstowcs(wchar_t* dst, const char* src, size_t count) {
    // In the "C" locale every byte, 0x80 to 0xFF included, is one character
    // whose UTF-16 unit has the byte's value; no byte is invalid.
    size_t n = 0;
    if (dst == nullptr) {
        while (src[n] != 0) n++;
        return n;
    }
    while (n < count) {
        wchar_t unit = wchar_t((unsigned char)src[n]);
        dst[n] = unit;
        if (unit == 0) return n;
        n++;
    }
    return n;
}

int rt_iswdigit(wchar_t c) {
    WORD type = 0;
    if (!GetStringTypeW(CT_CTYPE1, &c, 1, &type)) return 0;
    return (type & C1_DIGIT) != 0 ? 1 : 0;
}
