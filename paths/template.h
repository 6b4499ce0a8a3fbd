// Path templates: {NAME} variables expanded into a caller's buffer.
#pragma once

#include <stdint.h>

// Replaces out's content by the expansion of tmpl; capacity counts units with
// the terminator (at least 1). False on an unknown name, a literal unit that
// does not fit, or a failed lookup; a value that does not fit is a fatal stop.
bool expand_path_template(wchar_t* out, const wchar_t* tmpl, uint32_t capacity);

// Appends the shell folder `csidl` to the zero-terminated text in out; false
// with out unchanged when the system cannot give the folder.
bool append_shell_folder(wchar_t* out, int csidl, uint32_t capacity);
