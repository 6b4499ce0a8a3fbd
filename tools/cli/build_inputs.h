// Checks of what a user gives `orvane-pack build`, made before any work.
#pragma once

#include <string>
#include <vector>

#include "format/template_names.h"

// Whether text holds the variable {name}, in any ASCII case.
bool holds_variable(const std::string& text, const char* name);

// The variable named name (without braces), in any ASCII case; VAR_UNKNOWN
// when the launcher has none of that name.
TemplateVariable template_variable_named(const std::string& name);

// The non-empty components of a path template, split at either separator.
std::vector<std::string> cache_spec_components(const std::string& cache_spec);

// Whether any component is dots and blanks only, which the system makes "."
// or "..": the target would move up instead of down.
bool has_dots_component(const std::vector<std::string>& parts);

// A path template whose every {NAME} is one of the launcher's variables
// (compared without regard to ASCII case), whose braces pair up, and which
// starts with an absolute part: a variable that gives a full path ({TEMP},
// {HOME}, {CACHE_DIR}, {PROGRAM}, {PROGRAM_BASE}, {PROGRAM_DIR}), a drive
// (X:\) or \\server\share.
bool check_cache_spec(const std::string& s, std::string* reason);

// --remove-after-run removes the target directory after the run, so it must
// be the run's own: the cache specification holds {PID}, {RANDOM}, {TIME} or
// {TIME_US}.
bool check_remove_after_run(const std::string& cache_spec, std::string* reason);
