#include "tools/support/text_case.h"

#include <windows.h>

char16_t upper_case_unit(char16_t u) {
    if (u >= 'a' && u <= 'z') return (char16_t)(u - 'a' + 'A');
    if (u < 0x80 || (u >= 0xD800 && u <= 0xDFFF)) return u;
    wchar_t in = (wchar_t)u, out = 0;
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &in, 1, &out, 1, nullptr, nullptr, 0) != 1)
        return u;
    return (char16_t)out;
}
