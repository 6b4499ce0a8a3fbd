#include "launcher/launch_environment.h"

#include <windows.h>

#include "report/fail.h"
#include "paths/append.h"
#include "paths/env.h"
#include "paths/program_path.h"
#include "runtime/rt.h"

// Room for any decimal process id, terminator included.
constexpr unsigned PROCESS_ID_CHARS = 128;

void remove_memo_variables() {
    env_unset("ORVANE_ONEFILE_START");
    env_unset("ORVANE_ONEFILE_TIME_US");
    env_unset("ORVANE_ONEFILE_RANDOM");
}

void publish_parent_process_id() {
    char narrow[PROCESS_ID_CHARS];
    rt_format(narrow, sizeof narrow, "%ld", static_cast<long>(GetCurrentProcessId()));

    wchar_t wide[PROCESS_ID_CHARS];
    WideBuffer text = wide_buffer(wide, PROCESS_ID_CHARS);
    for (const char* p = narrow; *p != '\0'; ++p) {
        // One byte at a time, so that a locale with multibyte sequences
        // could never merge two digits into one unit.
        const char byte[2] = {*p, '\0'};
        wchar_t unit[2];
        if (rt_mbstowcs(unit, byte, 2) != 1) fatal_stop();
        append_unit(&text, unit[0]);
    }
    env_set("ORVANE_ONEFILE_PARENT", wide);
}

void launcher_directory_of(const wchar_t* program_path, wchar_t out[PROGRAM_PATH_CHARS]) {
    WideBuffer dir = wide_buffer(out, PROGRAM_PATH_CHARS);
    append_text(&dir, program_path);
    size_t cut = dir.length;
    for (size_t i = 0; i < dir.length; ++i) {
        if (out[i] == L'\\') cut = i;
    }
    truncate_to(&dir, cut);
}

void publish_launcher_directory() {
    static wchar_t directory[PROGRAM_PATH_CHARS];
    launcher_directory_of(get_program_path(), directory);
    env_set("ORVANE_ONEFILE_DIRECTORY", directory);
}

void publish_original_argv0(const wchar_t* argv0) {
    env_set("ORVANE_ORIGINAL_ARGV0", argv0);
}
