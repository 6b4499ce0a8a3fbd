// The system lookups behind the template variables, kept apart from the
// grammar so that a native build can link fixed stand-ins.
#pragma once

#include <stdint.h>

// GetTempPathW into out: the system's answer, not examined by the caller
// beyond what fits.
uint32_t template_temp_path(wchar_t* out, uint32_t capacity);
// GetModuleFileNameW of the process image into out: the system's answer.
uint32_t template_program_path(wchar_t* out, uint32_t capacity);
uint32_t template_process_id();
// The system time in 100-nanosecond units since 1 January 1601 (UTC).
int64_t template_system_time();
// The {RANDOM} seed from the process id, the performance counter and the
// counter's stack address.
uint32_t template_random_seed();
