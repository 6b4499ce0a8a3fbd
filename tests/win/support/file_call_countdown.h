// A countdown over the file-system calls of the launcher code linked into a
// test program, the way SQLite fails its Nth allocation: every call of the
// kernel's file and folder functions that the launcher image imports goes
// through a stand-in (import_hook.h) that counts it, logs it, and makes the
// Nth one fail: the stand-in returns the function's failure value with the
// chosen error as the last error, and the system is never asked.
//
// The log is UTF-8, one line each, written as it happens so that a run that
// ends at once still leaves it whole:
//   hooked<TAB><every function counted, blank-separated>
//   <n><TAB><function><TAB><what>    one per counted call, n from 1
//   failed<TAB><n><TAB><error>       right after the call made to fail
//   note<TAB><n><TAB><text>          from note_file_call_log, after call n
//   end<TAB><count>                  from end_file_call_countdown
// <what> is the path argument ("<from> -> <to>" for a move), for a call on a
// handle "[<the path the handle was opened with>]", "-" when there is none.
// Reads and writes on the standard handles (the failure line) are not
// file-system calls of the launcher's: they are neither counted nor failed.
#pragma once

// fail_at 0: no call fails. log: an open file (a HANDLE) that takes the log.
void start_file_call_countdown(unsigned long fail_at, unsigned long error, void* log);

// A moment of the run in the log (the child's start, say), after the calls
// counted so far.
void note_file_call_log(const char* text);

// Logs the number of calls counted so far.
void end_file_call_countdown();

// While one lives, calls are neither counted nor failed: for the test's own
// file work from inside a stand-in of another function (a Wine retry logged
// from CreateProcessW).
struct UncountedFileCalls {
    UncountedFileCalls();
    ~UncountedFileCalls();
    UncountedFileCalls(const UncountedFileCalls&) = delete;
    UncountedFileCalls& operator=(const UncountedFileCalls&) = delete;
};
