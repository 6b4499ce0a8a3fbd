#include "paths/program_path.h"

#include "format/path_chars.h"
#include "tests/win/support/child_run.h"
#include "tests/win/support/import_hook.h"
#include "tests/win/support/wide_report.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

int module_path_calls = 0;
ImportHook* module_hook = nullptr;

DWORD WINAPI counting_module_path(HMODULE module, LPWSTR out, DWORD size)
{
    ++module_path_calls;
    return original_of<DWORD(WINAPI*)(HMODULE, LPWSTR, DWORD)>(*module_hook)(module, out, size);
}

DWORD WINAPI cut_module_path(HMODULE, LPWSTR out, DWORD size)
{
    for (DWORD i = 0; i + 1 < size; ++i) out[i] = i % 8 == 2 ? L'\\' : L'd';
    out[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

DWORD WINAPI no_module_path(HMODULE, LPWSTR, DWORD)
{
    return 0;
}

std::wstring short_form(const std::wstring& path)
{
    wchar_t out[4096];
    DWORD n = GetShortPathNameW(path.c_str(), out, 4096);
    return std::wstring(out, n);
}

}  // namespace

TEST(ProgramPath, ComputedOnceAndKept)
{
    EXPECT_EXIT(
        {
            module_hook = new ImportHook("GetModuleFileNameW", reinterpret_cast<void*>(counting_module_path));
            const wchar_t* first = get_program_path();
            const std::wstring text = first;
            const wchar_t* second = get_program_path();
            exit(first == second && text == second && module_path_calls == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ProgramPath, ShortDirectoryAndLongFileName)
{
    const std::wstring folder = fresh_folder(L"program path") + L"\\A Rather Long Folder Name";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring program = folder + L"\\program path echo.exe";
    ASSERT_TRUE(CopyFileW((own_folder() + L"program_path_echo.exe").c_str(), program.c_str(), FALSE));

    const std::wstring short_folder = short_form(folder);
    ASSERT_FALSE(short_folder.empty());
    // Wine makes 8.3 names for long ones, as a volume with short names does.
    ASSERT_NE(short_folder, folder) << "no short name on this volume";

    ChildRun run = run_child(program, L"echo");
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.exit_code, 0u);
    const std::vector<std::wstring> path = report_texts(run.output, "PATH");
    ASSERT_EQ(path.size(), 1u);
    EXPECT_EQ(path[0], short_folder + L"\\program path echo.exe");
}

TEST(ProgramPath, APathTheSystemCutOrCannotGiveStops)
{
    EXPECT_EXIT(
        {
            ImportHook hook("GetModuleFileNameW", reinterpret_cast<void*>(cut_module_path));
            get_program_path();
        },
        testing::ExitedWithCode(3), "");
    EXPECT_EXIT(
        {
            ImportHook hook("GetModuleFileNameW", reinterpret_cast<void*>(no_module_path));
            get_program_path();
        },
        testing::ExitedWithCode(3), "");
}

namespace {

// A launcher at a fixed long path, and short-name answers of the test's choice.
enum ShortMode { NO_SHORT_FORM, SHORT_FORM, GROWS, GONE, HUGE_FORM };
ShortMode short_mode;

DWORD WINAPI fixed_module_path(HMODULE, LPWSTR out, DWORD size)
{
    static const wchar_t PATH[] = L"C:\\Long Folder\\tool name.exe";
    if (size <= wcslen(PATH)) return 0;
    wcscpy(out, PATH);
    return static_cast<DWORD>(wcslen(PATH));
}

DWORD WINAPI chosen_short_path(LPCWSTR path, LPWSTR out, DWORD size)
{
    if (wcscmp(path, L"C:\\Long Folder") != 0) return 0;
    const std::wstring form = short_mode == HUGE_FORM ? L"C:\\" + std::wstring(4085, L'S') : L"C:\\LONGFO~1";
    const DWORD needed = static_cast<DWORD>(form.size() + 1);
    switch (short_mode) {
    case NO_SHORT_FORM:
        return 0;
    case GROWS:
        return out == nullptr ? needed : needed + 5;
    case GONE:
        return out == nullptr ? needed : 0;
    case SHORT_FORM:
    case HUGE_FORM:
        break;
    }
    if (out == nullptr || size < needed) return needed;
    wcscpy(out, form.c_str());
    return needed - 1;
}

// Runs get_program_path with the fakes in place: exit 0 when the result is
// `expected`, 1 otherwise; a stop exits 3.
void program_path_with(ShortMode mode, const wchar_t* expected)
{
    short_mode = mode;
    ImportHook module("GetModuleFileNameW", reinterpret_cast<void*>(fixed_module_path));
    ImportHook shortening("GetShortPathNameW", reinterpret_cast<void*>(chosen_short_path));
    const wchar_t* path = get_program_path();
    exit(expected != nullptr && wcscmp(path, expected) == 0 ? 0 : 1);
}

}  // namespace

TEST(ProgramPath, ShortNameAnswers)
{
    EXPECT_EXIT(program_path_with(SHORT_FORM, L"C:\\LONGFO~1\\tool name.exe"), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(program_path_with(NO_SHORT_FORM, L"C:\\Long Folder\\tool name.exe"), testing::ExitedWithCode(0), "");
    // A directory gone between the two questions keeps its long form.
    EXPECT_EXIT(program_path_with(GONE, L"C:\\Long Folder\\tool name.exe"), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(program_path_with(GROWS, nullptr), testing::ExitedWithCode(3), "");
    // 4,088 units of short directory, a backslash and 13 of name: over 4,096.
    EXPECT_EXIT(program_path_with(HUGE_FORM, nullptr), testing::ExitedWithCode(3), "");
}
