#include "tools/support/options.h"

#include <stdlib.h>

static const OptionEntry* find_entry(const std::vector<const OptionEntry*>& entries, const std::string& a) {
    for (const OptionEntry* s : entries)
        if (a == s->name || (s->alias && a == s->alias)) return s;
    return nullptr;
}

bool parse_options(const std::vector<std::string>& args, const std::vector<OptionEntry>& table, unsigned command,
                   ParsedOptions* out, std::string* error) {
    for (const OptionEntry& s : table)
        if (s.commands & command) out->entries.push_back(&s);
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
        const OptionEntry* option = find_entry(out->entries, a);
        if (!option) {
            *error = "unknown option " + a;
            return false;
        }
        a = option->name;
        std::vector<std::string>& given = out->values[a];
        if (!given.empty() && option->kind != OPTION_REPEATED) {
            *error = "option " + a + " given twice";
            return false;
        }
        if (option->kind != OPTION_FLAG && !inline_value) {
            if (i + 1 >= args.size()) {
                *error = "option " + a + " needs a value";
                return false;
            }
            value = args[++i];
        } else if (option->kind == OPTION_FLAG && inline_value) {
            *error = "option " + a + " takes no value";
            return false;
        }
        given.push_back(value);
    }
    return true;
}

bool has_option(const ParsedOptions& p, const char* name) {
    auto it = p.values.find(name);
    return it != p.values.end() && !it->second.empty();
}

std::string option_value_or(const ParsedOptions& p, const char* name, const std::string& fallback) {
    auto it = p.values.find(name);
    return it == p.values.end() || it->second.empty() ? fallback : it->second.back();
}

std::string option_value(const ParsedOptions& p, const char* name) {
    const OptionEntry* s = find_entry(p.entries, name);
    return option_value_or(p, name, s ? s->default_value : std::string());
}

std::vector<std::string> option_values(const ParsedOptions& p, const char* name) {
    auto it = p.values.find(name);
    return it == p.values.end() ? std::vector<std::string>() : it->second;
}

std::string option_label(const OptionEntry& s) {
    std::string label = s.alias ? std::string(s.alias) + ", " + s.name : s.name;
    if (s.value_name) label += std::string(" ") + s.value_name;
    return label;
}

std::string option_meaning(const OptionEntry& s) {
    std::string text = s.help;
    if (!s.default_value.empty()) text += " (default: `" + s.default_value + "`)";
    else if (s.default_note) text += std::string(" (default: ") + s.default_note + ")";
    return text;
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
