// The one WriteFile call through which every piece of unpacked data goes, so
// that the caller's check for a write reported done but short covers all of
// them. Tests make it fail or fall short with a stand-in for WriteFile in
// their own import table; nothing links over this function.
#pragma once

#include <stdint.h>

// Writes n bytes to the open file (a HANDLE); false when the system reports
// failure. *written receives the count the system reports.
bool write_piece(void* file, const uint8_t* data, uint32_t n, uint32_t* written);
