// A launcher holds its cache folder's marker open from before its cache
// check until it ends, so that the removal of other versions (which needs
// the marker to itself) never takes a folder that a launcher is about to
// start from or still waits on. One open on a warm start.
#pragma once

// Opens the marker of the target directory for reading, shared for reading
// and deletion (a repair may replace it), retrying briefly while a removal
// holds it; nothing when there is none (a first start pins after unpacking).
// False only when the target directory itself is gone.
bool pin_cache_folder();
void unpin_cache_folder();

// Whether no launcher holds the marker of `folder` open: the marker is
// opened with no sharing and closed again. False also when it cannot be
// opened for another reason.
bool cache_folder_is_unpinned(const wchar_t* folder);
