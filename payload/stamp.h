// The checksum stamp: a last-write time whose part below the whole second
// (in 100-ns units) is the entry's checksum modulo 10,000,000. It lets the
// cache check tell a file made current from its metadata alone.
#pragma once

#include <stdint.h>

constexpr uint64_t FILE_TIME_UNITS_PER_SECOND = 10000000;

// `now` cut down to its whole second plus the checksum's remainder.
inline uint64_t checksum_stamp(uint64_t now, uint32_t checksum)
{
    return now - now % FILE_TIME_UNITS_PER_SECOND + checksum % FILE_TIME_UNITS_PER_SECOND;
}

inline bool carries_checksum_stamp(uint64_t last_write, uint32_t checksum)
{
    return last_write % FILE_TIME_UNITS_PER_SECOND == checksum % FILE_TIME_UNITS_PER_SECOND;
}

// Sets the stamp for the current time as the last-write time of an open file
// (a HANDLE with write-attributes access); creation and access times stay.
// The result is not examined: an unstamped file is found not current by the
// next launch and costs one more extraction, nothing else.
void stamp_open_file(void* file, uint32_t checksum);

// The same for a file given by path.
void stamp_file(const wchar_t* path, uint32_t checksum);
