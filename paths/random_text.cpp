#include "paths/random_text.h"

static const char BASE64URL[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

uint32_t random_seed(uint32_t process_id, uint64_t counter, uint64_t address)
{
    uint32_t seed = process_id ^ static_cast<uint32_t>(counter) ^
                    static_cast<uint32_t>(counter >> 32) ^ static_cast<uint32_t>(address) ^
                    static_cast<uint32_t>(address >> 32);
    return seed == 0 ? 1 : seed;
}

void random_text(uint32_t seed, wchar_t out[RANDOM_TEXT_UNITS + 1])
{
    uint8_t bytes[8];
    uint32_t s = seed;
    for (uint8_t& byte : bytes) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        byte = static_cast<uint8_t>(s);
    }
    // 64 bits in 6-bit groups, the last group padded with two zero bits.
    unsigned written = 0;
    uint32_t bits = 0;
    unsigned held = 0;
    for (uint8_t byte : bytes) {
        bits = (bits << 8) | byte;
        held += 8;
        while (held >= 6) {
            held -= 6;
            out[written++] = static_cast<wchar_t>(BASE64URL[(bits >> held) & 63]);
        }
    }
    out[written++] = static_cast<wchar_t>(BASE64URL[(bits << (6 - held)) & 63]);
    out[written] = 0;
}
