#pragma once

#include <stdint.h>

#include "format/archive.h"

// What a check answers when every file of the table is current.
constexpr uint32_t ALL_CURRENT = 0xFFFFFFFF;

// The table index of the first entry (in table order) whose file is not
// current, ALL_CURRENT when every file is current by its metadata. An entry
// that does not read, or a table that does not end properly, counts as a
// difference at its place in the walk (an empty table at 0). Lists each
// folder of many files once and asks file by file elsewhere; decides every
// entry exactly as first_stale_entry_by_query does.
uint32_t first_stale_entry(const ArchiveView* view);

// The same by one attribute query per file: the fallback, and the reference
// the listing is held to.
uint32_t first_stale_entry_by_query(const ArchiveView* view);

inline bool cache_is_current(const ArchiveView* view) { return first_stale_entry(view) == ALL_CURRENT; }
