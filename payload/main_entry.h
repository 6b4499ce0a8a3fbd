// The main executable: the table's first entry, at its target path.
#pragma once

#include "format/path_chars.h"
#include "format/archive.h"

// Its target path into out; false when the table has no first entry that
// can be placed (which the cache check and the extraction refuse first).
bool main_executable_of(const ArchiveView* view, wchar_t out[PATH_CHARS]);
