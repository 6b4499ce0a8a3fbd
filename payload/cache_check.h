#pragma once

#include "payload/archive.h"

// True when every file of the table is current by its metadata; fills
// main_executable_path from the first entry when it passes.
bool cache_is_current(const ArchiveView* view);
