// The {RANDOM} value: eight xorshift bytes in base64url, 11 units. Pure.
#pragma once

#include <stdint.h>

constexpr unsigned RANDOM_TEXT_UNITS = 11;

// The exclusive or of the process id and both halves of the counter and of
// the address; 0 becomes 1, the one state xorshift never leaves.
uint32_t random_seed(uint32_t process_id, uint64_t counter, uint64_t address);

// Writes the 11 units and a terminator.
void random_text(uint32_t seed, wchar_t out[RANDOM_TEXT_UNITS + 1]);
