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

static std::string refusal(const std::string& s) {
    return "'" + s + "' is not a version of one to four numbers from 0 to 65535 (like 4.0.2 or 1.2.3.4)";
}

bool parse_version(const std::string& s, Version* v, std::string* reason) {
    *reason = refusal(s);
    unsigned count = 0;
    uint32_t value = 0;
    size_t digits = 0;
    for (size_t i = 0; i <= s.size(); i++) {
        if (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            value = value * 10 + (uint32_t)(s[i] - '0');
            if (++digits > 9 || value > 65535) return false;
            continue;
        }
        if (i < s.size() && s[i] != '.') return false;
        if (digits == 0 || count == 4) return false;
        v->fields[count++] = (uint16_t)value;
        value = 0;
        digits = 0;
    }
    for (unsigned k = count; k < 4; k++) v->fields[k] = 0;
    v->numbers.clear();
    for (unsigned k = 0; k < 4; k++) v->numbers += (k ? "." : "") + std::to_string(v->fields[k]);
    v->text = v->numbers;
    reason->clear();
    return true;
}

bool parse_product_version(const std::string& s, Version* v, std::string* reason) {
    size_t end = s.find_first_not_of("0123456789.");
    std::string numbers = s.substr(0, end);
    while (!numbers.empty() && numbers.back() == '.') numbers.pop_back();
    if (numbers.empty() || !parse_version(numbers, v, reason)) {
        *reason = "'" + s + "' does not start with a version of one to four numbers from 0 to 65535 "
                  "(like 1.2.3-beta)";
        return false;
    }
    v->text = s;
    return true;
}
