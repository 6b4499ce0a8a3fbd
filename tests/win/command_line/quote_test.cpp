#include "launcher/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring written_form(const wchar_t* argument)
{
    static wchar_t storage[256];
    WideBuffer b = wide_buffer(storage, 256);
    append_quoted_argument(&b, argument);
    return std::wstring(storage, b.length);
}

struct QuoteCase {
    const wchar_t* argument;
    const wchar_t* written;
};

const QuoteCase QUOTE_CASES[] = {
    // The worked examples.
    {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
    {L"C:\\Some Folder\\", L"\"C:\\Some Folder\\\\\""},
    {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
    {L"C:\\dir\\sub\\", L"C:\\dir\\sub\\"},
    {L"", L"\"\""},
    // Each quoting unit alone makes the quotes, and stays inside unchanged.
    {L" ", L"\" \""},
    {L"a\tb", L"\"a\tb\""},
    {L"a\nb", L"\"a\nb\""},
    {L"a\vb", L"\"a\vb\""},
    {L"\"", L"\"\\\"\""},
    // Backslashes count only before a quote or the closing quote.
    {L"a\\b c", L"\"a\\b c\""},
    {L"\\\\server\\share", L"\\\\server\\share"},
    {L"a b\\\\", L"\"a b\\\\\\\\\""},
    {L"\\\"", L"\"\\\\\\\"\""},
    {L"\\", L"\\"},
    // Other units, whatever they are, pass unchanged.
    {L"\u00e9\u4e2d\xd83d\xde00", L"\u00e9\u4e2d\xd83d\xde00"},
    {L"\r\f=%^&|<>", L"\r\f=%^&|<>"},
};

}  // namespace

TEST(Quoting, WrittenFormOfEachCase)
{
    for (const QuoteCase& c : QUOTE_CASES)
        EXPECT_EQ(written_form(c.argument), c.written) << testing::PrintToString(std::wstring(c.argument));
}

TEST(Quoting, AppendsAfterWhatTheBufferHolds)
{
    wchar_t storage[16];
    WideBuffer b = wide_buffer(storage, 16);
    append_text(&b, L"P");
    append_unit(&b, L' ');
    append_quoted_argument(&b, L"x y");
    EXPECT_STREQ(storage, L"P \"x y\"");
}

TEST(Quoting, AWrittenFormThatDoesNotFitStops)
{
    // "a b" is written as 5 units: a capacity of 6 takes it, 5 does not.
    wchar_t storage[6];
    WideBuffer fits = wide_buffer(storage, 6);
    append_quoted_argument(&fits, L"a b");
    EXPECT_STREQ(storage, L"\"a b\"");
    EXPECT_EXIT(
        {
            WideBuffer tight = wide_buffer(storage, 5);
            append_quoted_argument(&tight, L"a b");
        },
        testing::ExitedWithCode(3), "");
}
