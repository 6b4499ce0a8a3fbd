// The UTF-8 to UTF-16 edge of the Windows packer, for the *_windows.cpp
// files only: every path and text goes to the wide API through these.
#pragma once

#include <string>

// UTF-16 of UTF-8 text (the generalized form of unpaired surrogates kept).
std::wstring wide_from_utf8(const std::string& text);
std::string utf8_from_wide(const std::wstring& text);

// The path as the wide API takes it without a length limit: slashes made
// backslashes, made absolute, and given the \\?\ (or \\?\UNC\) prefix. A
// path that already has the prefix keeps it; a device path stays as it is.
std::wstring wide_path(const std::string& path);

// The system's text for an error code, on one line.
std::string system_error_text(unsigned long code);
