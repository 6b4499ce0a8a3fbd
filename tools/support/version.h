// Version texts: four numbers, as the version block and the build's
// identity values take them, and versions as people write them: one to four
// numbers ("4.0.2", "1.2") and a free-text product version ("1.2.3-beta")
// whose fixed field comes from its leading numbers.
#pragma once

#include <stdint.h>

#include <string>

// "a.b.c.d": four decimal numbers of one to five digits and at most 65535,
// separated by dots. The fixed part's most and least significant double
// words go to *ms and *ls; false if text is not of that form.
bool parse_four_part_version(const std::string& text, uint32_t* ms, uint32_t* ls);

struct Version {
    uint16_t fields[4];     // missing numbers are 0
    std::string numbers;    // the four without leading zeros: "4.0.2.0"
    std::string text;       // numbers, or a product version's free text
};

// One to four decimal numbers of 0 to 65535, separated by dots. Leading
// zeros do not count: "01.02" is 1.2.0.0. False with a reason that quotes s.
bool parse_version(const std::string& s, Version* v, std::string* reason);

// Free text for the version block's ProductVersion string; the fixed field
// is the longest run of numbers and dots it starts with ("1.2.3-beta":
// 1.2.3.0), which must be a version by parse_version.
bool parse_product_version(const std::string& s, Version* v, std::string* reason);
