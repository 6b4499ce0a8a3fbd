// Command-line options of the form "--name value", "--name=value" or "-o value".
#pragma once

#include <map>
#include <string>
#include <vector>

struct OptionSpec {
    const char* name;       // "--level"; "-o" is an alias of "--output"
    bool takes_value;
};

struct ParsedOptions {
    std::map<std::string, std::string> values;   // by name, flags map to ""
    std::vector<std::string> positional;
};

// False with a one-line error on an unknown, repeated or incomplete option.
bool parse_options(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                   ParsedOptions* out, std::string* error);

bool has_option(const ParsedOptions& p, const char* name);
std::string option_value(const ParsedOptions& p, const char* name, const std::string& fallback);

// A whole decimal number within [low, high]; false otherwise.
bool parse_int_in_range(const std::string& s, long low, long high, long* value);
