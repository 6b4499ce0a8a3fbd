// Digit classification, the one-byte multibyte conversion and environment
// assignment.
#include "runtime/rt.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cwctype>
#include <string>

namespace {

struct DigitCase {
    wchar_t c;
    bool digit;
};

const DigitCase DIGIT_CASES[] = {
    {L'0', true}, {L'5', true}, {L'9', true},
    {0x00B2, true}, {0x00B3, true}, {0x00B9, true},   // superscripts two, three, one
    {0x0660, true}, {0x0669, true},                   // Arabic-Indic zero and nine
    {0x0966, true},                                   // Devanagari zero
    {0xFF10, true},                                   // fullwidth zero
    {L'/', false}, {L':', false}, {L'a', false}, {L' ', false}, {0, false},
    {0x00BD, false},                                  // vulgar fraction one half
    {0x00E9, false}, {0xD800, false}, {0xFFFF, false},
};

TEST(Chars, DigitsByThePlatformsClassification) {
    for (const DigitCase& c : DIGIT_CASES) {
        EXPECT_EQ(rt_iswdigit(c.c) != 0, c.digit) << "U+" << std::hex << unsigned(c.c);
    }
}

TEST(Chars, DigitsAgreeWithTheToolchainRuntime) {
    // The toolchain's runtime classifies with the same platform tables; a
    // difference here is a difference between the two, not a failure of
    // either, so it is listed rather than hidden.
    std::string differences;
    for (unsigned c = 0; c < 0x10000; c++) {
        bool ours = rt_iswdigit(wchar_t(c)) != 0;
        bool theirs = iswdigit(wint_t(c)) != 0;
        if (ours != theirs) {
            char line[48];
            snprintf(line, sizeof line, "U+%04X ours %d runtime %d\n", c, ours, theirs);
            differences += line;
        }
    }
    EXPECT_EQ(differences, "");
}

TEST(Chars, MultibyteToWideInTheDefaultLocale) {
    const char text[] = "a\x80\xE9\xFFz";
    const wchar_t expected[] = {L'a', 0x80, 0xE9, 0xFF, L'z', 0};

    wchar_t out[8];
    for (wchar_t& u : out) u = L'#';
    EXPECT_EQ(rt_mbstowcs(out, text, 8), 5u);
    for (size_t i = 0; i < 6; i++) EXPECT_EQ(out[i], expected[i]) << i;
    EXPECT_EQ(out[6], L'#');

    // A count that stops before the end: that many units, no terminator.
    for (wchar_t& u : out) u = L'#';
    EXPECT_EQ(rt_mbstowcs(out, text, 3), 3u);
    EXPECT_EQ(out[2], wchar_t(0xE9));
    EXPECT_EQ(out[3], L'#');

    // Exactly the length: no room for the terminator, so none is written.
    for (wchar_t& u : out) u = L'#';
    EXPECT_EQ(rt_mbstowcs(out, text, 5), 5u);
    EXPECT_EQ(out[5], L'#');

    EXPECT_EQ(rt_mbstowcs(out, text, 0), 0u);
    EXPECT_EQ(rt_mbstowcs(nullptr, text, 0), 5u);
    EXPECT_EQ(rt_mbstowcs(nullptr, "", 0), 0u);

    // One byte at a time, the way the launcher widens a name, against the
    // toolchain's mbstowcs in the "C" locale.
    setlocale(LC_ALL, "C");
    for (unsigned b = 1; b < 256; b++) {
        char one[2] = {char(b), 0};
        wchar_t ours[2] = {L'#', L'#'}, theirs[2] = {L'#', L'#'};
        EXPECT_EQ(rt_mbstowcs(ours, one, 2), 1u) << b;
        EXPECT_EQ(ours[0], wchar_t(b)) << b;
        EXPECT_EQ(ours[1], 0) << b;
        if (mbstowcs(theirs, one, 2) == 1) {
            EXPECT_EQ(ours[0], theirs[0]) << b;
        }
    }
}

std::wstring process_variable(const wchar_t* name, bool* present) {
    wchar_t value[512];
    SetLastError(0);
    DWORD n = GetEnvironmentVariableW(name, value, 512);
    *present = n != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    return n < 512 ? std::wstring(value, n) : std::wstring();
}

TEST(Putenv, SetsAndRemovesProcessVariables) {
    bool present;
    ASSERT_EQ(rt_wputenv(L"ORVANE_RT_PUTENV=one \u00E9 \U0001D11E"), 0);
    EXPECT_EQ(process_variable(L"ORVANE_RT_PUTENV", &present), L"one \u00E9 \U0001D11E");
    EXPECT_TRUE(present);

    // Only the first '=' ends the name.
    ASSERT_EQ(rt_wputenv(L"ORVANE_RT_PUTENV=a=b="), 0);
    EXPECT_EQ(process_variable(L"ORVANE_RT_PUTENV", &present), L"a=b=");

    ASSERT_EQ(rt_wputenv(L"ORVANE_RT_PUTENV="), 0);
    process_variable(L"ORVANE_RT_PUTENV", &present);
    EXPECT_FALSE(present);
    // Removing what is not there succeeds too.
    EXPECT_EQ(rt_wputenv(L"ORVANE_RT_PUTENV="), 0);

    // A name longer than the local name buffer.
    std::wstring long_name(300, L'N');
    ASSERT_EQ(rt_wputenv((long_name + L"=long").c_str()), 0);
    EXPECT_EQ(process_variable(long_name.c_str(), &present), L"long");
    ASSERT_EQ(rt_wputenv((long_name + L"=").c_str()), 0);
    process_variable(long_name.c_str(), &present);
    EXPECT_FALSE(present);
}

TEST(Putenv, RejectsAssignmentsWithoutName) {
    const wchar_t* bad[] = {L"", L"ORVANE_RT_PUTENV", L"=value", L"="};
    for (const wchar_t* a : bad) EXPECT_EQ(rt_wputenv(a), -1) << a;
    bool present;
    process_variable(L"ORVANE_RT_PUTENV", &present);
    EXPECT_FALSE(present);
}

}  // namespace
