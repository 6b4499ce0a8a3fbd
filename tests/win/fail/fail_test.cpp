// Failure reporting as a parent process sees it: fail_probe.exe runs one
// failure operation with its standard handles on files, on pipes, or on
// nothing at all, and the test reads the exact bytes and the exit code.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/win/support/child_run.h"
#include "tests/win/support/quoted_argument.h"
#include "tests/win/support/utf8.h"

namespace {

typedef ChildHandles Handles;

std::wstring probe_path() {
    return own_folder() + L"fail_probe.exe";
}

struct ProbeRun {
    DWORD code;
    std::string out;
    std::string err;
};

ProbeRun run_probe(const std::vector<std::wstring>& args, Handles handles) {
    // The launcher's own written form, so the probe's argument vector is exactly args.
    std::wstring line = quoted_argument(probe_path());
    for (const std::wstring& a : args) line += L" " + quoted_argument(a);
    ChildRun run = run_child(L"", line, handles);
    EXPECT_TRUE(run.started) << "CreateProcessW failed: " << run.start_error;
    EXPECT_FALSE(run.timed_out);
    return {run.started ? run.exit_code : 0xDEADDEAD, run.output, run.error};
}

std::wstring scratch_file(const wchar_t* tag) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    return std::wstring(dir) + L"orvane-fail-" + std::to_wstring(GetCurrentProcessId()) + L"-" + tag;
}

// The system's own text for a code, as FormatMessageW gives it; false when
// the system has none.
bool system_text(DWORD code, std::wstring* text) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(0x1300, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n == 0 || buffer == nullptr) return false;
    *text = std::wstring(buffer, n);
    LocalFree(buffer);
    return true;
}

const Handles REDIRECTED[] = {Handles::FILES, Handles::PIPES};

const char* handles_name(Handles h) {
    return h == Handles::FILES ? "files" : h == Handles::PIPES ? "pipes" : "none";
}

struct Case {
    std::vector<std::wstring> args;
    DWORD code;
    std::string out;
    std::string err;
};

void expect_cases(const std::vector<Case>& cases) {
    for (Handles h : REDIRECTED) {
        for (const Case& c : cases) {
            std::string what = std::string(handles_name(h)) + ":";
            for (const std::wstring& a : c.args) what += " " + narrow(a);
            ProbeRun run = run_probe(c.args, h);
            EXPECT_EQ(run.code, c.code) << what;
            EXPECT_EQ(run.out, c.out) << what;
            EXPECT_EQ(run.err, c.err) << what;
        }
    }
}

TEST(Fail, PlainTextsGoToStandardOutputWithOneNewline) {
    expect_cases({
        {{L"plain", L"Error, failed to register signal handler."}, 2,
         "Error, failed to register signal handler.\n", ""},
        {{L"decode"}, 2, "Error, couldn't decode attached data.\n", ""},
        {{L"header"}, 2, "Error, couldn't find attached data header.\n", ""},
        {{L"allocate"}, 2, "Error, couldn't allocate memory.\n", ""},
    });
}

TEST(Fail, FormattedTextsGoToStandardError) {
    expect_cases({
        {{L"open", L"C:\\Users\\Ren\u00E9\\AppData\\Local\\\u65E5\\app.exe.tmp12"}, 2, "",
         "Error, failed to open 'C:\\Users\\Ren\xC3\xA9\\AppData\\Local\\\xE6\x97\xA5\\app.exe.tmp12' for writing.\n"},
        {{L"expand", L"{CACHE_DIR}\\{NOPE}"}, 3, "",
         "Error, couldn't runtime expand spec '{CACHE_DIR}\\{NOPE}'.\n"},
        {{L"stop"}, 3, "", ""},
    });
}

TEST(Fail, LongPathLineGoesOutWhole) {
    std::wstring path = L"C:\\";
    while (path.size() < 4000) path += L"\u00E9t\u00E9\\";
    expect_cases({
        {{L"open", path}, 2, "", "Error, failed to open '" + narrow(path) + "' for writing.\n"},
        {{L"expand", path}, 3, "", "Error, couldn't runtime expand spec '" + narrow(path) + "'.\n"},
    });
}

TEST(Fail, CodesWithoutSystemTextAreUnknownAndUnsigned) {
    std::wstring text;
    ASSERT_FALSE(system_text(0xE0001234, &text));
    ASSERT_FALSE(system_text(0xFFFFFFFF, &text));
    expect_cases({
        {{L"launch", L"0xE0001234"}, 2, "", "Error, couldn't launch child ([Error 3758101044] <unknown>)\n"},
        {{L"system", L"Some failure", L"0xFFFFFFFF"}, 2, "", "Some failure ([Error 4294967295] <unknown>)\n"},
        {{L"unpack", L"0xE0001234"}, 2, "",
         "Error, couldn't unpack file to target path. ([Error 3758101044] <unknown>)\n"},
    });
}

TEST(Fail, SystemTextsAreTrimmedOfTheirLineBreak) {
    struct Code {
        DWORD code;
        const wchar_t* arg;
    };
    // 0x80070005 has the top bit set and a system text (access denied).
    const Code codes[] = {{2, L"2"}, {5, L"5"}, {0x80070005, L"0x80070005"}};
    std::vector<Case> cases;
    for (const Code& c : codes) {
        std::wstring text;
        ASSERT_TRUE(system_text(c.code, &text)) << c.code;
        ASSERT_GE(text.size(), 2u);
        // Every system text seen so far ends in CR LF; the trimmed text is
        // the same without it.
        ASSERT_EQ(text.substr(text.size() - 2), L"\r\n") << c.code;
        std::string trimmed = narrow(text.substr(0, text.size() - 2));
        std::string number = std::to_string(c.code);
        cases.push_back({{L"launch", c.arg}, 2, "",
                         "Error, couldn't launch child ([Error " + number + "] " + trimmed + ")\n"});
        cases.push_back({{L"unpack", c.arg}, 2, "",
                         "Error, couldn't unpack file to target path. ([Error " + number + "] " + trimmed + ")\n"});
    }
    expect_cases(cases);
}

TEST(Fail, LineBreaksAreTrimmedOnlyAtTheEnd) {
    struct Fake {
        const wchar_t* text;   // \r and \n as the probe reads them
        const char* shown;
    };
    const Fake fakes[] = {
        {L"File not found.\\r\\n", "File not found."},
        {L"\\r\\n", ""},
        {L"\\n\\r\\n\\r", ""},
        // No characters at all is no text, unlike a text of line breaks only.
        {L"", "<unknown>"},
        {L"two\\r\\nlines\\n\\n", "two\r\nlines"},
        {L"no break", "no break"},
        {L" blank kept \\r\\n", " blank kept "},
        {L"caf\u00E9 \xD800\\r\\n", "caf\xC3\xA9 \xEF\xBF\xBD"},
    };
    std::vector<Case> cases;
    for (const Fake& f : fakes) {
        cases.push_back({{L"fake-text", f.text, L"launch", L"2"}, 2, "",
                         std::string("Error, couldn't launch child ([Error 2] ") + f.shown + ")\n"});
    }
    expect_cases(cases);
}

TEST(Fail, ReportSystemErrorReturnsToItsCaller) {
    std::wstring text;
    ASSERT_TRUE(system_text(2, &text));
    std::string trimmed = narrow(text.substr(0, text.size() - 2));
    expect_cases({
        {{L"report", L"2", L"out", L"went on", L"exit", L"0"}, 0, "went on",
         "Reported ([Error 2] " + trimmed + ")\n"},
        {{L"report", L"0xE0001234", L"report", L"2", L"exit", L"5"}, 5, "",
         "Reported ([Error 3758101044] <unknown>)\nReported ([Error 2] " + trimmed + ")\n"},
    });
}

TEST(Fail, NormalExitRunsHandlersAndFlushesTheFatalStopNeither) {
    expect_cases({
        {{L"out", L"buffered ", L"plain", L"text"}, 2, "buffered text\n", ""},
        {{L"out", L"buffered ", L"atexit", L"decode"}, 2,
         "buffered Error, couldn't decode attached data.\nexit handler ran\n", ""},
        {{L"out", L"buffered ", L"atexit", L"open", L"C:\\x"}, 2, "buffered exit handler ran\n",
         "Error, failed to open 'C:\\x' for writing.\n"},
        {{L"out", L"buffered ", L"atexit", L"launch", L"0xE0001234"}, 2, "buffered exit handler ran\n",
         "Error, couldn't launch child ([Error 3758101044] <unknown>)\n"},
        {{L"out", L"buffered ", L"atexit", L"stop"}, 3, "", ""},
        {{L"out", L"buffered ", L"atexit", L"expand", L"{X}"}, 3, "",
         "Error, couldn't runtime expand spec '{X}'.\n"},
        {{L"err", L"first", L"out", L"buffered ", L"err", L"second", L"decode"}, 2,
         "buffered Error, couldn't decode attached data.\n", "first\nsecond\n"},
    });
}

std::string pattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++) s += char('a' + i % 26);
    return s;
}

TEST(Fail, OutputPastTheBufferKeepsItsOrder) {
    expect_cases({
        {{L"fill", L"10000", L"decode"}, 2, pattern(10000) + "Error, couldn't decode attached data.\n", ""},
        {{L"fill", L"4096", L"out", L"x", L"exit", L"0"}, 0, pattern(4096) + "x", ""},
        {{L"out", L"x", L"fill", L"9000", L"exit", L"0"}, 0, "x" + pattern(9000), ""},
    });
    // What the buffer still holds at a fatal stop is lost; what it passed on
    // before stays, in order.
    for (Handles h : REDIRECTED) {
        ProbeRun run = run_probe({L"fill", L"10000", L"stop"}, h);
        EXPECT_EQ(run.code, 3u);
        EXPECT_LT(run.out.size(), 10000u);
        EXPECT_EQ(run.out, pattern(run.out.size()));
    }
}

TEST(Fail, WithoutStandardHandlesOnlyTheExitCodeTells) {
    struct Quiet {
        std::vector<std::wstring> args;
        DWORD code;
    };
    const Quiet cases[] = {
        {{L"out", L"x", L"atexit", L"decode"}, 2},
        {{L"open", L"C:\\x"}, 2},
        {{L"launch", L"2"}, 2},
        {{L"expand", L"{X}"}, 3},
        {{L"stop"}, 3},
    };
    for (const Quiet& c : cases) EXPECT_EQ(run_probe(c.args, Handles::NONE).code, c.code) << narrow(c.args[0]);
}

std::string read_file(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "(no file)";
    std::string data;
    char buf[4096];
    DWORD n;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) data.append(buf, n);
    CloseHandle(h);
    return data;
}

TEST(Fail, ConsoleShowsTextOutsideItsCodePageAtOnce) {
    // The probe reads its console back before it exits, so standard output
    // must be on the screen without a flush, and in UTF-16 rather than as
    // bytes in the console's code page. 600 two-byte characters span more
    // than one piece of the conversion.
    std::wstring screen = scratch_file(L"screen");
    ProbeRun run = run_probe({L"console", L"out", L"caf\u00E9 \u03A9 \u20AC \U0001D11E", L"err", L"|\u00FC",
                              L"out", std::wstring(600, L'\u00E9'), L"screen", L"30", screen, L"exit", L"0"},
                             Handles::NONE);
    EXPECT_EQ(run.code, 0u);
    std::string shown = read_file(screen);
    DeleteFileW(screen.c_str());
    if (shown == "no console") {
        // Wine without a display gives AllocConsole's process handles that
        // every console call rejects (error 6), so there is no screen to read.
        GTEST_SKIP() << "no usable console in this environment";
    }
    size_t end_of_first = shown.find('\n');
    ASSERT_NE(end_of_first, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(0, end_of_first), "caf\xC3\xA9 \xCE\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E|\xC3\xBC");
    std::string rest;
    for (char c : shown.substr(end_of_first + 1))
        if (c != '\n') rest += c;
    std::string many;
    for (int i = 0; i < 600; i++) many += "\xC3\xA9";
    EXPECT_EQ(rest, many);
}

}  // namespace
