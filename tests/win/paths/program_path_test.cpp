#include "paths/program_path.h"

#include "paths/path_chars.h"
#include "tests/win/paths/child_run.h"
#include "tests/win/paths/import_hook.h"
#include "tests/win/paths/wide_report.h"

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
