// Failure reporting. Every operation except report_system_error ends the
// process: a reported failure with exit code 2 through the normal exit, a
// fatal stop at once and silently.
#pragma once

#include <stdint.h>

void report_system_error(const char* text, uint32_t code);

// What every failure (a reported one and the fatal stop) runs first: the
// undoing of what the run was writing. Null for none.
void set_failure_undo(void (*undo)());

[[noreturn]] void fail_plain(const char* text);
[[noreturn]] void fail_system_error(const char* text, uint32_t code);
[[noreturn]] void fail_unpack_file();
[[noreturn]] void fail_launch_child(uint32_t code);
[[noreturn]] void fail_decode();
[[noreturn]] void fail_find_header();
[[noreturn]] void fail_allocate();
[[noreturn]] void fail_open_for_writing(const wchar_t* path);
[[noreturn]] void fail_expand_spec(const wchar_t* spec);
[[noreturn]] void fatal_stop();

constexpr unsigned FAILURE_EXIT_CODE = 2;
