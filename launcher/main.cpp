// The launcher's entry: fix the cache directory, make its files current,
// run the main executable as a child and end with the child's exit code.
#include <windows.h>

#include "identity/identity.h"
#include "launcher/child_process.h"
#include "launcher/command_line.h"
#include "launcher/console_control.h"
#include "report/fail.h"
#include "launcher/folder_pin.h"
#include "launcher/launch_environment.h"
#include "launcher/progress_window.h"
#include "launcher/remove_after_run.h"
#include "launcher/remove_older_versions.h"
#include "launcher/step_marks.h"
#include "payload/cache_check.h"
#include "payload/extract.h"
#include "payload/leftovers.h"
#include "payload/main_entry.h"
#include "payload/open_archive.h"
#include "payload/staging.h"
#include "paths/target_path.h"
#include "paths/template.h"
#include "runtime/rt.h"

static const wchar_t* program_name_as_typed() {
    wchar_t** argv = rt_argv();
    if (argv == nullptr) fatal_stop();   // the system could not split the command line
    return argv[0];
}

static void fix_target_directory() {
    if (!expand_path_template(target_directory, CACHE_SPEC, PATH_CHARS)) fail_expand_spec(CACHE_SPEC);
    make_absolute_target_dir();
}

// A new version is unpacked into a folder of its own and moved into place
// at once; a tree that exists but is not current (or one another launcher
// put there first) is repaired file by file. True when this launcher's
// extraction made the files current: only then may other versions be
// cleared away.
static bool unpack_unless_current(const ArchiveView* view) {
    uint32_t first_stale = first_stale_entry(view);
    mark_step("current");
    if (first_stale == ALL_CURRENT) return false;
    show_progress_while_unpacking(view);
    remove_stale_staging_folders();
    if (!target_directory_exists()) {
        if (extract_into_staging_folder(view)) return true;
        first_stale = first_stale_entry(view);
        if (first_stale == ALL_CURRENT) return false;
    }
    // The repair starts where the check found the first difference.
    extract_payload(view, first_stale);
    return true;
}

// The files are current once this returns, and the main executable's path
// comes back in `main_executable`.
static bool make_files_current(const ArchiveView* view, wchar_t main_executable[PATH_CHARS]) {
    const bool unpacked = unpack_unless_current(view);
    if (!main_executable_of(view, main_executable)) fail_find_header();
    return unpacked;
}

// Each mark names the step just done: nothing in the launcher, a clock in
// the benchmark's timed build (launcher/step_marks.h).
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    mark_step("entry");
    require_filled_configuration();
    mark_step("config");
    const wchar_t* argv0 = program_name_as_typed();
    mark_step("argv");
    remove_memo_variables();
    mark_step("memo");
    publish_parent_process_id();
    mark_step("parent");
    fix_target_directory();
    mark_step("target");
    register_console_control_handler();
    mark_step("ctrl");
    show_splash_if_any();

    const ArchiveView view = open_payload_archive();
    mark_step("open");
    // Pinned before its check, no other version's removal takes the folder
    // from then on; one this start made is pinned once made, and made once
    // more if a removal moved it away in between.
    static wchar_t main_executable[PATH_CHARS];
    pin_cache_folder();
    mark_step("pin");
    bool unpacked = make_files_current(&view, main_executable);
    if (!pin_cache_folder()) unpacked = make_files_current(&view, main_executable) || unpacked;
    close_progress_window();
    mark_step("extract");

    publish_launcher_directory();
    mark_step("directory");
    publish_original_argv0(argv0);
    mark_step("argv0");
    STARTUPINFOW startup = child_startup_info();
    wchar_t* command_line = build_child_command_line();
    mark_step("command_line");
    const PROCESS_INFORMATION child = create_child(main_executable, command_line, &startup);
    mark_step("create");
    close_splash_when_child_shows(child.hProcess);
    // While the child runs, so that its start waits for nothing.
    if (older_versions_to_remove(unpacked)) remove_older_versions();
    remove_ended_runs();
    mark_step("removals");
    const uint32_t exit_code = wait_for_child(child);
    mark_step("wait");
    unpin_cache_folder();
    remove_after_run();
    mark_step("after_run");
    return static_cast<int>(exit_code);
}
