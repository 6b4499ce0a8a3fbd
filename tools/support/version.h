// Version texts of four numbers, as the version block and the build's
// identity values take them.
#pragma once

#include <stdint.h>

#include <string>

// "a.b.c.d": four decimal numbers of one to five digits and at most 65535,
// separated by dots. The fixed part's most and least significant double
// words go to *ms and *ls; false if text is not of that form.
bool parse_four_part_version(const std::string& text, uint32_t* ms, uint32_t* ls);
