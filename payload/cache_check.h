#pragma once

#include <stdint.h>

#include "format/archive.h"

// What a check answers when every file of the table is current.
constexpr uint32_t ALL_CURRENT = 0xFFFFFFFF;

// A folder holding fewer of the table's files is asked file by file. Under
// Wine a listing costs about 5 us per entry and some tens of us per folder
// against 10 to 12 us per query; side by side (timed builds), the corpus's
// cache check took 8.9 / 7.9 / 8.4 / 9.0 ms listing folders from 2 / 16 /
// 32 / 64 files (scripts/bench, figure 10, compares them in one process). On
// Windows one open of the folder replaces one open per file, which pays from
// a few files (README, "The cache check").
constexpr uint32_t LISTING_MIN_FILES = 16;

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
