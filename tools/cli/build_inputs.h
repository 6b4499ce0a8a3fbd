// Checks of what a user gives `orvane-pack build`, made before any work.
#pragma once

#include <string>

// Four decimal numbers of at most 65535, separated by dots ("0.1.1.0").
bool check_version_text(const std::string& s, std::string* reason);

// A path template whose every {NAME} is one of the launcher's variables
// (compared without regard to ASCII case), whose braces pair up, and which
// starts with an absolute part: a variable that gives a full path ({TEMP},
// {HOME}, {CACHE_DIR}, {PROGRAM}, {PROGRAM_BASE}, {PROGRAM_DIR}), a drive
// (X:\) or \\server\share.
bool check_cache_spec(const std::string& s, std::string* reason);
