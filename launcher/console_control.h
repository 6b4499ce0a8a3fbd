// What a console interrupt, close, log-off or shut-down event does to the
// running child.
#pragma once

#include <windows.h>

// How long a child attached to the same console may take to end on its own.
constexpr DWORD CHILD_GRACE_MS = 5000;

// Gives a running child CHILD_GRACE_MS to end, then terminates it with exit
// code 0. Returns FALSE in every case, so the next handler (by default the
// one that ends the launcher) still runs.
BOOL WINAPI console_control_handler(DWORD event);

// Registers console_control_handler, with or without a console; ends the run
// with a plain failure when the system refuses.
void register_console_control_handler();
