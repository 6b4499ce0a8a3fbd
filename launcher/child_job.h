// The job that ends the child with the launcher, however the launcher ends
// (Task Manager or a CI time-out's TerminateProcess included): the system
// closes a process's handles when it ends, and closing the last handle to a
// job that kills on close ends every process in it.
#pragma once

#include <windows.h>

// Puts a child that has not run yet (started suspended) into the launcher's
// job: one job of the launcher's own, made on first use without a name and
// with a handle that is not inherited, which kills its processes when that
// handle closes, and whose processes' own children start outside it (they
// live on as they would without a launcher). The handle stays open until
// the launcher ends. False, with no job made, where the system refuses a
// step (a job the launcher is in forbids nesting, an old system): the child
// then runs as it would without a job.
bool put_in_launcher_job(HANDLE process);
