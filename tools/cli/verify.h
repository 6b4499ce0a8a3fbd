// `orvane-pack verify`.
#pragma once

#include <string>

// Decodes the whole stream and checks the table walk, every name and every
// entry's checksum; returns the process exit code.
int verify_archive(const std::string& path);
