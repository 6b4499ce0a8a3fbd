// The documented splitting of a Windows command line, after its first
// element: blanks and tabs separate arguments outside quotes; 2n
// backslashes before a double quote give n backslashes and the quote opens
// or closes quoting, and inside quotes a doubled quote is one literal quote
// that ends the quoting; 2n + 1 give n backslashes and a literal quote;
// other backslashes stand for themselves. Written from the rules alone, to check
// the quoting against; the Windows tests check it against CommandLineToArgvW.
#pragma once

#include <string>
#include <vector>

typedef std::basic_string<char16_t> Text16;

// Splits the arguments that follow the first element of line; line starts
// at the first unit after the program name.
inline std::vector<Text16> split_arguments(const Text16& line)
{
    std::vector<Text16> args;
    size_t i = 0;
    const size_t n = line.size();
    for (;;) {
        while (i < n && (line[i] == u' ' || line[i] == u'\t')) ++i;
        if (i >= n) break;
        Text16 arg;
        bool quoted = false;
        while (i < n) {
            const char16_t u = line[i];
            if (!quoted && (u == u' ' || u == u'\t')) break;
            if (u == u'\\') {
                size_t backslashes = 0;
                while (i < n && line[i] == u'\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < n && line[i] == u'"') {
                    arg.append(backslashes / 2, u'\\');
                    if (backslashes % 2 == 1) {
                        arg += u'"';
                        ++i;
                    }
                } else {
                    arg.append(backslashes, u'\\');
                }
                continue;
            }
            if (u == u'"') {
                ++i;
                // Inside quotes, a doubled quote is one literal quote, and
                // the quoting ends with it.
                if (quoted && i < n && line[i] == u'"') {
                    arg += u'"';
                    ++i;
                    quoted = false;
                    continue;
                }
                quoted = !quoted;
                continue;
            }
            arg += u;
            ++i;
        }
        args.push_back(arg);
    }
    return args;
}
