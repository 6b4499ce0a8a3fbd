// A process id as text, the one form every name and variable that carries
// one uses (the parent variable, {PID}, temporary names): unsigned decimal
// without leading zeros. A process id is a DWORD, so an id of 2^31 or more
// is a large number, never a negative one. Pure.
#pragma once

#include <stdint.h>

// The most digits an id has (4294967295), and room for them and the
// terminator.
inline constexpr unsigned PROCESS_ID_DIGITS_MAX = 10;
inline constexpr unsigned PROCESS_ID_TEXT_CHARS = PROCESS_ID_DIGITS_MAX + 1;

// Writes `id` into text, zero-terminated, in 8- or 16-bit units; returns the
// number of digits.
template <typename Unit>
inline unsigned process_id_text(uint32_t id, Unit (&text)[PROCESS_ID_TEXT_CHARS])
{
    unsigned digits = 0;
    for (uint32_t rest = id; digits == 0 || rest != 0; rest /= 10) ++digits;
    text[digits] = 0;
    for (unsigned i = digits; i-- > 0; id /= 10) text[i] = static_cast<Unit>('0' + id % 10);
    return digits;
}
