// Temporary files and staging folders that ended launchers left behind
// (killed, or stopped by a power cut): "<path><suffix>" beside `path`, the
// suffix of payload/temporary_name.h.
#pragma once

#include "format/path_chars.h"
#include "payload/temporary_name.h"

// Whether the leftover at `path`, written by `writer`, belongs to nobody
// running: a writer of this machine that has ended; for another machine's
// writer (a cache on a share), one whose leftover has not changed for an
// hour, since its process cannot be looked up from here. Never this
// process's own. `path` is the buffer's own text and comes back unchanged.
bool leftover_is_abandoned(const WriterTag* writer, wchar_t path[PATH_CHARS], bool folder);

// Removes the leftover temporary files of the file at `path` whose writer
// has ended (never one a running launcher still writes, never this
// process's own name, which its next write replaces anyway).
void remove_leftover_files_of(const wchar_t* path);

// The same for the staging folders of the target directory; a folder that
// cannot be removed whole stays for a later start.
void remove_stale_staging_folders();
