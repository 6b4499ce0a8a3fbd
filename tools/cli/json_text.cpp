/*
 * Escapes strings and joins members into JSON text.
 */
#include "tools/cli/json_text.h"

#include <stdio.h>

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

void JsonObject::add(const char* name, const std::string& value) {
    if (!text.empty()) text += ", ";
    text += json_string(name) + ": " + value;
}
