// The probe as a real child, started through the launcher's own
// create_child, for the tests of the child's start and of the console
// control handler.
#pragma once

#include <windows.h>

#include <string>

// `own` is the test's duplicate of the process handle, so the test can look
// at the child whatever the launcher code does with its own.
struct Child {
    PROCESS_INFORMATION info;
    HANDLE own;
};

// probe.exe beside the test program.
std::wstring probe_path();

// Sets the probe's variables and its image (probe_image): a probe that
// exits with `code` after `sleep_ms`, handling console events as `events`
// says, reporting to `report`; returns its command line.
const wchar_t* probe_image();
std::wstring prepare_probe(DWORD code, DWORD sleep_ms, const wchar_t* events = L"",
                           const wchar_t* report = L"NUL");

// A prepared probe started by create_child (Wine's own start failure gets
// one more try first, counted).
Child start_probe(DWORD code, DWORD sleep_ms, const wchar_t* events = L"");

// The exit code of a process that ends within 30 s; 0xBAD when it cannot be
// read.
DWORD exit_code_of(HANDLE process);

bool is_in_a_job(HANDLE process);
