#include "tools/cli/build_inputs.h"

#include <stdint.h>
#include <string.h>
#include <strings.h>

#include <vector>

TemplateVariable template_variable_named(const std::string& name) {
    return template_variable_named(name.data(), name.size());
}

static bool gives_full_path(TemplateVariable v) {
    const TemplateVariableName* row = template_variable_row(v);
    return row != nullptr && row->full_path;
}

static bool is_separator(char c) { return c == '\\' || c == '/'; }

// A cache directory relative to the current directory (or to the current
// drive's root) lies where anyone may have made folders and planted files
// that the cache check then takes as current; the launcher makes the
// expansion absolute against the current directory, so the cache spec
// itself must start absolute: a folder variable, X:\ or \\server\share.
static bool starts_absolute(const std::string& s) {
    if (s[0] == '{') {
        const size_t close = s.find('}');
        return gives_full_path(template_variable_named(s.substr(1, close - 1)));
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
            if (template_variable_named(name) == VAR_UNKNOWN) {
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

std::vector<std::string> cache_spec_components(const std::string& cache_spec) {
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i <= cache_spec.size(); i++) {
        if (i < cache_spec.size() && cache_spec[i] != '\\' && cache_spec[i] != '/') {
            part += cache_spec[i];
            continue;
        }
        if (!part.empty()) parts.push_back(part);
        part.clear();
    }
    return parts;
}

bool holds_variable(const std::string& text, const char* name) {
    std::string wanted = std::string("{") + name + "}";
    for (size_t i = 0; i + wanted.size() <= text.size(); i++)
        if (strncasecmp(text.c_str() + i, wanted.c_str(), wanted.size()) == 0) return true;
    return false;
}

bool has_dots_component(const std::vector<std::string>& parts) {
    for (const std::string& c : parts)
        if (c.find_first_not_of(". ") == std::string::npos) return true;
    return false;
}

bool check_remove_after_run(const std::string& cache_spec, std::string* reason) {
    std::vector<std::string> parts = cache_spec_components(cache_spec);
    for (const TemplateVariableName& v : TEMPLATE_VARIABLES)
        if (v.unique_per_run && holds_variable(cache_spec, v.name) && !has_dots_component(parts)) return true;
    *reason = "--remove-after-run needs a cache specification of its run's own, holding {PID}, {RANDOM}, "
              "{TIME} or {TIME_US}, without '.' or '..' components (given '" + cache_spec + "')";
    return false;
}
