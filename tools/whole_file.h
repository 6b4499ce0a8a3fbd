// A whole file read into memory.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// False with a reason that does not name the file; callers do.
bool read_whole_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason);
