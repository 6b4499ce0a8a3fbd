/*
 * Prepares the environment variables of the launch protocol. The memo variables have to go before
 * the cache path template is expanded, or inherited values could be used for it.
 */
#include "launcher/launch_environment.h"

#include <windows.h>

#include "format/process_id_text.h"
#include "paths/append.h"
#include "paths/env.h"
#include "paths/program_path.h"

void remove_memo_variables() {
    env_unset("ORVANE_ONEFILE_START");
    env_unset("ORVANE_ONEFILE_TIME_US");
    env_unset("ORVANE_ONEFILE_RANDOM");
}

void publish_parent_process_id() {
    wchar_t text[PROCESS_ID_TEXT_CHARS];
    process_id_text(GetCurrentProcessId(), text);
    env_set("ORVANE_ONEFILE_PARENT", text);
}

void launcher_directory_of(const wchar_t* program_path, wchar_t out[PROGRAM_PATH_CHARS]) {
    WideBuffer dir = wide_buffer(out, PROGRAM_PATH_CHARS);
    append_text(&dir, program_path);
    // Starting at the full length keeps a path without a backslash whole. For C:\app\run.exe the
    // last backslash is at index 6, which leaves C:\app.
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
