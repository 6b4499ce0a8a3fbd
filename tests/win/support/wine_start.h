// Wine 8 ends a process start now and then with ERROR_INTERNAL_ERROR when
// many processes start at once: its NtCreateUserProcess returns
// STATUS_INTERNAL_ERROR when the new process went away before its start-up
// was done, before any of the program's own code ran. Windows has no such
// failure, so only that error, only under Wine, is tried once more, and
// every such retry is counted.
#pragma once

#include "tests/win/support/import_hook.h"

#include <windows.h>

#include <string>

bool under_wine();

// True for the one start failure that is Wine's own (the error of a failed
// CreateProcessW, as GetLastError gave it).
bool is_wine_start_failure(DWORD error);

// Appends "<running test>\t<what>" to the file named by
// ORVANE_WINE_RETRY_LOG, when it is set; the test run prints the total.
void count_wine_retry(const std::string& what);

// CreateProcessW, started once more after Wine's own start failure.
BOOL WINAPI create_process_once_more(LPCWSTR application, LPWSTR command_line,
                                     LPSECURITY_ATTRIBUTES process, LPSECURITY_ATTRIBUTES thread,
                                     BOOL inherit, DWORD flags, LPVOID environment,
                                     LPCWSTR directory, LPSTARTUPINFOW startup,
                                     LPPROCESS_INFORMATION info);

// While it lives, every CreateProcessW of the test program, also the one in
// the launcher code under test, is create_process_once_more.
struct WineStartRetry {
    ImportHook hook{"CreateProcessW", reinterpret_cast<void*>(create_process_once_more)};
};
