// The child process: its start-up information, its start, and its
// lifetime, which the console control handler shares.
#pragma once

#include <windows.h>

#include <stdint.h>

// Every field zero except the size, STARTF_USESTDHANDLES and the launcher's
// three standard handles as GetStdHandle returns them (also when missing).
STARTUPINFOW child_startup_info();

// Starts the main executable (in a form that process creation takes,
// child_image.h) with the command line, inheriting handles, environment
// and current directory, and shares its process handle with the console
// control handler. Unless the build says --no-kill-with-launcher, the child
// is created suspended, put into the launcher's job (child_job.h) where the
// system allows it, then resumed. Ends the run with fail_launch_child when
// the creation or the resume fails (a child that was created is terminated
// first).
PROCESS_INFORMATION create_child(const wchar_t* main_executable, wchar_t* command_line, STARTUPINFOW* startup);

// Closes the thread handle, waits for the child's end, stops sharing the
// process handle and closes it. Returns the child's exit code, 1 when it
// cannot be read.
uint32_t wait_for_child(PROCESS_INFORMATION child);

// For the console control handler: whether create_child has started a
// child in this process (true from then on, after the child's end too).
// While a start is under way, waits for its end.
bool child_has_started();

// For the console control handler: a duplicate of the running child's
// process handle, owned (and closed) by the caller, or null when no child is
// running.
HANDLE duplicate_child_process();
