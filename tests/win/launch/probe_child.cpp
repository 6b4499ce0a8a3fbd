#include "tests/win/launch/probe_child.h"

#include "launcher/child_process.h"
#include "format/path_chars.h"
#include "tests/win/support/wine_start.h"

#include <wchar.h>

std::wstring probe_path() {
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    return path.substr(0, path.rfind(L'\\') + 1) + L"probe.exe";
}

static wchar_t probe_image_path[PATH_CHARS];

const wchar_t* probe_image() { return probe_image_path; }

std::wstring prepare_probe(DWORD code, DWORD sleep_ms, const wchar_t* events, const wchar_t* report) {
    SetEnvironmentVariableW(L"PROBE_EXIT", std::to_wstring(code).c_str());
    SetEnvironmentVariableW(L"PROBE_SLEEP_MS", std::to_wstring(sleep_ms).c_str());
    SetEnvironmentVariableW(L"PROBE_EVENTS", events);
    SetEnvironmentVariableW(L"PROBE_REPORT", report);
    std::wstring path = probe_path();
    wcscpy(probe_image_path, path.c_str());
    return L"\"" + path + L"\"";
}

Child start_probe(DWORD code, DWORD sleep_ms, const wchar_t* events) {
    std::wstring cmdline = prepare_probe(code, sleep_ms, events);
    STARTUPINFOW startup = child_startup_info();
    Child child;
    {
        // create_child ends the run on a failed start, as the launcher must;
        // Wine's own start failure gets one more try first, counted.
        WineStartRetry retry;
        child.info = create_child(probe_image(), &cmdline[0], &startup);
    }
    DuplicateHandle(GetCurrentProcess(), child.info.hProcess, GetCurrentProcess(), &child.own, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
    return child;
}

DWORD exit_code_of(HANDLE process) {
    DWORD code = 0xBAD;
    WaitForSingleObject(process, 30000);
    GetExitCodeProcess(process, &code);
    return code;
}

bool is_in_a_job(HANDLE process) {
    BOOL in_job = FALSE;
    return IsProcessInJob(process, nullptr, &in_job) && in_job;
}
