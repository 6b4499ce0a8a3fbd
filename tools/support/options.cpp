#include "tools/support/options.h"

#include <stdlib.h>

bool parse_options(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                   ParsedOptions* out, std::string* error) {
    for (size_t i = 0; i < args.size(); i++) {
        std::string a = args[i];
        if (a.size() < 2 || a[0] != '-') {
            out->positional.push_back(a);
            continue;
        }
        std::string value;
        bool inline_value = false;
        size_t eq = a.find('=');
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            inline_value = true;
        }
        if (a == "-o") a = "--output";
        const OptionSpec* option = nullptr;
        for (const OptionSpec& s : specs)
            if (a == s.name) option = &s;
        if (!option) {
            *error = "unknown option " + a;
            return false;
        }
        if (out->values.count(a)) {
            *error = "option " + a + " given twice";
            return false;
        }
        if (option->takes_value && !inline_value) {
            if (i + 1 >= args.size()) {
                *error = "option " + a + " needs a value";
                return false;
            }
            value = args[++i];
        } else if (!option->takes_value && inline_value) {
            *error = "option " + a + " takes no value";
            return false;
        }
        out->values[a] = value;
    }
    return true;
}

bool has_option(const ParsedOptions& p, const char* name) { return p.values.count(name) != 0; }

std::string option_value(const ParsedOptions& p, const char* name, const std::string& fallback) {
    auto it = p.values.find(name);
    return it == p.values.end() ? fallback : it->second;
}

bool parse_int_in_range(const std::string& s, long low, long high, long* value) {
    if (s.empty() || s.size() > 18) return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    for (size_t k = i; k < s.size(); k++)
        if (s[k] < '0' || s[k] > '9') return false;
    long v = strtol(s.c_str(), nullptr, 10);
    if (v < low || v > high) return false;
    *value = v;
    return true;
}
