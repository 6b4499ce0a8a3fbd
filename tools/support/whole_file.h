// Reading a file in one piece.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// The whole content of path; false with a reason that does not name the
// file (callers do).
bool read_whole_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason);
