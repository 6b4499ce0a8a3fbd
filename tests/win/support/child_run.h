// The one way a test program runs another program: with a command line of
// the test's choosing, its standard output and error on pipes, on files or
// on nothing at all, and its full 32-bit exit code.
#pragma once

#include <string>

enum class ChildHandles {
    PIPES,   // output and error each on a pipe, read while the program runs
    FILES,   // output and error each on a file, read once it has ended
    NONE,    // no standard handles and nothing inherited
};

struct ChildRun {
    bool started;
    unsigned long start_error;   // of a start that failed
    bool timed_out;              // ended by the test after CHILD_TIMEOUT_MS
    unsigned long exit_code;
    std::string output;
    std::string error;
};

const unsigned long CHILD_TIMEOUT_MS = 120000;

// An empty application takes the program from the command line's first
// element. Standard input is always none: no program waits on the test's.
ChildRun run_child(const std::wstring& application, const std::wstring& command_line,
                   ChildHandles handles = ChildHandles::PIPES);

// The folder of the running test program, with a trailing backslash.
std::wstring own_folder();
// A fresh, empty folder under the temporary folder, unique to this process.
std::wstring fresh_folder(const wchar_t* label);
