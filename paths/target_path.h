// The target directory and the target path of each file entry.
#pragma once

#include <stdint.h>

#include "format/path_chars.h"

// Filled by expanding the cache specification, then made absolute.
extern wchar_t target_directory[PATH_CHARS];

// Replaces the target directory by its full path without closing
// separators (a root keeps its own: C:\ and \\server\share\), or stops.
void make_absolute_target_dir();

// Target directory, a backslash and the name (name_bytes / 2 UTF-16LE units,
// unaligned, not zero-terminated) into out; false when it would not fit or
// when the name breaks the rules of paths/name_rules.h (a device, a stream,
// a drive or root, "..", trailing dots or blanks).
bool make_target_path(const uint8_t* name, uint32_t name_bytes, wchar_t out[PATH_CHARS]);
