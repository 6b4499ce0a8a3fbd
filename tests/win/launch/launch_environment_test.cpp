// The launch-protocol variables that the launcher sets and removes itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "launcher/launch_environment.h"
#include "paths/template.h"
#include "runtime/rt.h"
#include "tests/win/support/import_hook.h"

namespace {

std::wstring get_env(const wchar_t* name) {
    wchar_t value[32768];
    DWORD n = GetEnvironmentVariableW(name, value, 32768);
    return n == 0 ? L"<missing>" : std::wstring(value, n);
}

TEST(LaunchEnvironment, ParentIsThisProcessIdInPlainDigits) {
    SetEnvironmentVariableW(L"ORVANE_ONEFILE_PARENT", L"0004711");   // as inherited
    publish_parent_process_id();
    EXPECT_EQ(get_env(L"ORVANE_ONEFILE_PARENT"), std::to_wstring(GetCurrentProcessId()));
}

DWORD faked_process_id;

// A process id is a DWORD: one of 2^31 or more is written as the large number
// it is, both where the launcher publishes it and where {PID} falls back on
// the system's, so that {PID} reads back what was published (a minus sign
// would stop the run).
TEST(LaunchEnvironment, IdsFromTwoToThe31UpAreUnsignedAndReadBackByPid) {
    const struct {
        DWORD id;
        const wchar_t* text;
    } CASES[] = {
        {0x7FFFFFFFu, L"2147483647"},
        {0x80000000u, L"2147483648"},
        {0xFFFFFFFFu, L"4294967295"},
    };
    ImportHook hook("GetCurrentProcessId", reinterpret_cast<void*>(+[]() -> DWORD { return faked_process_id; }));
    for (const auto& c : CASES) {
        faked_process_id = c.id;
        wchar_t out[64];
        SetEnvironmentVariableW(L"ORVANE_ONEFILE_PARENT", nullptr);
        ASSERT_TRUE(expand_path_template(out, L"<{PID}>", 64));
        EXPECT_EQ(std::wstring(out), L"<" + std::wstring(c.text) + L">") << "fallback";
        publish_parent_process_id();
        EXPECT_EQ(get_env(L"ORVANE_ONEFILE_PARENT"), c.text);
        ASSERT_TRUE(expand_path_template(out, L"<{PID}>", 64));
        EXPECT_EQ(std::wstring(out), L"<" + std::wstring(c.text) + L">") << "published";
    }
    SetEnvironmentVariableW(L"ORVANE_ONEFILE_PARENT", nullptr);
}

TEST(LaunchEnvironment, MemoVariablesAreRemoved) {
    const wchar_t* const MEMO[] = {L"ORVANE_ONEFILE_START", L"ORVANE_ONEFILE_TIME_US",
                                   L"ORVANE_ONEFILE_RANDOM"};
    for (const wchar_t* name : MEMO) SetEnvironmentVariableW(name, L"inherited");
    SetEnvironmentVariableW(L"ORVANE_ONEFILE_DIRECTORY", L"kept");
    remove_memo_variables();
    for (const wchar_t* name : MEMO) EXPECT_EQ(get_env(name), L"<missing>") << name;
    EXPECT_EQ(get_env(L"ORVANE_ONEFILE_DIRECTORY"), L"kept");
}

TEST(LaunchEnvironment, LauncherDirectoryIsCutAtTheLastBackslash) {
    const struct {
        const wchar_t* program;
        const wchar_t* directory;
    } CASES[] = {
        {L"C:\\Users\\LONGNA~1\\Quillfen.exe", L"C:\\Users\\LONGNA~1"},
        {L"C:\\launcher.exe", L"C:"},
        {L"\\\\server\\share\\app.exe", L"\\\\server\\share"},
        {L"C:\\dir with blank\\x", L"C:\\dir with blank"},
        {L"C:\\trailing\\", L"C:\\trailing"},
        {L"launcher.exe", L"launcher.exe"},   // no backslash: stays whole
        {L"", L""},
    };
    for (const auto& c : CASES) {
        wchar_t out[PROGRAM_PATH_CHARS];
        launcher_directory_of(c.program, out);
        EXPECT_STREQ(out, c.directory) << c.program;
    }
}

TEST(LaunchEnvironment, LauncherDirectoryHoldsAProgramPathOfFullLength) {
    std::wstring path = L"C:\\" + std::wstring(PROGRAM_PATH_CHARS - 1 - 3 - 2, L'd') + L"\\x";
    ASSERT_EQ(path.size(), PROGRAM_PATH_CHARS - 1u);
    wchar_t out[PROGRAM_PATH_CHARS];
    launcher_directory_of(path.c_str(), out);
    EXPECT_EQ(std::wstring(out), path.substr(0, path.size() - 2));
}

TEST(LaunchEnvironmentDeathTest, ProgramPathTooLongStopsAtOnce) {
    std::wstring path = L"C:\\" + std::wstring(PROGRAM_PATH_CHARS, L'd');
    EXPECT_EXIT(
        {
            wchar_t out[PROGRAM_PATH_CHARS];
            launcher_directory_of(path.c_str(), out);
        },
        testing::ExitedWithCode(RT_STOP_STATUS), "");
}

}  // namespace
