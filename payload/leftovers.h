// Temporary files and staging folders that ended launchers left behind
// (killed, or stopped by a power cut): "<path>.tmp<pid>" beside `path`.
#pragma once

// Removes the leftover temporary files of the file at `path` whose writer
// has ended (never one a running launcher still writes, never this
// process's own name, which its next write replaces anyway).
void remove_leftover_files_of(const wchar_t* path);

// The same for the staging folders of the target directory; a folder that
// cannot be removed whole stays for a later start.
void remove_stale_staging_folders();
