#include "runtime/system_library.h"

typedef BOOL(WINAPI* SetDefaultDllDirectoriesFunction)(DWORD);
typedef HRESULT(WINAPI* GetFolderPathFunction)(HWND, int, HANDLE, DWORD, LPWSTR);
typedef LPWSTR*(WINAPI* SplitCommandLineFunction)(LPCWSTR, int*);

static bool g_search_restricted;
static HMODULE g_shell;

void restrict_library_search()
{
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto restrict_search = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (restrict_search != nullptr && restrict_search(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        g_search_restricted = true;
        return;
    }
    // SetDllDirectoryW also changes the search of the child processes, so it
    // is only the fall-back: with the default directories set above, the
    // child keeps its own default search.
    SetDllDirectoryW(L"");
}

// Without the restricted search, the full path makes the system look for the
// shell's own dependencies beside it, in the system folder, first.
static HMODULE load_shell_by_full_path()
{
    wchar_t path[MAX_PATH + 16];
    static const wchar_t NAME[] = L"\\shell32.dll";
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    for (UINT i = 0; i < sizeof NAME / sizeof NAME[0]; ++i) path[length + i] = NAME[i];
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Loaded on first use only: a warm start that needs no shell folder pays for
// the shell once, when the command line is split.
static HMODULE shell_library()
{
    if (g_shell != nullptr) return g_shell;
    if (g_search_restricted) g_shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (g_shell == nullptr) g_shell = load_shell_by_full_path();
    return g_shell;
}

// Looked up at every call rather than kept, so that a test can substitute
// the function through GetProcAddress.
static void* shell_function(const char* name)
{
    const HMODULE shell = shell_library();
    if (shell == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(shell, name));
}

HRESULT shell_folder_path(int csidl, DWORD flags, wchar_t folder[MAX_PATH])
{
    const auto get = reinterpret_cast<GetFolderPathFunction>(shell_function("SHGetFolderPathW"));
    if (get == nullptr) return E_FAIL;
    return get(nullptr, csidl, nullptr, flags, folder);
}

wchar_t** shell_split_command_line(const wchar_t* line, int* count)
{
    const auto split = reinterpret_cast<SplitCommandLineFunction>(shell_function("CommandLineToArgvW"));
    if (split == nullptr) return nullptr;
    return split(line, count);
}
