/*
 * Thin wrappers that ask Windows for the values behind the template variables and hand back its
 * answers unjudged.
 */
#include "paths/template_sources.h"

#include "paths/random_text.h"

#include <windows.h>

uint32_t template_temp_path(wchar_t* out, uint32_t capacity)
{
    // A buffer too small gives the size needed with the terminator, so an answer of capacity or
    // more means the path was not delivered.
    return GetTempPathW(capacity, out);
}

uint32_t template_program_path(wchar_t* out, uint32_t capacity)
{
    return GetModuleFileNameW(nullptr, out, capacity);
}

uint32_t template_process_id()
{
    return GetCurrentProcessId();
}

int64_t template_system_time()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) |
                                now.dwLowDateTime);
}

uint32_t template_random_seed()
{
    // The counter's own address adds what address-space randomisation varies.
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return random_seed(GetCurrentProcessId(), static_cast<uint64_t>(counter.QuadPart),
                       reinterpret_cast<uintptr_t>(&counter));
}
