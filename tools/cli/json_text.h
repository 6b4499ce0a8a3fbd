// The few pieces of JSON that `list --json` and `info --json` write: a
// string with its escapes, and an object's members in the order given.
#pragma once

#include <stdint.h>

#include <string>

// s (UTF-8) as a JSON string, quotes included; control characters escaped.
std::string json_string(const std::string& s);

// Members of one object: add() appends `"name": value`, value already JSON.
struct JsonObject {
    std::string text;
    void add(const char* name, const std::string& value);
    void add_string(const char* name, const std::string& value) { add(name, json_string(value)); }
    void add_number(const char* name, uint64_t value) { add(name, std::to_string(value)); }
    void add_bool(const char* name, bool value) { add(name, value ? "true" : "false"); }
    std::string close() const { return "{" + text + "}"; }
};
