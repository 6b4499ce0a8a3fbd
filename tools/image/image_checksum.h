// The optional header's CheckSum as the system computes it (imagehlp's
// CheckSumMappedFile): the file as 16-bit little-endian words summed with the
// carries folded back in, the CheckSum field itself counted as zero, an odd
// last byte as a word of its own, and the file's length added at the end.
// Pure; fed piece by piece so that the archive is never copied for it.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ImageChecksum {
    uint32_t sum = 0;        // folded to 16 bits after every word
    uint64_t length = 0;     // bytes fed so far
    int odd_byte = -1;       // a byte waiting for its partner, or -1
};

// Feeds the next piece of the file; the CheckSum field must be zero in it.
void checksum_feed(ImageChecksum* c, const uint8_t* data, size_t size);

uint32_t checksum_result(const ImageChecksum& c);
