// What a console interrupt, close, log-off or shut-down event does to the
// launcher and its child.
#pragma once

#include <windows.h>

// How long a child may take to end on its own when the console is closed,
// the user logs off or the system shuts down.
constexpr DWORD CHILD_GRACE_MS = 5000;

// Ctrl+C and Ctrl+Break: TRUE (handled, the launcher lives on and ends with
// the child's exit code) once a child has started, whose own the event is;
// FALSE before, so the next handler (by default the one that ends the
// launcher) runs. Close, log-off and shut-down: gives a running child
// CHILD_GRACE_MS to end, terminates it with exit code 0 after that, and
// returns FALSE. Any other event: FALSE at once.
BOOL WINAPI console_control_handler(DWORD event);

// Registers console_control_handler, with or without a console; ends the run
// with a plain failure when the system refuses.
void register_console_control_handler();
