// Removal of a folder tree left behind by an ended launcher.
#pragma once

#include "format/path_chars.h"

// Removes the real folder at `path` (PATH_CHARS units, changed during the
// walk and restored on success) and everything below it. Never follows a
// link: a folder below that is a reparse point stops the removal, and so
// does anything that cannot be removed or a path that would not fit; what
// is left stays for a later start. False when the tree is not gone.
bool remove_tree(wchar_t path[PATH_CHARS]);
