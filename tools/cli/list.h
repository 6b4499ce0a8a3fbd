// `orvane-pack list`.
#pragma once

#include <string>
#include <vector>

// Prints each entry (flags, checksum, size, name) and the totals to standard
// output, as text or as one JSON object; returns the process exit code.
int list_archive(const std::string& path, bool json);

// The command line after `list`: FILE and --json.
int run_list_command(const std::vector<std::string>& args);
