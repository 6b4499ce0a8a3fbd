// Command-line options of the form "--name value", "--name=value" or an
// alias such as "-o value", read against one table that also gives each
// option's default and help text.
#pragma once

#include <map>
#include <string>
#include <vector>

enum OptionKind {
    OPTION_FLAG,       // present or not, takes no value
    OPTION_VALUE,      // one value, given at most once
    OPTION_REPEATED,   // one value each time, given any number of times
};

struct OptionEntry {
    const char* name;            // "--output"
    const char* alias;           // "-o", or nullptr
    OptionKind kind;
    const char* value_name;      // the value as help shows it ("FILE"); nullptr for a flag
    unsigned commands;           // the commands that take it, as bits the caller defines
    std::string default_value;   // what option_value gives when the option is absent; empty: none
    const char* default_note;    // a default that is no literal value ("all cores"); nullptr: none
    const char* help;            // one paragraph; `code` stands in backticks
};

struct ParsedOptions {
    std::vector<const OptionEntry*> entries;                  // the command's, for defaults
    std::map<std::string, std::vector<std::string>> values;   // by name; a flag has one ""
    std::vector<std::string> positional;
};

// The options of table that command takes. False with a one-line error on
// an unknown, repeated or incomplete option.
bool parse_options(const std::vector<std::string>& args, const std::vector<OptionEntry>& table, unsigned command,
                   ParsedOptions* out, std::string* error);

bool has_option(const ParsedOptions& p, const char* name);

// The value given, else the table's default value, else "".
std::string option_value(const ParsedOptions& p, const char* name);

// The value given, else fallback: for a default that depends on other values.
std::string option_value_or(const ParsedOptions& p, const char* name, const std::string& fallback);

// Every value of a repeated option, in the order given.
std::vector<std::string> option_values(const ParsedOptions& p, const char* name);

// "-o, --output FILE": the option as help names it.
std::string option_label(const OptionEntry& s);

// The help text with the default, as help and the documentation show it.
std::string option_meaning(const OptionEntry& s);

// A whole decimal number within [low, high]; false otherwise.
bool parse_int_in_range(const std::string& s, long low, long high, long* value);
