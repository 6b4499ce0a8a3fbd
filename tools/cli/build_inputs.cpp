#include "tools/cli/build_inputs.h"

#include <stdint.h>
#include <string.h>
#include <strings.h>

#include "paths/template_names.h"
#include "tools/support/version.h"

bool check_version_text(const std::string& s, std::string* reason) {
    uint32_t ms, ls;
    if (parse_four_part_version(s, &ms, &ls)) return true;
    *reason = "'" + s + "' is not a version of four numbers from 0 to 65535 (like 1.2.3.4)";
    return false;
}

static bool is_template_variable(const std::string& name) {
    for (const TemplateVariableName& v : TEMPLATE_VARIABLES)
        if (strcasecmp(v.name, name.c_str()) == 0 && name.size() == strlen(v.name)) return true;
    return false;
}

// The variables whose value is a full path of the user's machine.
static bool gives_full_path(TemplateVariable v) {
    return v == VAR_TEMP || v == VAR_HOME || v == VAR_CACHE_DIR || v == VAR_PROGRAM || v == VAR_PROGRAM_BASE ||
           v == VAR_PROGRAM_DIR;
}

static bool is_separator(char c) { return c == '\\' || c == '/'; }

// A cache directory relative to the current directory (or to the current
// drive's root) lies where anyone may have made folders and planted files
// that the cache check then takes as current; the launcher makes the
// expansion absolute against the current directory, so the specification
// itself must start absolute: a folder variable, X:\ or \\server\share.
static bool starts_absolute(const std::string& s) {
    if (s[0] == '{') {
        const size_t close = s.find('}');
        const std::string name = s.substr(1, close - 1);
        for (const TemplateVariableName& v : TEMPLATE_VARIABLES)
            if (strcasecmp(v.name, name.c_str()) == 0 && name.size() == strlen(v.name))
                return gives_full_path(v.variable);
        return false;
    }
    const bool letter = (s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z');
    if (letter && s.size() >= 3 && s[1] == ':' && is_separator(s[2])) return true;
    if (s.size() < 2 || !is_separator(s[0]) || !is_separator(s[1])) return false;
    // \\server\share: a server, a separator and a share, none of them empty.
    size_t server_end = 2;
    while (server_end < s.size() && !is_separator(s[server_end])) server_end++;
    if (server_end == 2 || server_end + 1 >= s.size()) return false;
    return !is_separator(s[server_end + 1]);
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
    if (!starts_absolute(s)) {
        *reason = "cache specification '" + s + "': does not start with an absolute part (a folder "
                  "variable such as {CACHE_DIR}, a drive such as C:\\ or \\\\server\\share)";
        return false;
    }
    return true;
}
