#include "tools/support/text_case.h"

#include <locale.h>
#include <wctype.h>

char16_t upper_case_unit(char16_t u) {
    if (u >= 'a' && u <= 'z') return (char16_t)(u - 'a' + 'A');
    if (u < 0x80 || (u >= 0xD800 && u <= 0xDFFF)) return u;
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    if (!utf8) return u;
    wint_t up = towupper_l(u, utf8);
    return up < 0x10000 ? (char16_t)up : u;
}
