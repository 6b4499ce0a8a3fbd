// The child process: its start-up information, its creation, and its
// lifetime, which the console control handler shares.
#pragma once

#include <windows.h>

#include <stdint.h>

// Every field zero except the size, STARTF_USESTDHANDLES and the launcher's
// three standard handles as GetStdHandle returns them (also when missing).
STARTUPINFOW child_startup_info();

// Starts main_executable_path (in a form that process creation takes,
// child_image.h) with the command line, inheriting handles,
// environment and current directory; ends the run with fail_launch_child.
PROCESS_INFORMATION create_child(wchar_t* command_line, STARTUPINFOW* startup);

// Shares the process handle with the console control handler from now on,
// for work the launcher does while the child runs.
void share_child(PROCESS_INFORMATION child);

// Closes the thread handle, shares the process handle with the console
// control handler while the child runs, waits for the child's end and closes
// the process handle. Returns the child's exit code, 1 when it cannot be read.
uint32_t wait_for_child(PROCESS_INFORMATION child);

// For the console control handler: a duplicate of the running child's
// process handle, owned (and closed) by the caller, or null when no child is
// running.
HANDLE duplicate_child_process();
