#include "tools/build_inputs.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

bool check_version_text(const std::string& s, std::string* reason) {
    *reason = "'" + s + "' is not a version of four numbers from 0 to 65535 (like 1.2.3.4)";
    size_t part_start = 0;
    int parts = 0;
    for (size_t i = 0; i <= s.size(); i++) {
        if (i < s.size() && s[i] >= '0' && s[i] <= '9') continue;
        if (i < s.size() && s[i] != '.') return false;
        size_t digits = i - part_start;
        if (digits == 0 || digits > 5 || ++parts > 4) return false;
        if (strtoul(s.substr(part_start, digits).c_str(), nullptr, 10) > 65535) return false;
        part_start = i + 1;
    }
    if (parts != 4) return false;
    reason->clear();
    return true;
}

static const char* const TEMPLATE_VARIABLES[] = {
    "TEMP", "PROGRAM", "PROGRAM_BASE", "PROGRAM_DIR", "PID", "HOME", "CACHE_DIR", "COMPANY",
    "PRODUCT", "VERSION", "FILE_VERSION", "PRODUCT_VERSION", "RANDOM", "TIME_US", "TIME"};

static bool is_template_variable(const std::string& name) {
    for (const char* v : TEMPLATE_VARIABLES)
        if (strcasecmp(v, name.c_str()) == 0 && name.size() == strlen(v)) return true;
    return false;
}

bool check_cache_spec(const std::string& s, std::string* reason) {
    if (s.empty()) {
        *reason = "the cache specification is empty";
        return false;
    }
    size_t open = std::string::npos;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '{') {
            if (open != std::string::npos) {
                *reason = "cache specification '" + s + "': '{' inside a variable (unbalanced brace)";
                return false;
            }
            open = i;
        } else if (s[i] == '}') {
            if (open == std::string::npos) {
                *reason = "cache specification '" + s + "': '}' without '{' (unbalanced brace)";
                return false;
            }
            std::string name = s.substr(open + 1, i - open - 1);
            if (!is_template_variable(name)) {
                *reason = "cache specification '" + s + "': unknown variable {" + name + "}";
                return false;
            }
            open = std::string::npos;
        }
    }
    if (open != std::string::npos) {
        *reason = "cache specification '" + s + "': '{' without '}' (unbalanced brace)";
        return false;
    }
    return true;
}
