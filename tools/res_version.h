// The version resource: VS_VERSIONINFO with its fixed part, one string table
// "000004b0" and the translation list, as the bytes of the resource.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

struct ResourceInputs;

// Parses "a.b.c.d" (four numbers up to 65535) into the fixed part's most and
// least significant double words; false if text is not of that form.
bool parse_four_part_version(const std::string& text, uint32_t* ms, uint32_t* ls);

// UTF-8 to UTF-16 code units, without a terminator; false on invalid UTF-8.
bool utf8_to_utf16(const std::string& text, std::u16string* out);

// Builds the version block from the inputs' texts and versions; false with a
// one-line reason when a text is not UTF-8, a version is malformed, or the
// block would exceed the format's 65,535-byte lengths.
bool build_version_block(const ResourceInputs& in, std::vector<uint8_t>* block,
                         std::string* reason);
