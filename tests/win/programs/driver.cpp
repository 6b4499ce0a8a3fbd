// Test driver: starts a program with CreateProcessW, waits, and writes the
// child's process id and full 32-bit exit code to a result file (Wine's own
// `wine` command passes on only the low 8 bits). The command line comes from
// a UTF-8 file and is used exactly as written, so tests control every unit.
//
//   driver.exe --program PATH --cmdline-file FILE --result FILE
//              [--count N] [--no-std-handles] [--cwd DIR]
//              [--kill-after-ms MS] [--timeout-ms MS]
//
// Result file, one line per copy: "<pid> <exit code>"; "<pid> killed" when
// --kill-after-ms ended it, "<pid> timeout" when --timeout-ms did. A line
// "start failed <error>" when CreateProcessW fails. Exit code: 0 when every
// copy was started, 1 otherwise; 1 and one line on standard error, and no
// result file, for wrong arguments or a result file it cannot write.
#include <windows.h>

#include "tests/win/support/utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

// The command line file, or the run ends: the harness always writes one.
static std::wstring read_command_line_file(const wchar_t* path) {
    std::wstring text;
    if (!read_utf8_file(path, &text)) {
        fwprintf(stderr, L"driver: cannot read %ls\n", path);
        exit(1);
    }
    return text;
}

int wmain(int argc, wchar_t** argv) {
    // The harness starts the driver with Wine's error messages of its memory
    // set-up on, to tell Wine's own failed start of the driver from ours; the
    // programs it starts get Wine's messages off again.
    SetEnvironmentVariableW(L"WINEDEBUG", L"-all");
    const wchar_t* program = nullptr;
    const wchar_t* cmdline_file = nullptr;
    const wchar_t* result_file = nullptr;
    const wchar_t* cwd = nullptr;
    int count = 1;
    bool no_std_handles = false;
    DWORD kill_after = INFINITE, timeout = INFINITE;
    for (int i = 1; i < argc; i++) {
        std::wstring a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == L"--program" && has_value) program = argv[++i];
        else if (a == L"--cmdline-file" && has_value) cmdline_file = argv[++i];
        else if (a == L"--result" && has_value) result_file = argv[++i];
        else if (a == L"--cwd" && has_value) cwd = argv[++i];
        else if (a == L"--count" && has_value) count = _wtoi(argv[++i]);
        else if (a == L"--kill-after-ms" && has_value) kill_after = (DWORD)_wtoi(argv[++i]);
        else if (a == L"--timeout-ms" && has_value) timeout = (DWORD)_wtoi(argv[++i]);
        else if (a == L"--no-std-handles") no_std_handles = true;
        else {
            fwprintf(stderr, L"driver: unknown argument %ls\n", argv[i]);
            return 1;
        }
    }
    if (!program || !cmdline_file || !result_file || count < 1) {
        fwprintf(stderr, L"driver: --program, --cmdline-file and --result are required\n");
        return 1;
    }
    std::wstring cmdline = read_command_line_file(cmdline_file);

    STARTUPINFOW si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    if (!no_std_handles) {
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }

    std::vector<PROCESS_INFORMATION> children;
    std::string report;
    bool all_started = true;
    for (int i = 0; i < count; i++) {
        std::vector<wchar_t> writable(cmdline.begin(), cmdline.end());
        writable.push_back(L'\0');
        PROCESS_INFORMATION pi;
        if (!CreateProcessW(program, writable.data(), nullptr, nullptr, !no_std_handles,
                            NORMAL_PRIORITY_CLASS, nullptr, cwd, &si, &pi)) {
            char line[64];
            snprintf(line, sizeof line, "start failed %lu\n", GetLastError());
            report += line;
            all_started = false;
            continue;
        }
        CloseHandle(pi.hThread);
        children.push_back(pi);
    }

    DWORD started = GetTickCount();
    for (PROCESS_INFORMATION& pi : children) {
        const char* ended_by = nullptr;
        DWORD limit = kill_after != INFINITE ? kill_after : timeout;
        if (limit != INFINITE) {
            DWORD spent = GetTickCount() - started;
            DWORD left = spent >= limit ? 0 : limit - spent;
            if (WaitForSingleObject(pi.hProcess, left) == WAIT_TIMEOUT) {
                TerminateProcess(pi.hProcess, 0xDEAD);
                WaitForSingleObject(pi.hProcess, INFINITE);
                ended_by = kill_after != INFINITE ? "killed" : "timeout";
            }
        } else {
            WaitForSingleObject(pi.hProcess, INFINITE);
        }
        char line[64];
        if (ended_by) {
            snprintf(line, sizeof line, "%lu %s\n", pi.dwProcessId, ended_by);
        } else {
            DWORD code = 0;
            if (!GetExitCodeProcess(pi.hProcess, &code)) code = 0xFFFFFFFF;
            snprintf(line, sizeof line, "%lu %lu\n", pi.dwProcessId, code);
        }
        report += line;
        CloseHandle(pi.hProcess);
    }

    // Every way of ending without a result says why on standard error, so
    // that a missing result with nothing said can only be a start of the
    // driver itself that never reached this program.
    FILE* out = _wfopen(result_file, L"wb");
    if (!out) {
        fwprintf(stderr, L"driver: cannot create %ls (%d)\n", result_file, errno);
        return 1;
    }
    bool written = fwrite(report.data(), 1, report.size(), out) == report.size();
    if (fclose(out) != 0 || !written) {
        fwprintf(stderr, L"driver: cannot write %ls (%d)\n", result_file, errno);
        return 1;
    }
    return all_started ? 0 : 1;
}
