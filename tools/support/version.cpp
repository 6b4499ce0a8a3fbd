#include "tools/support/version.h"

bool parse_four_part_version(const std::string& text, uint32_t* ms, uint32_t* ls) {
    uint32_t part[4];
    size_t i = 0;
    for (int k = 0; k < 4; k++) {
        if (k > 0) {
            if (i >= text.size() || text[i] != '.') return false;
            i++;
        }
        size_t digits = 0;
        uint32_t value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            if (++digits > 5) return false;
            value = value * 10 + uint32_t(text[i] - '0');
            i++;
        }
        if (digits == 0 || value > 0xFFFF) return false;
        part[k] = value;
    }
    if (i != text.size()) return false;
    *ms = (part[0] << 16) | part[1];
    *ls = (part[2] << 16) | part[3];
    return true;
}
