/*
 * Writes an argument so that Windows command-line parsing gives it back unchanged. Each run of
 * backslashes is counted first, because its written length depends on what follows it.
 */
#include "launcher/quote.h"

bool is_quoting_unit(wchar_t unit)
{
    return unit == L' ' || unit == L'\t' || unit == L'\n' || unit == L'\v' || unit == L'"';
}

static bool needs_quotes(const wchar_t* argument)
{
    // Without quotes an empty argument would vanish from the command line.
    if (*argument == 0) return true;
    for (const wchar_t* p = argument; *p != 0; ++p)
        if (is_quoting_unit(*p)) return true;
    return false;
}

static void append_backslashes(WideBuffer* b, size_t count)
{
    for (size_t i = 0; i < count; ++i) append_unit(b, L'\\');
}

void append_quoted_argument(WideBuffer* b, const wchar_t* argument)
{
    // Unquoted, backslashes mean nothing to the parser and stay single.
    if (!needs_quotes(argument)) {
        append_text(b, argument);
        return;
    }
    append_unit(b, L'"');
    const wchar_t* p = argument;
    for (;;) {
        size_t backslashes = 0;
        while (*p == L'\\') {
            ++backslashes;
            ++p;
        }
        if (*p == 0) {
            // Doubled so that the closing quote is not taken as escaped.
            append_backslashes(b, 2 * backslashes);
            append_unit(b, L'"');
            return;
        }
        if (*p == L'"') {
            // Doubled backslashes stay literal and the extra one escapes the quote: one backslash
            // before a quote becomes three, then the quote.
            append_backslashes(b, 2 * backslashes + 1);
        } else {
            // Before any other unit backslashes are literal, so the count is unchanged.
            append_backslashes(b, backslashes);
        }
        append_unit(b, *p);
        ++p;
    }
}
