// How the launcher loads the shell: from the system folder only, with the
// restricted default search where the system has it and by the full path
// where it lacks SetDefaultDllDirectories. Each case runs in a process of
// its own (the loaded shell is kept for the process's life).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "runtime/system_library.h"
#include "tests/win/support/import_hook.h"

namespace {

std::wstring loaded_name;
DWORD loaded_flags;
int directory_calls;
ImportHook* load_hook;

HMODULE WINAPI recording_load(LPCWSTR name, HANDLE file, DWORD flags)
{
    loaded_name = name;
    loaded_flags = flags;
    return original_of<HMODULE(WINAPI*)(LPCWSTR, HANDLE, DWORD)>(*load_hook)(name, file, flags);
}

BOOL WINAPI counting_set_dll_directory(LPCWSTR)
{
    ++directory_calls;
    return TRUE;
}

std::wstring system_shell_path()
{
    wchar_t folder[MAX_PATH];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, n) + L"\\shell32.dll";
}

// Splits a line through the shell and reports how the shell was loaded.
bool split_works()
{
    int count = 0;
    wchar_t** argv = shell_split_command_line(L"a \"b c\"", &count);
    return argv != nullptr && count == 2 && std::wstring(argv[1]) == L"b c";
}

}  // namespace

TEST(SystemLibrary, TheShellComesFromTheSystemFolderUnderTheRestrictedSearch)
{
    EXPECT_EXIT(
        {
            ImportHook load("LoadLibraryExW", reinterpret_cast<void*>(recording_load));
            ImportHook directory("SetDllDirectoryW", reinterpret_cast<void*>(counting_set_dll_directory));
            load_hook = &load;
            restrict_library_search();
            const bool ok = split_works() && loaded_name == L"shell32.dll" &&
                            loaded_flags == LOAD_LIBRARY_SEARCH_SYSTEM32 && directory_calls == 0;
            ExitProcess(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(SystemLibrary, WithoutSetDefaultDllDirectoriesTheShellIsLoadedByItsFullPath)
{
    EXPECT_EXIT(
        {
            ImportHook missing("SetDefaultDllDirectories", nullptr);
            ImportHook load("LoadLibraryExW", reinterpret_cast<void*>(recording_load));
            ImportHook directory("SetDllDirectoryW", reinterpret_cast<void*>(counting_set_dll_directory));
            load_hook = &load;
            restrict_library_search();
            const bool ok = split_works() && loaded_name == system_shell_path() &&
                            loaded_flags == LOAD_WITH_ALTERED_SEARCH_PATH && directory_calls == 1;
            ExitProcess(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(SystemLibrary, ShellFunctionsAnswerFailureWhenTheShellCannotBeLoaded)
{
    EXPECT_EXIT(
        {
            ImportHook load("LoadLibraryExW", reinterpret_cast<void*>(+[](LPCWSTR, HANDLE, DWORD) -> HMODULE {
                return nullptr;
            }));
            wchar_t folder[MAX_PATH];
            int count = 0;
            const bool ok = shell_folder_path(0x1C, 0, folder) == E_FAIL &&
                            shell_split_command_line(L"a b", &count) == nullptr;
            ExitProcess(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
