#include "tools/support/system.h"

#include <windows.h>

#include "tools/support/wide_windows.h"

long online_processors() {
    DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return n < 1 ? 1 : (long)n;
}

bool standard_error_is_terminal() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

long long monotonic_ms() { return (long long)GetTickCount64(); }

bool environment_value(const char* name, std::string* value) {
    std::wstring wide_name = wide_from_utf8(name);
    DWORD need = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (need == 0) return false;
    std::wstring v(need, L'\0');
    DWORD got = GetEnvironmentVariableW(wide_name.c_str(), &v[0], need);
    if (got >= need) return false;
    v.resize(got);
    *value = utf8_from_wide(v);
    return true;
}

std::string own_program_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, &path[0], (DWORD)path.size());
        if (n == 0) return "";
        if (n < path.size()) {
            path.resize(n);
            return utf8_from_wide(path);
        }
        path.resize(path.size() * 2);
    }
}

std::string own_directory() {
    std::string path = own_program_path();
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}
