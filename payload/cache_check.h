#pragma once

#include "format/archive.h"

// True when every file of the table is current by its metadata.
bool cache_is_current(const ArchiveView* view);
