// Sends a real console control event to a program that shares this
// program's console, or ends it as Task Manager would, and reports how the
// program ended.
//
//   console_event.exe --program PATH --cmdline-file FILE --result FILE
//                     (--event N | --terminate CODE) [--ready FILE]
//                     [--delay-ms MS] [--new-group] [--resend-after-ms MS]
//
// Starts PATH with the command line of FILE (UTF-8, used as written) on this
// console, waits until the file named by --ready exists (at most 30 s), then
// --delay-ms more, and sends event N with GenerateConsoleCtrlEvent (to the
// program's own group with --new-group, else to every process of the
// console); with --terminate, ends the program with TerminateProcess and
// CODE instead (the "event" below). When the ready file holds a process id
// (the probe writes its own there), that process is watched too. With
// --resend-after-ms, the event is sent once more when the program still runs
// that long after it. The result file gets one line:
//
//   <console> <pid> <exit code> <ms from event to end> [<watched pid> <exit
//   code> <ms from event to end>] <events sent>
//
// where <console> says whether this program had a console ("inherited" or
// "none"); "-1" stands for an end before the event.
//
// Under Wine 8 a program has a console only when it is started on a terminal
// (AllocConsole fails without a display), GUI-subsystem programs started from
// it share that console (Windows gives them none), and only CTRL_C_EVENT sent
// to the whole console (group 0) arrives: CTRL_BREAK_EVENT and events for one
// group do not.
#include <windows.h>

#include "tests/win/support/utf8.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// A file's text, empty when it cannot be read (yet).
static std::wstring text_of(const wchar_t* path) {
    std::wstring text;
    read_utf8_file(path, &text);
    return text;
}

// This program stays alive through the event it sends itself.
static BOOL WINAPI ignore_event(DWORD) { return TRUE; }

int wmain(int argc, wchar_t** argv) {
    const wchar_t *program = nullptr, *cmdline_file = nullptr, *result_file = nullptr,
                  *ready = nullptr;
    DWORD event = CTRL_C_EVENT, delay_ms = 0, resend_after_ms = 0, terminate_code = 0;
    bool new_group = false, terminate = false;
    for (int i = 1; i < argc; i++) {
        std::wstring a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == L"--program" && has_value) program = argv[++i];
        else if (a == L"--cmdline-file" && has_value) cmdline_file = argv[++i];
        else if (a == L"--result" && has_value) result_file = argv[++i];
        else if (a == L"--ready" && has_value) ready = argv[++i];
        else if (a == L"--event" && has_value) event = (DWORD)_wtoi(argv[++i]);
        else if (a == L"--terminate" && has_value) {
            terminate = true;
            terminate_code = (DWORD)wcstoul(argv[++i], nullptr, 0);
        }
        else if (a == L"--delay-ms" && has_value) delay_ms = (DWORD)_wtoi(argv[++i]);
        else if (a == L"--resend-after-ms" && has_value) resend_after_ms = (DWORD)_wtoi(argv[++i]);
        else if (a == L"--new-group") new_group = true;
        else {
            fwprintf(stderr, L"console_event: unknown argument %ls\n", argv[i]);
            return 1;
        }
    }
    if (!program || !cmdline_file || !result_file) {
        fwprintf(stderr, L"console_event: --program, --cmdline-file and --result are required\n");
        return 1;
    }
    DWORD list[4];
    const char* console = GetConsoleProcessList(list, 4) != 0 ? "inherited" : "none";
    SetConsoleCtrlHandler(ignore_event, TRUE);

    std::wstring cmdline = text_of(cmdline_file);
    std::vector<wchar_t> writable(cmdline.begin(), cmdline.end());
    writable.push_back(L'\0');
    STARTUPINFOW si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(program, writable.data(), nullptr, nullptr, FALSE,
                        new_group ? CREATE_NEW_PROCESS_GROUP : 0, nullptr, nullptr, &si, &pi)) {
        fwprintf(stderr, L"console_event: start failed %lu\n", GetLastError());
        return 1;
    }
    CloseHandle(pi.hThread);

    HANDLE watched = nullptr;
    DWORD watched_pid = 0;
    if (ready) {
        for (int i = 0; i < 3000 && GetFileAttributesW(ready) == INVALID_FILE_ATTRIBUTES; ++i) {
            if (WaitForSingleObject(pi.hProcess, 10) == WAIT_OBJECT_0) break;
        }
        // The probe's file may exist a moment before its id is written in it.
        std::wstring pid_text = text_of(ready);
        for (int i = 0; i < 500 && pid_text.empty() && GetFileAttributesW(ready) != INVALID_FILE_ATTRIBUTES; ++i) {
            Sleep(10);
            pid_text = text_of(ready);
        }
        watched_pid = (DWORD)wcstoul(pid_text.c_str(), nullptr, 10);
        if (watched_pid != 0) {
            watched = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, watched_pid);
        }
    }
    Sleep(delay_ms);
    HANDLE ends[2] = {pi.hProcess, watched};
    DWORD pids[2] = {pi.dwProcessId, watched_pid};
    const int count = watched != nullptr ? 2 : 1;
    long long spent[2] = {-1, -1};
    bool running[2];
    for (int i = 0; i < count; ++i) running[i] = WaitForSingleObject(ends[i], 0) == WAIT_TIMEOUT;

    auto send = [&]() {
        if (terminate) {
            if (!TerminateProcess(pi.hProcess, terminate_code)) {
                fwprintf(stderr, L"console_event: TerminateProcess failed %lu\n", GetLastError());
            }
        } else if (!GenerateConsoleCtrlEvent(event, new_group ? pi.dwProcessId : 0)) {
            fwprintf(stderr, L"console_event: GenerateConsoleCtrlEvent failed %lu\n", GetLastError());
        }
    };
    ULONGLONG sent = GetTickCount64();
    send();
    int sends = 1;
    // Each end is timed as it happens, whichever comes first.
    for (;;) {
        HANDLE waiting[2];
        int index[2], n = 0;
        for (int i = 0; i < count; ++i) {
            if (running[i]) {
                waiting[n] = ends[i];
                index[n++] = i;
            }
        }
        if (n == 0) break;
        DWORD wait = INFINITE;
        if (resend_after_ms != 0 && sends == 1 && running[0]) {
            ULONGLONG spent_ms = GetTickCount64() - sent;
            wait = spent_ms >= resend_after_ms ? 0 : (DWORD)(resend_after_ms - spent_ms);
        }
        DWORD r = WaitForMultipleObjects(n, waiting, FALSE, wait);
        if (r == WAIT_TIMEOUT) {
            send();
            sends++;
            continue;
        }
        if (r >= WAIT_OBJECT_0 + (DWORD)n) break;
        int i = index[r - WAIT_OBJECT_0];
        running[i] = false;
        spent[i] = (long long)(GetTickCount64() - sent);
    }
    std::string line = console;
    for (int i = 0; i < count; ++i) {
        DWORD code = 0;
        if (!GetExitCodeProcess(ends[i], &code)) code = 0xFFFFFFFF;
        char part[80];
        snprintf(part, sizeof part, " %lu %lu %lld", pids[i], code, spent[i]);
        line += part;
    }
    line += " " + std::to_string(sends);
    FILE* out = _wfopen(result_file, L"wb");
    if (!out) return 1;
    fprintf(out, "%s\n", line.c_str());
    fclose(out);
    return 0;
}
