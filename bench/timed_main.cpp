// The launcher's entry sequence with a clock between its steps, for a
// benchmark link of the launcher (this object first, then the kit, so that
// this wWinMain takes the place of the kit's). The steps and their order are
// those of launcher/main.cpp; keep the two in step.
//
// At the normal exit one line goes to standard error:
//
//   steps: to_entry_us=... argv_us=... dll_dir_us=... memo_us=... parent_us=...
//          target_us=... ctrl_us=... open_us=... current_us=... extract_us=...
//          directory_us=... argv0_us=... command_line_us=... create_us=...
//          wait_us=... total_us=...
//
// to_entry_us is the time from the process's creation to this entry: the
// loader's part, mapping the image with its payload included.
#include <windows.h>

#include "build/identity.h"
#include "launcher/child_process.h"
#include "launcher/command_line.h"
#include "launcher/console_control.h"
#include "report/fail.h"
#include "launcher/launch_environment.h"
#include "payload/cache_check.h"
#include "payload/extract.h"
#include "payload/leftovers.h"
#include "payload/main_entry.h"
#include "payload/open_archive.h"
#include "payload/staging.h"
#include "paths/target_path.h"
#include "paths/template.h"
#include "runtime/rt.h"

static LARGE_INTEGER frequency;

static long long now_us() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart * 1000000 / frequency.QuadPart;
}

static long long since_creation_us() {
    FILETIME created, exited, kernel, user, now;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    GetSystemTimeAsFileTime(&now);
    const long long c = (static_cast<long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    const long long n = (static_cast<long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return (n - c) / 10;
}

static const char* const STEP_NAMES[] = {"argv",      "dll_dir",   "memo",  "parent",       "target",
                                         "ctrl",      "open",      "current", "extract",    "directory",
                                         "argv0",     "command_line", "create", "wait"};
constexpr int STEPS = sizeof STEP_NAMES / sizeof STEP_NAMES[0];
static long long step_us[STEPS];
static long long to_entry_us;
static long long started_us;
static long long last_us;

static void step_done(int step) {
    const long long t = now_us();
    step_us[step] = t - last_us;
    last_us = t;
}

static void report_steps() {
    char line[1024];
    int used = rt_format(line, sizeof line, "steps: to_entry_us=%lld", to_entry_us);
    for (int i = 0; i < STEPS && used < static_cast<int>(sizeof line); ++i)
        used += rt_format(line + used, sizeof line - used, " %s_us=%lld", STEP_NAMES[i], step_us[i]);
    rt_stderr_format("%s total_us=%lld\n", line, last_us - started_us);
}

// make_files_current of launcher/main.cpp after its cache check.
static void unpack_files(const ArchiveView* view) {
    remove_stale_staging_folders();
    if (!target_directory_exists()) {
        if (extract_into_staging_folder(view)) return;
        if (cache_is_current(view)) return;
    }
    extract_payload(view);
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    to_entry_us = since_creation_us();
    QueryPerformanceFrequency(&frequency);
    started_us = last_us = now_us();
    rt_atexit(report_steps);

    wchar_t** argv = rt_argv();
    if (argv == nullptr) fatal_stop();
    const wchar_t* argv0 = argv[0];
    step_done(0);
    SetDllDirectoryW(L"");
    step_done(1);
    remove_memo_variables();
    step_done(2);
    publish_parent_process_id();
    step_done(3);
    if (!expand_path_template(target_directory, CACHE_SPEC, PATH_CHARS)) fail_expand_spec(CACHE_SPEC);
    make_absolute_target_dir();
    step_done(4);
    register_console_control_handler();
    step_done(5);

    const ArchiveView view = open_payload_archive();
    step_done(6);
    const bool current = cache_is_current(&view);
    step_done(7);
    if (!current) unpack_files(&view);
    static wchar_t main_executable[PATH_CHARS];
    if (!main_executable_of(&view, main_executable)) fail_find_header();
    step_done(8);

    publish_launcher_directory();
    step_done(9);
    publish_original_argv0(argv0);
    step_done(10);
    STARTUPINFOW startup = child_startup_info();
    wchar_t* command_line = build_child_command_line();
    step_done(11);
    const PROCESS_INFORMATION child = create_child(main_executable, command_line, &startup);
    step_done(12);
    const uint32_t code = wait_for_child(child);
    step_done(13);
    return static_cast<int>(code);
}
