// `orvane-pack list` and `orvane-pack verify`.
#pragma once

#include <string>

// Prints each entry (flags, checksum, size, name) and the totals to standard
// output; returns the process exit code.
int list_archive(const std::string& path);

// Decodes the whole stream and checks the table walk, every name and every
// entry's checksum; returns the process exit code.
int verify_archive(const std::string& path);
