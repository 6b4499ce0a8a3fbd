#pragma once

constexpr unsigned CMDLINE_CHARS = 32768;

// The child's command line: the launcher's own path, then every argument of
// the launcher, each re-quoted so that standard parsing gives it back.
wchar_t* build_child_command_line();
