#pragma once

// The launcher's own path: the directory in its short form, a backslash and
// the long file name; at most 4,096 units. Computed once per process.
const wchar_t* get_program_path();
