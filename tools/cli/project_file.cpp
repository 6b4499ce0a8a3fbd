#include "tools/cli/project_file.h"

#include <string.h>

// toml++ as a header-only library with errors as values: the packer needs
// no library of it at run time and no exception from it.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include "tools/cli/option_table.h"
#include "tools/support/file_system.h"
#include "tools/support/whole_file.h"

static const char CONFIG_OPTION[] = "--config";

// How a key's value is written in the file, from the option's row.
enum ValueType { VALUE_BOOLEAN, VALUE_INTEGER, VALUE_TEXT, VALUE_PATH };

static ValueType value_type_of(const OptionEntry& s) {
    if (s.kind == OPTION_FLAG) return VALUE_BOOLEAN;
    if (strcmp(s.value_name, "N") == 0) return VALUE_INTEGER;
    if (strcmp(s.value_name, "DIR") == 0 || strcmp(s.value_name, "FILE") == 0) return VALUE_PATH;
    return VALUE_TEXT;
}

static const char* type_wanted(ValueType t) {
    switch (t) {
    case VALUE_BOOLEAN: return "a boolean (true or false)";
    case VALUE_INTEGER: return "an integer";
    default: return "a string";
    }
}

static const char* type_found(toml::node_type t) {
    switch (t) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a floating-point number";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    default: return "nothing";
    }
}

static const OptionEntry* build_option_named(const std::string& name) {
    for (const OptionEntry& s : PACKER_OPTIONS)
        if ((s.commands & COMMAND_BUILD) && name == s.name) return &s;
    return nullptr;
}

// Whether path names its place without a folder to start from. On Windows
// that is a root (\x, /x, \\server) or a drive: a drive's own current
// folder (C:x) is not this file's folder either.
static bool names_its_place(const std::string& path) {
    if (PATH_SEPARATOR != '\\') return !path.empty() && path[0] == '/';
    if (!path.empty() && (path[0] == '\\' || path[0] == '/')) return true;
    return path.size() >= 2 && path[1] == ':';
}

// A path of the file, as the folder the file lies in sees it.
static std::string beside(const std::string& file, const std::string& path) {
    if (path.empty() || names_its_place(path)) return path;
    const std::string folder = folder_of(file);
    return folder == "." ? path : folder + path;
}

// "<file>:<line>: <key>: <reason>".
static std::string refusal(const std::string& file, long line, const std::string& key, const std::string& reason) {
    return file + ":" + std::to_string(line) + ": " + key + ": " + reason;
}

// The value of one key as the command line would give it; false with why not.
static bool value_text(const std::string& file, const OptionEntry& s, const toml::node& node, std::string* text,
                       bool* present, std::string* reason) {
    const ValueType t = value_type_of(s);
    *present = true;
    if (t == VALUE_BOOLEAN && node.is_boolean()) {
        *present = node.as_boolean()->get();
        return true;
    }
    if (t == VALUE_INTEGER && node.is_integer()) {
        *text = std::to_string(node.as_integer()->get());
        return true;
    }
    if ((t == VALUE_TEXT || t == VALUE_PATH) && node.is_string()) {
        *text = node.as_string()->get();
        // TOML can write one ("\u0000"), a command line cannot, and the
        // texts and paths it would reach end at it.
        if (text->find('\0') != std::string::npos) {
            *reason = "holds a NUL character (\\u0000), which no option's value can";
            return false;
        }
        if (t == VALUE_PATH) *text = beside(file, *text);
        return true;
    }
    *reason = std::string("expected ") + type_wanted(t) + ", found " + type_found(node.type());
    return false;
}

// The file's keys into p, for every option the command line left out.
static bool merge_project_file(const std::string& file, ParsedOptions* p, ProjectFileOrigin* origin,
                               std::string* error) {
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!read_whole_file(file, &bytes, &reason)) {
        *error = file + ": " + reason;
        return false;
    }
    const std::string text(bytes.begin(), bytes.end());
    toml::parse_result parsed = toml::parse(std::string_view(text), std::string_view(file));
    if (!parsed) {
        const toml::parse_error& e = parsed.error();
        *error = file + ":" + std::to_string(e.source().begin.line) + ": not a TOML file: " +
                 std::string(e.description());
        return false;
    }
    for (auto&& [key, node] : parsed.table()) {
        const std::string name = std::string(key.str());
        const long line = (long)key.source().begin.line;
        const std::string option = "--" + name;
        const OptionEntry* s = build_option_named(option);
        if (s == nullptr || option == CONFIG_OPTION) {
            *error = refusal(file, line, name,
                             s ? "a project file cannot name another one"
                               : "not an option of orvane-pack build (the keys are its long option names "
                                 "without --; orvane-pack build --help lists them)");
            return false;
        }
        std::string value;
        bool present = false;
        if (!value_text(file, *s, node, &value, &present, &reason)) {
            *error = refusal(file, line, name, reason);
            return false;
        }
        if (has_option(*p, s->name) || !present) continue;   // the command line's own, or a flag left off
        p->values[s->name] = {value};
        origin->lines[s->name] = line;
        origin->values[s->name] = value;
    }
    return true;
}

bool read_build_options(const std::vector<std::string>& args, ParsedOptions* p, ProjectFileOrigin* origin,
                        std::string* error) {
    if (!parse_options(args, PACKER_OPTIONS, COMMAND_BUILD, p, error)) return false;
    if (!has_option(*p, CONFIG_OPTION)) return true;
    origin->file = option_value(*p, CONFIG_OPTION);
    return merge_project_file(origin->file, p, origin, error);
}

// Whether error starts with word and then ends, or goes on after a blank or
// a colon; *rest is what follows that.
static bool starts_with_word(const std::string& error, const std::string& word, std::string* rest) {
    if (word.empty() || error.compare(0, word.size(), word) != 0) return false;
    size_t at = word.size();
    if (at < error.size() && error[at] != ' ' && error[at] != ':') return false;
    if (at < error.size() && error[at] == ':') at++;
    while (at < error.size() && error[at] == ' ') at++;
    *rest = error.substr(at);
    return true;
}

std::string said_of_project_file(const ProjectFileOrigin& origin, const std::string& error) {
    std::string rest;
    for (const auto& [name, line] : origin.lines) {
        const std::string key = name.substr(2);
        if (starts_with_word(error, name, &rest)) return refusal(origin.file, line, key, rest);
        const OptionEntry* s = build_option_named(name);
        if (s && value_type_of(*s) == VALUE_PATH && starts_with_word(error, origin.values.at(name), &rest))
            return refusal(origin.file, line, key, error);
    }
    return error;
}
