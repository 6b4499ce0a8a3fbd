#include "tests/win/support/wine_start.h"

#include "tests/win/support/utf8.h"

#include <gtest/gtest.h>

#include <vector>

bool under_wine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

bool is_wine_start_failure(DWORD error)
{
    return error == ERROR_INTERNAL_ERROR && under_wine();
}

// The log's name as the scripts give it, a Unix path, becomes a path Wine
// can open; a Windows path stays as it is.
static std::wstring log_path(const wchar_t* value)
{
    if (value[0] != L'/') return value;
    typedef wchar_t*(CDECL * DosName)(const char*);
    auto dos_name = reinterpret_cast<DosName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (dos_name == nullptr) return value;
    wchar_t* dos = dos_name(narrow(value).c_str());
    if (dos == nullptr) return value;
    std::wstring path = dos;
    HeapFree(GetProcessHeap(), 0, dos);
    return path;
}

// A program that the Python harness starts names its test and case the
// way the harness's own retry log does (harness/retry.py).
static std::string test_named_by_the_harness()
{
    wchar_t value[1024];
    DWORD n = GetEnvironmentVariableW(L"ORVANE_TEST_NAME", value, 1024);
    if (n == 0 || n >= 1024) return "(outside a test)";
    std::string name = narrow(value);
    n = GetEnvironmentVariableW(L"ORVANE_CURRENT_CASE", value, 1024);
    if (n > 0 && n < 1024) name += " " + narrow(value);
    return name;
}

void count_wine_retry(const std::string& what)
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string line = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name()
                                       : test_named_by_the_harness();
    line += "\t" + what + "\n";
    std::printf("Wine retry: %s", line.c_str());
    std::fflush(stdout);

    wchar_t value[32768];
    DWORD n = GetEnvironmentVariableW(L"ORVANE_WINE_RETRY_LOG", value, 32768);
    if (n == 0 || n >= 32768) return;
    // Appends from several test programs at once land whole.
    HANDLE log = CreateFileW(log_path(value).c_str(), FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (log == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(log);
}

typedef BOOL(WINAPI* CreateProcessFunction)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES,
                                            LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR,
                                            LPSTARTUPINFOW, LPPROCESS_INFORMATION);

// The system's own function, not the import slot, which may lead back here
// when an ImportHook put this function there; looked up when the program
// starts, before any hook can stand in for GetProcAddress too.
static const auto create_process = reinterpret_cast<CreateProcessFunction>(
    reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateProcessW")));

BOOL WINAPI create_process_once_more(LPCWSTR application, LPWSTR command_line,
                                     LPSECURITY_ATTRIBUTES process, LPSECURITY_ATTRIBUTES thread,
                                     BOOL inherit, DWORD flags, LPVOID environment,
                                     LPCWSTR directory, LPSTARTUPINFOW startup,
                                     LPPROCESS_INFORMATION info)
{
    // CreateProcessW may write to the command line; the second try gets it
    // as the caller gave it.
    std::vector<wchar_t> kept;
    if (command_line != nullptr) kept.assign(command_line, command_line + wcslen(command_line) + 1);
    if (create_process(application, command_line, process, thread, inherit, flags, environment,
                       directory, startup, info))
        return TRUE;
    DWORD error = GetLastError();
    if (!is_wine_start_failure(error)) return FALSE;
    std::wstring program = application != nullptr ? application : kept.data();
    count_wine_retry("CreateProcessW ERROR_INTERNAL_ERROR starting " +
                     narrow(program.substr(0, 200)));
    if (command_line != nullptr) std::copy(kept.begin(), kept.end(), command_line);
    return create_process(application, command_line, process, thread, inherit, flags, environment,
                          directory, startup, info);
}
