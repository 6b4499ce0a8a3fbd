// The one WriteFile call through which every piece of unpacked data goes.
// Kept alone in its file so that a test can link a replacement for it.
#pragma once

#include <stdint.h>

// Writes n bytes to the open file (a HANDLE); false when the system reports
// failure. *written receives the count the system reports.
bool write_piece(void* file, const uint8_t* data, uint32_t n, uint32_t* written);
