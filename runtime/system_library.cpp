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
// library's own dependencies beside it, in the system folder, first.
static HMODULE load_by_full_path(const wchar_t* name)
{
    wchar_t path[MAX_PATH + 32];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    UINT at = length;
    path[at++] = L'\\';
    for (UINT i = 0; name[i] != 0; ++i) {
        if (at + 1 >= sizeof path / sizeof path[0]) return nullptr;
        path[at++] = name[i];
    }
    path[at] = 0;
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE load_system_library(const wchar_t* name)
{
    HMODULE library = nullptr;
    if (g_search_restricted) library = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) library = load_by_full_path(name);
    return library;
}

// Loaded on first use only: a warm start that needs no shell folder pays for
// the shell once, when the command line is split.
static HMODULE shell_library()
{
    if (g_shell == nullptr) g_shell = load_system_library(L"shell32.dll");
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
