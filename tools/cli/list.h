// `orvane-pack list`.
#pragma once

#include <string>

// Prints each entry (flags, checksum, size, name) and the totals to standard
// output; returns the process exit code.
int list_archive(const std::string& path);
