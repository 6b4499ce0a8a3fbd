// The packer's commands and how each is called: one table, shown whole by
// `orvane-pack --help` and line by line in a command's usage error.
#pragma once

#include <string>

// Every command's synopsis, as --help prints it.
std::string usage_text();

// "usage: orvane-pack COMMAND ..." on one line, for a command's own error.
std::string command_usage(const char* command);

// "orvane-pack: " and text on standard error.
void print_error(const std::string& text);
