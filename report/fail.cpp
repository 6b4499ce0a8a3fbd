// Failure reporting: one fixed English line, then the end of the process.
// A reported failure ends with exit code 2 through the normal exit (exit
// handlers, standard output flushed); the fatal stop ends at once, silently.
// Whatever the run was unpacking when it failed (its staging folder, a
// temporary file) goes before the line, so a failed start leaves nothing.
#include "report/fail.h"

#include "runtime/rt.h"

#include <windows.h>

// Set by the layer that has something to take back (payload/'s record of its
// staging folder and temporary file); this floor knows nothing of it.
static void (*failure_undo)();

void set_failure_undo(void (*undo)()) {
    failure_undo = undo;
}

static void undo_on_failure() {
    if (failure_undo != nullptr) failure_undo();
}

static bool is_line_break(wchar_t unit) {
    return unit == L'\r' || unit == L'\n';
}

void report_system_error(const char* text, uint32_t code) {
    wchar_t* message = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    unsigned long shown = code;
    if (length == 0 || message == nullptr) {
        rt_stderr_format("%s ([Error %lu] <unknown>)\n", text, shown);
        return;
    }
    while (length > 0 && is_line_break(message[length - 1])) length--;
    message[length] = 0;
    // The system's buffer is not released: the process ends right after.
    rt_stderr_format("%s ([Error %lu] %ls)\n", text, shown, message);
}

void fail_plain(const char* text) {
    undo_on_failure();
    rt_stdout_line(text);
    rt_exit(FAILURE_EXIT_CODE);
}

void fail_system_error(const char* text, uint32_t code) {
    undo_on_failure();
    report_system_error(text, code);
    rt_exit(FAILURE_EXIT_CODE);
}

void fail_unpack_file() {
    fail_system_error("Error, couldn't unpack file to target path.", GetLastError());
}

void fail_launch_child(uint32_t code) {
    fail_system_error("Error, couldn't launch child", code);
}

void fail_decode() {
    fail_plain("Error, couldn't decode attached data.");
}

void fail_find_header() {
    fail_plain("Error, couldn't find attached data header.");
}

void fail_allocate() {
    fail_plain("Error, couldn't allocate memory.");
}

void fail_open_for_writing(const wchar_t* path) {
    undo_on_failure();
    rt_stderr_format("Error, failed to open '%ls' for writing.\n", path);
    rt_exit(FAILURE_EXIT_CODE);
}

void fail_expand_spec(const wchar_t* spec) {
    undo_on_failure();
    rt_stderr_format("Error, couldn't runtime expand spec '%ls'.\n", spec);
    fatal_stop();
}

void fatal_stop() {
    undo_on_failure();
    rt_stop();
}
