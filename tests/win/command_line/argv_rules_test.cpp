// The rules the quoting fuzz target splits by, checked against the
// platform's CommandLineToArgvW on raw command lines.
#include "tests/fuzz/argv_rules.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

// Each line is split once by the platform and once by split_arguments, and the two lists must be
// equal in count, order and text.
TEST(ArgvRules, SplitLikeCommandLineToArgvW)
{
    // For instance, ab"c d"e f gives abc de and f, because quotes inside an argument only switch
    // blank-splitting off and on.
    const wchar_t* const LINES[] = {
        L"p a b",
        L"p  a\t\tb ",
        L"p \"a b\" c",
        L"p \"\"",
        L"p a \"\"",
        L"p a\\b \\\\c\\",
        L"p \"a\\\\\" b",
        L"p \"a\\\\\\\" b\"",
        L"p a\\\\\\\"b",
        L"p \"say \\\"hi\\\"\"",
        L"p ab\"c d\"e f",
        L"p \"a\nb\" \"c\vd\"",
        L"p \"a\"\"b\" c",
        L"p \"\"\"\"",
        L"p \u00e9\u4e2d \"\xd83d\xde00 x\"",
        L"p \"unclosed arg",
        L"p trailing\\\\",
    };
    for (const wchar_t* line : LINES) {
        int count = 0;
        wchar_t** shell = CommandLineToArgvW(line, &count);
        ASSERT_NE(shell, nullptr);
        std::vector<Text16> expected;
        // Element 0 is the program name, which split_arguments is not given, so the comparison
        // starts at 1.
        for (int i = 1; i < count; ++i)
            expected.emplace_back(reinterpret_cast<const char16_t*>(shell[i]));
        LocalFree(shell);
        // Skipping one unit is enough only while every line starts with a one-letter program name.
        const wchar_t* rest = line + 1;   // after the program name "p"
        const Text16 text(reinterpret_cast<const char16_t*>(rest));
        EXPECT_EQ(split_arguments(text), expected) << testing::PrintToString(std::wstring(line));
    }
}
