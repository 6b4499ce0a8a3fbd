// Property: the command line written for any argument vector splits back,
// by the documented rules, into exactly that vector after the program name;
// a line that would not fit stops instead of being cut.
// fuzz-sources: launcher/quote.cpp paths/append.cpp
#include "launcher/command_line.h"
#include "launcher/quote.h"
#include "tests/fuzz/argv_rules.h"
#include "tests/fuzz/fuzz_stop.h"

#include <stdint.h>
#include <stdlib.h>

jmp_buf fuzz_stop_point;
bool fuzz_stopped;

void fatal_stop()
{
    fuzz_stopped = true;
    longjmp(fuzz_stop_point, 1);
}

static_assert(sizeof(wchar_t) == 2, "build with -fshort-wchar");

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Units from the input; a zero unit ends one argument. The first byte
    // picks a small capacity now and then, to reach the stop.
    if (size < 1) return 0;
    const size_t capacity = data[0] < 16 ? 1 + data[0] * 4 : CMDLINE_CHARS;
    std::vector<Text16> args(1);
    for (size_t i = 1; i + 1 < size; i += 2) {
        const char16_t u = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (u == 0) {
            args.emplace_back();
        } else {
            args.back() += u;
        }
    }

    // No std::wstring here: the standard library's compiled copy of it has
    // 32-bit units. char16_t texts are read as the 16-bit wchar_t they equal.

    static wchar_t line[CMDLINE_CHARS];
    static WideBuffer b;
    fuzz_stopped = false;
    b = wide_buffer(line, capacity);
    if (setjmp(fuzz_stop_point) == 0) {
        append_text(&b, L"P");
        for (const Text16& a : args) {
            append_unit(&b, L' ');
            append_quoted_argument(&b, reinterpret_cast<const wchar_t*>(a.c_str()));
        }
    }
    // Never past the buffer, always terminated, stopped or not.
    if (b.length > capacity - 1 || line[b.length] != 0) abort();
    if (fuzz_stopped) return 0;
    const size_t built = b.length;

    const Text16 text(reinterpret_cast<const char16_t*>(line) + 1, built - 1);
    // A doubled quote inside quotes is read differently by different
    // runtimes; the written form must never contain one.
    bool quoted = false;
    size_t backslashes = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\') {
            ++backslashes;
            continue;
        }
        if (text[i] == u'"' && backslashes % 2 == 0) {
            if (quoted && i + 1 < text.size() && text[i + 1] == u'"') abort();
            quoted = !quoted;
        }
        backslashes = 0;
    }
    if (split_arguments(text) != args) abort();
    return 0;
}
