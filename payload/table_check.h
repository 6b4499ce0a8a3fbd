// The whole archive checked before the first write of a start that is not
// warm, so that a damaged or tampered archive ends the run with nothing
// created: no cache folder, no staging folder, no temporary file. Both ways
// of unpacking (into a staging folder, and file by file) call it first.
#pragma once

#include "format/archive.h"

// Ends the run with fail_find_header when the table is empty, the walk
// breaks or does not end at the table end, an entry carries a second
// string, a name breaks the rules make_target_path applies, or the sizes add
// up beyond 2^64 - 1; with fatal_stop (as the append itself would) when a
// target path leaves no room for the temporary suffix; with fail_decode when
// the stream's frame headers, where they record their content size, record
// less than the table's sizes need.
void require_intact_archive(const ArchiveView* view);
