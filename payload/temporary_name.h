// The per-process ending of every temporary name: "." "tmp" and the process
// id in decimal. A file is written as "<target>.tmp<pid>" beside its target;
// a new version's tree is staged in "<target directory>.tmp<pid>".
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "paths/append.h"

// Appends ".tmp<pid>" for this process; fatal_stop when it does not fit.
void append_temporary_suffix(WideBuffer* path);

// Whether `name` is `base` followed by ".tmp" and a process id as
// append_temporary_suffix writes it (no leading zeros, at most 2^32 - 1);
// the id goes to *pid. `base` has base_units units, compared exactly.
bool is_temporary_name_of(const wchar_t* name, const wchar_t* base, size_t base_units, uint32_t* pid);

// Whether a leftover temporary of process `pid`, made at the file time `made`,
// belongs to no running launcher: no process has that id now, or the one that
// has it started after the leftover was made (the id was used again).
// A process that exists but cannot be asked counts as its writer.
bool left_by_ended_process(uint32_t pid, uint64_t made);

uint64_t file_time_value(uint32_t low, uint32_t high);
