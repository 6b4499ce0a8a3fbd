// Where the configuration block says the archive lies, checked against the
// mapped image itself: the block is filled by the packer and can be changed
// by anyone after it, while the image's headers are the ones the loader
// mapped.
#pragma once

#include <stdint.h>

// Whether `size` bytes at `rva` lie inside the image whose headers start at
// `image`: below SizeOfImage and inside one section's VirtualAddress and
// VirtualSize, every sum checked for wrap-around. No system calls.
bool range_lies_in_one_section(const uint8_t* image, uint64_t rva, uint64_t size);
