// Checks of what a user gives `orvane-pack build`, made before any work.
#pragma once

#include <string>

// Whether text holds the variable {name}, in any ASCII case.
bool holds_variable(const std::string& text, const char* name);

// A path template whose every {NAME} is one of the launcher's variables
// (compared without regard to ASCII case), whose braces pair up, and which
// starts with an absolute part: a variable that gives a full path ({TEMP},
// {HOME}, {CACHE_DIR}, {PROGRAM}, {PROGRAM_BASE}, {PROGRAM_DIR}), a drive
// (X:\) or \\server\share.
bool check_cache_spec(const std::string& s, std::string* reason);

// --remove-older-versions removes the folders beside the target directory,
// so the cache specification must make them this product's other builds:
// its last component holds {VERSION} or {BUILD}, and the target's parent lies
// at least two components below the component of the first variable (no
// build may empty %LOCALAPPDATA% or a folder of many products).
bool check_remove_older_versions(const std::string& cache_spec, std::string* reason);

// --remove-after-run removes the target directory after the run, so it must
// be the run's own: the cache specification holds {PID}, {RANDOM}, {TIME} or
// {TIME_US}.
bool check_remove_after_run(const std::string& cache_spec, std::string* reason);
