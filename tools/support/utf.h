// UTF-8 (what Linux file names and command lines hold) to and from the UTF-16
// that archive names and the launcher's constants use.
#pragma once

#include <string>

// False when s is not well-formed UTF-8 (overlong forms, surrogates and
// values above U+10FFFF included).
bool utf16_from_utf8(const std::string& s, std::u16string* out);

// Unpaired surrogates come out as U+FFFD.
std::string utf8_from_utf16(const std::u16string& s);
