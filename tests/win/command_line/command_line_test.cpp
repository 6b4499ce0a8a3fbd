#include "launcher/command_line.h"

#include "format/path_chars.h"
#include "tests/win/support/child_run.h"
#include "tests/win/support/import_hook.h"
#include "tests/win/support/quoted_argument.h"
#include "tests/win/support/wide_report.h"
#include "tests/win/support/wine_start.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef std::vector<std::wstring> Args;

// A command line that CommandLineToArgvW splits into exactly these
// arguments after a first element "x" (the parent's own split checks it):
// each argument in the launcher's written form, but set apart by a tab, so
// that the parent's own line differs from the one it builds.
std::wstring crafted_line(const Args& args)
{
    std::wstring line = L"x";
    for (const std::wstring& a : args) line += L"\t" + quoted_argument(a);
    return line;
}

std::wstring parent_path()
{
    return own_folder() + L"cmdline_parent.exe";
}

std::wstring echo_path()
{
    return own_folder() + L"argv_echo.exe";
}

std::string describe(const Args& args)
{
    std::string out;
    for (const std::wstring& a : args) out += " [" + hex_text(a.c_str()) + "]";
    return out;
}

Args tail(const std::vector<std::wstring>& v)
{
    return v.empty() ? Args() : Args(v.begin() + 1, v.end());
}

// The parent's start of the echo program is a process start like the
// test's own: when Wine's own start failure ends it (the parent reports it
// as CREATE-FAILED and its error), the parent runs once more, counted.
ChildRun run_parent_and_echo(const std::wstring& application, const std::wstring& line)
{
    ChildRun run = run_child(application, line);
    const std::string wine_failure = "CREATE-FAILED " + std::to_string(ERROR_INTERNAL_ERROR) + "\n";
    if (run.output.find(wine_failure) != std::string::npos && is_wine_start_failure(ERROR_INTERNAL_ERROR)) {
        count_wine_retry("cmdline_parent.exe: CreateProcessW ERROR_INTERNAL_ERROR starting argv_echo.exe");
        run = run_child(application, line);
    }
    return run;
}

ChildRun run_parent(const std::wstring& application, const std::wstring& line, bool with_child)
{
    SetEnvironmentVariableW(L"ORVANE_TEST_CHILD", with_child ? echo_path().c_str() : nullptr);
    ChildRun run = run_parent_and_echo(application, line);
    SetEnvironmentVariableW(L"ORVANE_TEST_CHILD", nullptr);
    return run;
}

// The parent's own split must be the arguments meant; the child's two
// parsers must then give back exactly those, after the launcher path.
void check_round_trip(const Args& args, const ChildRun& run)
{
    ASSERT_TRUE(run.started) << run.start_error;
    ASSERT_EQ(run.exit_code, 0u) << describe(args) << "\n" << run.output << run.error;
    ASSERT_EQ(tail(report_texts(run.output, "SELF")), args) << "crafted line" << describe(args);
    const std::wstring launcher = parent_path();
    for (const char* parser : {"CRT", "SHELL"}) {
        bool found = false;
        std::vector<std::wstring> got = report_texts(run.output, parser, &found);
        ASSERT_TRUE(found) << parser << " missing; output: " << run.output;
        ASSERT_FALSE(got.empty()) << parser;
        EXPECT_EQ(got[0], launcher) << parser;
        EXPECT_EQ(tail(got), args) << parser << describe(args) << "\n got" << describe(tail(got));
    }
}

// Runs every list, a few at a time, and checks them in order afterwards.
void expect_round_trips(const std::vector<Args>& lists)
{
    const size_t WORKERS = 4;
    std::vector<ChildRun> runs(lists.size());
    SetEnvironmentVariableW(L"ORVANE_TEST_CHILD", echo_path().c_str());
    std::vector<std::thread> workers;
    for (size_t w = 0; w < WORKERS; ++w)
        workers.emplace_back([&, w] {
            for (size_t i = w; i < lists.size(); i += WORKERS)
                runs[i] = run_parent_and_echo(parent_path(), crafted_line(lists[i]));
        });
    for (std::thread& t : workers) t.join();
    SetEnvironmentVariableW(L"ORVANE_TEST_CHILD", nullptr);
    for (size_t i = 0; i < lists.size(); ++i) {
        SCOPED_TRACE("list " + std::to_string(i));
        check_round_trip(lists[i], runs[i]);
        if (testing::Test::HasFatalFailure()) return;
    }
}

const Args HARD_CASES[] = {
    {},
    {L""},
    {L"a", L""},
    {L"", L"", L""},
    {L" "},
    {L"  two  blanks  "},
    {L"\t"},
    {L"a\tb"},
    {L"\n"},
    {L"line\nfeed"},
    {L"\v"},
    {L"vertical\vtab"},
    {L"\""},
    {L"\"\""},
    {L"say \"hi\""},
    {L"\"quoted whole\""},
    {L"\\"},
    {L"\\\\"},
    {L"a\\"},
    {L"a\\\\\\"},
    {L"a b\\"},
    {L"a b\\\\"},
    {L"\\\""},
    {L"\\\\\""},
    {L"a\\\\\"b"},
    {L"\\\\\\\"\\\\"},
    {L"C:\\Program Files\\"},
    {L"\\\\server\\share\\"},
    {L"a\\ b\\c"},
    {L"\u00e9t\u00e9", L"\u4e2d\u6587", L"\xd83d\xde00 emoji"},
    {L"%PATH%", L"^&|<>", L"=", L"*?"},
    {L"", L"\"", L"\\", L" ", L"\t\n\v"},
};

}  // namespace

TEST(ChildCommandLine, HardCasesRoundTrip)
{
    expect_round_trips(std::vector<Args>(std::begin(HARD_CASES), std::end(HARD_CASES)));
}

TEST(ChildCommandLine, SeededRandomListsRoundTrip)
{
    static const wchar_t UNITS[] = {L' ', L'\t', L'\n', L'\v', L'"', L'\\', L'\\', L'"',
                                    L'a', L'Z', L'0', L'=', L'%', L'^', L'\u00e9', L'\u4e2d'};
    std::mt19937 random(20261220);
    std::vector<Args> lists(300);
    for (Args& args : lists) {
        args.resize(random() % 6);
        for (std::wstring& a : args) {
            size_t length = random() % 12;
            while (a.size() < length) {
                unsigned pick = random() % (sizeof UNITS / sizeof UNITS[0] + 1);
                if (pick == sizeof UNITS / sizeof UNITS[0]) {
                    a += L"\xd83d\xde00";
                } else {
                    a += UNITS[pick];
                }
            }
        }
    }
    expect_round_trips(lists);
}

TEST(ChildCommandLine, TheFirstElementIsTheLaunchersFullPath)
{
    // Whatever the program was called as, the child sees the full path; no
    // arguments give the path alone, unquoted when it has no blank.
    const std::wstring launcher = parent_path();
    ASSERT_EQ(launcher.find(L' '), std::wstring::npos);
    for (const wchar_t* typed : {L"x", L"cmdline_parent", L"\"cmdline_parent.exe\"",
                                 L"..\\win-bin\\cmdline_parent", L"\"C:\\some where\\else.exe\""}) {
        ChildRun run = run_parent(launcher, typed, false);
        ASSERT_EQ(run.exit_code, 0u);
        const std::vector<std::wstring> line = report_texts(run.output, "LINE");
        ASSERT_EQ(line.size(), 1u);
        EXPECT_EQ(line[0], launcher) << testing::PrintToString(std::wstring(typed));
        // A second build in the same process gives the same text.
        EXPECT_EQ(report_texts(run.output, "AGAIN"), line);
    }
}

TEST(ChildCommandLine, ALauncherPathWithABlankIsQuoted)
{
    const std::wstring folder = fresh_folder(L"blank path") + L"\\with blank";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring copy = folder + L"\\cmdline_parent.exe";
    ASSERT_TRUE(CopyFileW(parent_path().c_str(), copy.c_str(), FALSE));
    ChildRun run = run_parent(copy, L"x", false);
    ASSERT_EQ(run.exit_code, 0u);
    const std::vector<std::wstring> line = report_texts(run.output, "LINE");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0], L"\"" + copy + L"\"");

    run = run_parent(copy, crafted_line({L"arg"}), false);
    EXPECT_EQ(report_texts(run.output, "LINE").at(0), L"\"" + copy + L"\" arg");
}

TEST(ChildCommandLine, ExactlyTheLongestLineIsBuiltAndOneUnitMoreStops)
{
    // The parent's own line is "x" and the argument; the line it builds
    // starts with its full path, so it reaches the limit first.
    const size_t path_length = parent_path().size();
    const size_t longest_argument = CMDLINE_CHARS - 1 - path_length - 1;
    const std::wstring argument(longest_argument, L'a');

    ChildRun run = run_parent(parent_path(), L"x " + argument, true);
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.exit_code, 0u);
    const std::vector<std::wstring> line = report_texts(run.output, "LINE");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].size(), CMDLINE_CHARS - 1);
    EXPECT_TRUE(line[0] == parent_path() + L" " + argument);
    bool child_ran = false;
    std::vector<std::wstring> got = report_texts(run.output, "CRT", &child_ran);
    if (!child_ran) {
        // Windows documents 32,767 units with the terminator as the most a
        // process can be given, so it may refuse this line; it was built whole.
        EXPECT_NE(run.output.find("CREATE-FAILED"), std::string::npos) << run.output;
    } else if (under_wine()) {
        // Wine 8 starts the child but hands it only the first 32,766 units.
        ASSERT_EQ(got.size(), 2u);
        EXPECT_TRUE(got[1] == argument || got[1] == argument.substr(0, argument.size() - 1));
        std::cout << "note: the child received " << got[1].size() << " of " << argument.size()
                  << " argument units\n";
    } else {
        ASSERT_EQ(got.size(), 2u);
        EXPECT_TRUE(got[1] == argument) << got[1].size();
    }

    // One unit shorter, the child gets the line whole.
    run = run_parent(parent_path(), L"x " + argument.substr(1), true);
    got = report_texts(run.output, "CRT", &child_ran);
    ASSERT_TRUE(child_ran) << run.output;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[1] == argument.substr(1)) << got[1].size();

    run = run_parent(parent_path(), L"x " + argument + L"a", true);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, 3u);
    EXPECT_EQ(run.output, "") << "nothing is reported and no child is started";
}

namespace {

LPWSTR* WINAPI split_fails(LPCWSTR, int* count)
{
    *count = 0;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

DWORD WINAPI no_module_path(HMODULE, LPWSTR, DWORD)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

// A path longer than the buffer, cut as the system cuts it: the buffer
// filled, terminated, and the buffer's size as the answer.
DWORD WINAPI cut_module_path(HMODULE, LPWSTR buffer, DWORD size)
{
    for (DWORD i = 0; i + 1 < size; ++i) buffer[i] = i % 8 == 0 ? L'\\' : L'd';
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

}  // namespace

TEST(ChildCommandLine, SystemFailuresStopWithoutALine)
{
    EXPECT_EXIT(
        {
            ImportHook hook("CommandLineToArgvW", reinterpret_cast<void*>(split_fails));
            build_child_command_line();
        },
        testing::ExitedWithCode(3), "");
    EXPECT_EXIT(
        {
            ImportHook hook("GetModuleFileNameW", reinterpret_cast<void*>(no_module_path));
            build_child_command_line();
        },
        testing::ExitedWithCode(3), "");
    EXPECT_EXIT(
        {
            ImportHook hook("GetModuleFileNameW", reinterpret_cast<void*>(cut_module_path));
            build_child_command_line();
        },
        testing::ExitedWithCode(3), "");
}

namespace {

DWORD WINAPI longest_module_path(HMODULE, LPWSTR buffer, DWORD size)
{
    for (DWORD i = 0; i + 1 < size; ++i) buffer[i] = L'p';
    buffer[size - 1] = 0;
    return size - 1;
}

}  // namespace

TEST(ChildCommandLine, APathThatJustFitsIsUsedWhole)
{
    EXPECT_EXIT(
        {
            ImportHook hook("GetModuleFileNameW", reinterpret_cast<void*>(longest_module_path));
            const wchar_t* line = build_child_command_line();
            // The death test's own arguments follow the path.
            const std::wstring path(PATH_CHARS - 1, L'p');
            exit(wcsncmp(line, path.c_str(), path.size()) == 0 &&
                         (line[path.size()] == 0 || line[path.size()] == L' ')
                     ? 0
                     : 1);
        },
        testing::ExitedWithCode(0), "");
}
