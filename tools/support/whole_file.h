// Reading and writing a file in one piece.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// The whole content of path; false with a reason that does not name the
// file (callers do).
bool read_whole_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason);

// Creates or replaces path with size bytes of data; false with an error that
// names the file.
bool write_whole_file(const std::string& path, const void* data, size_t size, std::string* error);
