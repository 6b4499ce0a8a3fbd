#pragma once

#include "paths/path_chars.h"

// Target path of the first file entry, the image that the launch starts.
// Filled by the cache check or the extraction.
extern wchar_t main_executable_path[PATH_CHARS];
