// The ending of every temporary name the launcher makes: ".tmp", then who
// wrote it — "<pid>.<start>.<machine>", the process id in decimal, the
// process's creation time as 16 hexadecimal digits and an 8-digit tag of the
// computer's name. A file is written as "<target><suffix>" beside its target;
// a new version's tree is staged in "<target directory><suffix>"; a folder
// on its way out is moved to "<folder><suffix>".
//
// The writer's start time is what makes such a name a launcher's: a file of
// the user's that merely ends in ".tmp<digits>" is never taken for one, and
// an id the system has since given to another process is told apart from a
// writer that still runs.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "paths/append.h"

struct WriterTag {
    uint32_t pid;
    uint64_t start;     // process creation time, 100-ns units since 1601
    uint32_t machine;   // tag of the computer's name
};

// This process's tag, worked out once.
WriterTag own_writer_tag();

// Appends this process's suffix; fatal_stop when it does not fit.
void append_temporary_suffix(WideBuffer* path);

// Whether `name` is `base` (base_units units, compared exactly) followed by
// a suffix as append_temporary_suffix writes it; the writer goes to *writer.
bool is_temporary_name_of(const wchar_t* name, const wchar_t* base, size_t base_units, WriterTag* writer);

// Finds the suffix at the end of `name`; its first unit's index, or 0 when
// the name has none.
size_t temporary_suffix_start(const wchar_t* name, WriterTag* writer);

bool is_own_writer(const WriterTag* writer);

// Whether the writer, a process of this machine, has ended: no process has
// its id, or the one that has it started at another time. A process that
// exists but cannot be asked counts as running.
bool local_writer_has_ended(const WriterTag* writer);

uint64_t file_time_value(uint32_t low, uint32_t high);
