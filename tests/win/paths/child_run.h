// Starts a test program with a command line of the test's choosing and
// collects its standard output and its full exit code.
#pragma once

#include <string>

struct ChildRun {
    bool started;
    unsigned long exit_code;
    std::string output;
};

ChildRun run_child(const std::wstring& application, const std::wstring& command_line);

// The folder of the running test program, with a trailing backslash.
std::wstring own_folder();
// A fresh, empty folder under the temporary folder, unique to this process.
std::wstring fresh_folder(const wchar_t* label);
