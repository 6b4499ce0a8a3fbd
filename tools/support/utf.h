// UTF-8 (what Linux file names and command lines hold) to and from the UTF-16
// that archive names and the launcher's constants use.
#pragma once

#include <string>

// False when s is not well-formed UTF-8 (overlong forms, surrogates and
// values above U+10FFFF included).
bool utf16_from_utf8(const std::string& s, std::u16string* out);

// Unpaired surrogates come out as U+FFFD.
std::string utf8_from_utf16(const std::u16string& s);

// As utf8_from_utf16, but an unpaired surrogate becomes the three bytes that
// UTF-8 would give its value, which utf16_from_utf8 refuses: a name that
// cannot be carried stays distinct and is refused later, not altered.
std::string generalized_utf8_from_utf16(const std::u16string& s);
