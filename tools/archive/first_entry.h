// The content of an archive's first entry, its main executable, decoded from
// the start of the stream: what `build --archive` reads the launcher's kind
// and the main's icon from.
#pragma once

#include <stdint.h>

#include <vector>

#include "format/archive.h"

// False when the table has no first entry or the stream does not give its
// bytes; the archive may be damaged (the launcher's own checks are tested
// with such ones), so nothing here is more than a hint.
bool read_first_entry_content(const ArchiveView& view, std::vector<uint8_t>* content);
