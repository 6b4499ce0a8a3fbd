// Probe application: packed as a launcher's main executable, it reports what
// it received from the launcher as one JSON object (ASCII, every other UTF-16
// unit as a \u escape, so lone surrogates survive) and exits with the code it
// is told. Everything it does is chosen through environment variables:
//
//   PROBE_REPORT   Windows path of the report file; without it the report
//                  goes to standard output
//   PROBE_EXIT     exit code, decimal or 0x hex, all 32 bits (default 0)
//   PROBE_STDOUT   text (UTF-8) written to standard output
//   PROBE_STDERR   text (UTF-8) written to standard error
//   PROBE_STDIN    "1": read standard input to its end; reported as hex
//   PROBE_EVENTS   "ignore": console events are handled and ignored;
//                  "exit": a console event ends the probe with PROBE_EXIT
//   PROBE_SAVE_MS  with "exit": the time the probe takes after the event
//                  before it ends (saving its work, as it were)
//   PROBE_SAVE     with "exit": Windows path of a file written with "saved"
//                  once that time has passed, right before the end
//   PROBE_SPAWN    a command line the probe starts as a child of its own,
//                  inheriting no handle, before the ready file
//   PROBE_READY    Windows path of a file created once the probe is set up;
//                  it holds the probe's process id and a newline
//   PROBE_SLEEP_MS sleep this long before exiting
//   PROBE_FILES    names of files beside the probe (relative to its folder,
//                  separated by ';'), each read whole after the sleep; one
//                  that cannot be read ends the probe with 0x4c4f5354 ("LOST")
//
//   PROBE_PARENT   "1": the report's "parent" holds the threads and the
//                  module names (lower case) of the process that
//                  ORVANE_ONEFILE_PARENT names, the launcher, while it waits
// The report's "in_job" says whether the probe runs in a job object.
//
// Order: events set up, stdin read, report written, stdout/stderr text
// written, child started, ready file created, sleep, files read, exit.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <wctype.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/win/support/utf8.h"

static const wchar_t* const PROTOCOL_VARIABLES[] = {
    L"ORVANE_ONEFILE_PARENT", L"ORVANE_ONEFILE_DIRECTORY", L"ORVANE_ORIGINAL_ARGV0",
    L"ORVANE_ONEFILE_START",  L"ORVANE_ONEFILE_TIME_US",   L"ORVANE_ONEFILE_RANDOM",
};

static bool get_env(const wchar_t* name, std::wstring* value) {
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return false;   // missing: an empty value still needs 1 unit
    std::vector<wchar_t> buf(size);
    DWORD n = GetEnvironmentVariableW(name, buf.data(), size);
    value->assign(buf.data(), n);
    return true;
}

static std::wstring env_or_empty(const wchar_t* name) {
    std::wstring v;
    get_env(name, &v);
    return v;
}

static std::string json_string(const std::wstring& w) {
    std::string out = "\"";
    for (wchar_t c : w) {
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += (char)c;
        } else if (c >= 0x20 && c < 0x7f) {
            out += (char)c;
        } else {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", (unsigned)c);
            out += esc;
        }
    }
    return out + "\"";
}

static std::string hex(const std::string& bytes) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += DIGITS[b >> 4];
        out += DIGITS[b & 15];
    }
    return out;
}

static const char* handle_type(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr) return "none";
    if (h == INVALID_HANDLE_VALUE) return "invalid";
    switch (GetFileType(h)) {
    case FILE_TYPE_DISK: return "disk";
    case FILE_TYPE_CHAR: return "char";
    case FILE_TYPE_PIPE: return "pipe";
    default: return "unknown";
    }
}

static void write_handle(DWORD which, const std::string& bytes) {
    HANDLE h = GetStdHandle(which);
    DWORD done;
    if (!bytes.empty()) WriteFile(h, bytes.data(), (DWORD)bytes.size(), &done, nullptr);
}

static std::string read_stdin() {
    std::string bytes;
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    char buf[4096];
    DWORD n;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) bytes.append(buf, n);
    return bytes;
}

static DWORD exit_code() {
    std::string text = narrow(env_or_empty(L"PROBE_EXIT"));
    return (DWORD)strtoul(text.c_str(), nullptr, 0);
}

static BOOL WINAPI ignore_event(DWORD) { return TRUE; }

static void write_file(const std::wstring& path, const std::string& bytes) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) ExitProcess(0x50524f42);   // "PROB": cannot report
    DWORD done;
    WriteFile(f, bytes.data(), (DWORD)bytes.size(), &done, nullptr);
    CloseHandle(f);
}

static BOOL WINAPI exit_on_event(DWORD) {
    std::wstring save_ms = env_or_empty(L"PROBE_SAVE_MS");
    if (!save_ms.empty()) Sleep((DWORD)wcstoul(save_ms.c_str(), nullptr, 0));
    std::wstring saved = env_or_empty(L"PROBE_SAVE");
    if (!saved.empty()) write_file(saved, "saved");
    ExitProcess(exit_code());
}

// Started with bInheritHandles FALSE: the child holds nothing of ours.
static void start_own_child(const std::wstring& command_line) {
    std::vector<wchar_t> writable(command_line.begin(), command_line.end());
    writable.push_back(L'\0');
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ExitProcess(0x5350574e);   // "SPWN": the child did not start
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

// The launcher as it waits for the probe: its thread count and modules.
static std::string parent_report() {
    std::wstring text;
    if (!get_env(L"ORVANE_ONEFILE_PARENT", &text)) return "null";
    const DWORD pid = DWORD(wcstoul(text.c_str(), nullptr, 10));
    int threads = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 thread = {};
    thread.dwSize = sizeof thread;
    for (BOOL more = snap != INVALID_HANDLE_VALUE && Thread32First(snap, &thread); more;
         more = Thread32Next(snap, &thread))
        if (thread.th32OwnerProcessID == pid) ++threads;
    if (snap != INVALID_HANDLE_VALUE) CloseHandle(snap);
    std::string r = "{\"threads\": " + std::to_string(threads) + ", \"modules\": [";
    snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    MODULEENTRY32W module = {};
    module.dwSize = sizeof module;
    bool first = true;
    for (BOOL more = snap != INVALID_HANDLE_VALUE && Module32FirstW(snap, &module); more;
         more = Module32NextW(snap, &module)) {
        std::wstring name = module.szModule;
        for (wchar_t& c : name) c = wchar_t(towlower(c));
        r += (first ? "" : ", ") + json_string(name);
        first = false;
    }
    if (snap != INVALID_HANDLE_VALUE) CloseHandle(snap);
    return r + "]}";
}

static std::string report() {
    std::string r = "{";
    std::wstring cmdline = GetCommandLineW();
    r += "\"command_line\": " + json_string(cmdline);

    r += ", \"argv\": [";
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(cmdline.c_str(), &argc);
    for (int i = 0; argv && i < argc; ++i) r += (i ? ", " : "") + json_string(argv[i]);
    r += "]";

    r += ", \"env\": {";
    bool first = true;
    for (const wchar_t* name : PROTOCOL_VARIABLES) {
        std::wstring value;
        r += first ? "" : ", ";
        first = false;
        r += json_string(name) + ": " + (get_env(name, &value) ? json_string(value) : "null");
    }
    r += "}";

    wchar_t path[32768];
    DWORD n = GetModuleFileNameW(nullptr, path, 32768);
    r += ", \"module_path\": " + json_string(std::wstring(path, n));
    n = GetCurrentDirectoryW(32768, path);
    r += ", \"current_directory\": " + json_string(std::wstring(path, n));
    r += ", \"pid\": " + std::to_string(GetCurrentProcessId());
    DWORD console_processes[4];
    r += ", \"console\": ";
    r += GetConsoleProcessList(console_processes, 4) != 0 ? "true" : "false";
    BOOL in_job = FALSE;
    IsProcessInJob(GetCurrentProcess(), nullptr, &in_job);
    r += std::string(", \"in_job\": ") + (in_job ? "true" : "false");
    r += std::string(", \"handles\": {\"stdin\": \"") + handle_type(STD_INPUT_HANDLE) +
         "\", \"stdout\": \"" + handle_type(STD_OUTPUT_HANDLE) + "\", \"stderr\": \"" +
         handle_type(STD_ERROR_HANDLE) + "\"}";
    if (env_or_empty(L"PROBE_PARENT") == L"1") r += ", \"parent\": " + parent_report();
    return r;
}

static bool file_readable(const std::wstring& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    char buffer[65536];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(f, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0) {}
    CloseHandle(f);
    return ok;
}

static bool files_readable(const std::wstring& names) {
    if (names.empty()) return true;
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self, n);
    dir = dir.substr(0, dir.rfind(L'\\') + 1);
    size_t at = 0;
    while (at <= names.size()) {
        size_t end = names.find(L';', at);
        if (end == std::wstring::npos) end = names.size();
        if (end > at && !file_readable(dir + names.substr(at, end - at))) return false;
        at = end + 1;
    }
    return true;
}

int wmain() {
    std::wstring events = env_or_empty(L"PROBE_EVENTS");
    if (events == L"ignore") SetConsoleCtrlHandler(ignore_event, TRUE);
    if (events == L"exit") SetConsoleCtrlHandler(exit_on_event, TRUE);

    std::string text = report();
    if (env_or_empty(L"PROBE_STDIN") == L"1") text += ", \"stdin\": \"" + hex(read_stdin()) + "\"";
    text += "}\n";
    std::wstring report_path = env_or_empty(L"PROBE_REPORT");
    if (report_path.empty()) write_handle(STD_OUTPUT_HANDLE, text);
    else write_file(report_path, text);

    write_handle(STD_OUTPUT_HANDLE, narrow(env_or_empty(L"PROBE_STDOUT")));
    write_handle(STD_ERROR_HANDLE, narrow(env_or_empty(L"PROBE_STDERR")));

    std::wstring spawn = env_or_empty(L"PROBE_SPAWN");
    if (!spawn.empty()) start_own_child(spawn);

    std::wstring ready = env_or_empty(L"PROBE_READY");
    if (!ready.empty()) write_file(ready, std::to_string(GetCurrentProcessId()) + "\n");
    std::wstring sleep_ms = env_or_empty(L"PROBE_SLEEP_MS");
    if (!sleep_ms.empty()) Sleep((DWORD)wcstoul(sleep_ms.c_str(), nullptr, 0));
    if (!files_readable(env_or_empty(L"PROBE_FILES"))) ExitProcess(0x4c4f5354);
    ExitProcess(exit_code());
}
