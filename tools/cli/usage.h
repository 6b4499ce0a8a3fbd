// The packer's commands and how each is called: one table, shown whole by
// `orvane-pack --help`, line by line in a command's usage error, and with
// its options (from the option table) by `orvane-pack COMMAND --help`.
#pragma once

#include <string>
#include <vector>

#include "format/template_names.h"
#include "tools/support/options.h"

extern const char PACKER_VERSION[];

// Whether command is one of the packer's commands.
bool is_command(const std::string& command);

// Every command's synopsis, as --help prints it.
std::string usage_text();

// "usage: orvane-pack COMMAND ..." on one line, for a command's own error.
std::string command_usage(const char* command);

// The synopsis and every option of one command, for COMMAND --help.
std::string command_help(const char* command);

// What a variable of a cache specification gives, for build --help.
const char* template_variable_meaning(TemplateVariable v);

// True when the arguments hold --help or -h.
bool asks_for_help(const std::vector<std::string>& args);

// "orvane-pack: " and text on standard error.
void print_error(const std::string& text);

// The options of `command` (its bit in the packer's option table) read from
// args; false after printing the one-line error.
bool read_command_options(const std::vector<std::string>& args, unsigned command, ParsedOptions* p);

// The same for a command of one FILE and options (`list`, `info`): false
// after printing the error, or the command's usage when FILE is not one.
bool read_file_command(const std::vector<std::string>& args, unsigned command, const char* name, ParsedOptions* p);
