// Content checksums of files on disk, as the file table stores them.
#pragma once

#include <stdint.h>

// file_checksum (payload/extract.h) over a file that is already open with
// read access (a HANDLE); the handle stays open.
uint32_t checksum_of_open_file(void* file);
