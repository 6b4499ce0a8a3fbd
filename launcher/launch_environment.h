// The launch-protocol variables that the launcher removes and sets for its
// child.
#pragma once

#include "format/path_chars.h"

// Removes the memo variables inherited from whoever started the launcher, so
// that this run's template expansion computes its own.
void remove_memo_variables();

// ORVANE_ONEFILE_PARENT = this process id in decimal.
void publish_parent_process_id();

// The directory part of program_path (cut at the last backslash, a path
// without one stays whole) into out; fatal_stop when it does not fit.
void launcher_directory_of(const wchar_t* program_path, wchar_t out[PROGRAM_PATH_CHARS]);

// ORVANE_ONEFILE_DIRECTORY = the folder of the launcher's own executable.
void publish_launcher_directory();

// ORVANE_ORIGINAL_ARGV0 = argv[0] as the launcher received it.
void publish_original_argv0(const wchar_t* argv0);
