// What the packer asks of the host beyond files: processors, terminal,
// clock, environment, its own location. POSIX in system_posix.cpp, Windows
// in system_windows.cpp.
#pragma once

#include <string>

// Processors online, at least 1.
long online_processors();

// Standard error is a terminal (a console on Windows).
bool standard_error_is_terminal();

// Milliseconds of a clock that never goes back.
long long monotonic_ms();

// The value of an environment variable as UTF-8; false when it is unset.
bool environment_value(const char* name, std::string* value);

// The running packer's own program file; empty when the system cannot say.
std::string own_program_path();

// The folder that holds the running packer.
std::string own_directory();
