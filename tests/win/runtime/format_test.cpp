// The formatter against fixed texts, and against the toolchain's snprintf
// for the numeric conversions.
#include "runtime/rt.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Formatter = int (*)(char* buf, size_t cap);

struct FormatCase {
    const char* expected;
    Formatter format;
};

const FormatCase FORMAT_CASES[] = {
    {"abc", [](char* b, size_t n) { return rt_format(b, n, "%s", "abc"); }},
    {"   ab|", [](char* b, size_t n) { return rt_format(b, n, "%5s|", "ab"); }},
    {"x", [](char* b, size_t n) { return rt_format(b, n, "%c", 'x'); }},
    {"  x", [](char* b, size_t n) { return rt_format(b, n, "%3c", 'x'); }},
    {"-42 7", [](char* b, size_t n) { return rt_format(b, n, "%d %i", -42, 7); }},
    {"-2147483648", [](char* b, size_t n) { return rt_format(b, n, "%d", INT_MIN); }},
    {"4294967295", [](char* b, size_t n) { return rt_format(b, n, "%u", 4294967295u); }},
    {"deadbeef", [](char* b, size_t n) { return rt_format(b, n, "%x", 0xDEADBEEFu); }},
    {"0", [](char* b, size_t n) { return rt_format(b, n, "%u", 0u); }},
    {"-5", [](char* b, size_t n) { return rt_format(b, n, "%ld", -5L); }},
    {"-00042", [](char* b, size_t n) { return rt_format(b, n, "%06ld", -42L); }},
    {"000042", [](char* b, size_t n) { return rt_format(b, n, "%06ld", 42L); }},
    {"123456789", [](char* b, size_t n) { return rt_format(b, n, "%06ld", 123456789L); }},
    {"3758101044", [](char* b, size_t n) { return rt_format(b, n, "%lu", 0xE0001234ul); }},
    {"4294967295", [](char* b, size_t n) { return rt_format(b, n, "%lu", 0xFFFFFFFFul); }},
    {"e0001234", [](char* b, size_t n) { return rt_format(b, n, "%lx", 0xE0001234ul); }},
    {"-9223372036854775808", [](char* b, size_t n) { return rt_format(b, n, "%lld", LLONG_MIN); }},
    {"18446744073709551615", [](char* b, size_t n) { return rt_format(b, n, "%llu", ULLONG_MAX); }},
    {"100%", [](char* b, size_t n) { return rt_format(b, n, "%d%%", 100); }},
    {"   7|-007|05", [](char* b, size_t n) { return rt_format(b, n, "%4d|%04d|%02u", 7, -7, 5u); }},
    {"123", [](char* b, size_t n) { return rt_format(b, n, "%1d", 123); }},
    {"plain text", [](char* b, size_t n) { return rt_format(b, n, "plain text"); }},
    {"", [](char* b, size_t n) { return rt_format(b, n, "%s", ""); }},
    // %ls: UTF-16 to UTF-8, one to four bytes, and surrogate pairs.
    {"C:\\Users\\Ren\xC3\xA9\\\xE2\x82\xAC\\\xE6\x97\xA5\\\xF0\x9D\x84\x9E",
     [](char* b, size_t n) { return rt_format(b, n, "%ls", L"C:\\Users\\Ren\u00E9\\\u20AC\\\u65E5\\\U0001D11E"); }},
    // Unpaired surrogates, high or low, at the end or inside, become U+FFFD.
    {"a\xEF\xBF\xBD" "b",
     [](char* b, size_t n) { return rt_format(b, n, "%ls", L"a\xD800" L"b"); }},
    {"a\xEF\xBF\xBD" "b",
     [](char* b, size_t n) { return rt_format(b, n, "%ls", L"a\xDC00" L"b"); }},
    {"a\xEF\xBF\xBD",
     [](char* b, size_t n) { return rt_format(b, n, "%ls", L"a\xDBFF"); }},
    {"\xEF\xBF\xBD\xEF\xBF\xBD",
     [](char* b, size_t n) { return rt_format(b, n, "%ls", L"\xDC00\xD800"); }},
    {" \xC3\xA9|", [](char* b, size_t n) { return rt_format(b, n, "%3ls|", L"\u00E9"); }},
    // The failure lines, as the launcher writes them.
    {"Error, couldn't launch child ([Error 2] File not found.)\n",
     [](char* b, size_t n) {
         return rt_format(b, n, "%s ([Error %lu] %ls)\n", "Error, couldn't launch child", 2ul,
                          L"File not found.");
     }},
    {"Error, couldn't unpack file to target path. ([Error 3758101044] <unknown>)\n",
     [](char* b, size_t n) {
         return rt_format(b, n, "%s ([Error %lu] <unknown>)\n",
                          "Error, couldn't unpack file to target path.", 0xE0001234ul);
     }},
};

TEST(Format, ConversionsWidthsAndUtf8) {
    for (const FormatCase& c : FORMAT_CASES) {
        char buf[128];
        memset(buf, 'Z', sizeof buf);
        int n = c.format(buf, sizeof buf);
        EXPECT_EQ(std::string(buf), std::string(c.expected));
        EXPECT_EQ(n, int(strlen(c.expected))) << c.expected;
    }
}

TEST(Format, TruncatesWithinTheCapacityAndReturnsTheFullLength) {
    struct Case {
        size_t cap;
        const char* expected;
    };
    const Case cases[] = {{1, ""}, {2, "a"}, {4, "abc"}, {10, "abcdef-42"}, {11, "abcdef-42"}};
    for (const Case& c : cases) {
        char buf[16];
        memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(rt_format(buf, c.cap, "%s%d", "abcdef", -42), 9);
        EXPECT_STREQ(buf, c.expected) << "cap " << c.cap;
        for (size_t i = c.cap; i < sizeof buf; i++) EXPECT_EQ(buf[i], 'Z') << "cap " << c.cap << " byte " << i;
    }
    char untouched = 'Z';
    EXPECT_EQ(rt_format(&untouched, 0, "%ls", L"\u00E9\u00E9"), 4);
    EXPECT_EQ(untouched, 'Z');
}

TEST(Format, NumbersAgreeWithTheToolchainSnprintf) {
    const long long values[] = {0, 1, -1, 9, 10, -10, 99999, 100000, -100000, 999999, 1000000,
                                INT_MAX, INT_MIN, LLONG_MAX, LLONG_MIN, 0x7FFFFFFFFFFFLL};
    for (long long v : values) {
        char ours[64], theirs[64];
        rt_format(ours, sizeof ours, "%lld|%20lld|%020lld|%llu", v, v, v, (unsigned long long)v);
        snprintf(theirs, sizeof theirs, "%lld|%20lld|%020lld|%llu", v, v, v, (unsigned long long)v);
        EXPECT_STREQ(ours, theirs);
        long l = long(v);
        unsigned long ul = (unsigned long)v;
        rt_format(ours, sizeof ours, "%ld|%06ld|%lu|%lx|%08lx", l, l, ul, ul, ul);
        snprintf(theirs, sizeof theirs, "%ld|%06ld|%lu|%lx|%08lx", l, l, ul, ul, ul);
        EXPECT_STREQ(ours, theirs);
        int i = int(v);
        unsigned u = unsigned(v);
        rt_format(ours, sizeof ours, "%d|%i|%5d|%05d|%u|%x", i, i, i, i, u, u);
        snprintf(theirs, sizeof theirs, "%d|%i|%5d|%05d|%u|%x", i, i, i, i, u, u);
        EXPECT_STREQ(ours, theirs);
    }
}

}  // namespace
