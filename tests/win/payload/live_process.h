// A process that stays alive while a test needs a live id other than its own.
#pragma once

#include <windows.h>

struct LiveProcess {
    HANDLE process;
    DWORD pid;
};

// Starts probe.exe (beside the test) sleeping for a minute.
LiveProcess start_live_process();
void end_live_process(LiveProcess* p);
