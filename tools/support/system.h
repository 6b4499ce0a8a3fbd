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

// The folder that holds the running packer.
std::string own_directory();

// The path of an executable program: name itself when it holds a separator,
// else the first match on PATH; false when there is none.
bool find_program(const std::string& name, std::string* path);

// path names a file that this process can read.
bool is_readable_file(const std::string& path);
