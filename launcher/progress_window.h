// The start window of a GUI launcher: the splash (when the build carries
// one) from the start until the child shows its first window, and the
// progress of a long first start or repair. It runs on a thread of its own
// with its own message loop; the unpacking never waits for it, and a window
// that cannot be made changes nothing about the start.
#pragma once

#include <windows.h>

#include "format/archive.h"

// A build with a splash shows it now, on every start.
void show_splash_if_any();

// Before the files are made current: publishes what there is to write and,
// unless the build says --no-progress, has a window show it once the work
// has taken PROGRESS_DELAY_MS.
void show_progress_while_unpacking(const ArchiveView* view);

// The files are current: a progress window is gone when this returns, so
// the child's first window is never behind it. A splash stays.
void close_progress_window();

// The child has started: a splash goes once the child waits for input (its
// first window is up), ends, or SPLASH_LIMIT_MS have passed.
void close_splash_when_child_shows(HANDLE child_process);
