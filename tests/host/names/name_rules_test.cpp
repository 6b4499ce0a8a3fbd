// The shared name rules over the table of names, in both unit types the two
// sides use: char16_t (the packer) and a 16-bit wchar_t's stand-in (the
// launcher reads UTF-16 units into wchar_t on Windows).
#include "format/name_rules.h"
#include "tests/name_rule_cases.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

namespace {

std::string shown(const char16_t* name)
{
    std::string text;
    for (const char16_t* p = name; *p; ++p) {
        char unit[8];
        snprintf(unit, sizeof unit, *p < 0x80 && *p >= 0x20 ? "%c" : "\\u%04x", unsigned(*p));
        text += unit;
    }
    return text;
}

}  // namespace

TEST(NameRules, EachNameGetsItsFault)
{
    for (const NameRuleCase& c : NAME_RULE_CASES) {
        SCOPED_TRACE(shown(c.name));
        const std::u16string name = c.name;
        EXPECT_EQ(archive_name_fault(name.data(), name.size()), c.fault);
        const std::vector<uint16_t> units(name.begin(), name.end());
        EXPECT_EQ(archive_name_fault(units.data(), units.size()), c.fault);
    }
}

TEST(NameRules, TheCountBoundsTheName)
{
    // Only count units are read: what follows does not matter.
    const std::u16string name = u"probe.exe:evil";
    EXPECT_EQ(archive_name_fault(name.data(), 9), NAME_FITS);
    EXPECT_EQ(archive_name_fault(name.data(), 10), NAME_STREAM);
    EXPECT_EQ(archive_name_fault(u"COM70", 4), NAME_DEVICE);
}
