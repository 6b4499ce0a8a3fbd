#include "format/process_id_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

TEST(ProcessIdText, UnsignedDecimalOfEveryWidthInBothUnitSizes)
{
    const struct {
        uint32_t id;
        const char* text;
    } CASES[] = {
        {0, "0"},
        {4, "4"},
        {10, "10"},
        {4711, "4711"},
        {2147483647u, "2147483647"},
        // A long is 32 bits on Windows: these printed as negative numbers
        // through a signed conversion.
        {2147483648u, "2147483648"},
        {4294967295u, "4294967295"},
    };
    for (const auto& c : CASES) {
        char narrow[PROCESS_ID_TEXT_CHARS];
        wchar_t wide[PROCESS_ID_TEXT_CHARS];
        // Filled first, so that a missing terminator shows.
        std::fill(std::begin(narrow), std::end(narrow), 'x');
        std::fill(std::begin(wide), std::end(wide), L'x');
        const std::string want = c.text;
        EXPECT_EQ(process_id_text(c.id, narrow), want.size()) << c.id;
        EXPECT_EQ(process_id_text(c.id, wide), want.size()) << c.id;
        EXPECT_EQ(std::string(narrow), want);
        EXPECT_EQ(std::wstring(wide), std::wstring(want.begin(), want.end()));
    }
}

}  // namespace
