// Running another program and waiting for it.
#pragma once

#include <string>
#include <vector>

// Runs argv (argv[0] a path to the program) in dir and waits; false with an
// error when it cannot be started or ends with a non-zero status. Its output
// goes to ours, or, with a log_name, its standard output is dropped and its
// standard error goes to the file log_name in dir.
bool run_program(const std::vector<std::string>& argv, const std::string& dir,
                 const std::string& log_name, std::string* error);
