#pragma once

#include <stdint.h>

#include "format/archive.h"

// Checks the whole archive, then makes every file of the table current in
// the target directory; ends the run on any
// failure, after removing the temporary file it was writing. The entries
// before first_stale were found current by the cache check just before,
// so they are passed over without being asked again.
void extract_payload(const ArchiveView* view, uint32_t first_stale = 0);

// CRC-32 of the file's content (0 replaced by 1), 1 for an empty file, 0 when
// the file cannot be opened, measured or mapped.
uint32_t file_checksum(const wchar_t* path);
