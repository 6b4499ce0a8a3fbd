// A rebuilt version (same folder, another build) gets exactly its files.
#pragma once

#include "format/archive.h"

// When the target directory's marker is this product's but another build's,
// removes the files the marker records that this build's table does not
// hold, then records this build. Files the launcher never wrote (not in the
// marker) stay, and so does an unmarked folder's every file.
void retire_earlier_build_files(const ArchiveView* view);
