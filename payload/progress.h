// How far making the files current has come, for a window on another thread
// to show: the bytes to write and the bytes written so far. The unpacking
// thread is the only writer and never waits: each value is one plain atomic
// store, and a reader takes whatever it finds.
#pragma once

#include <stdint.h>

#include "format/archive.h"

// The bytes this start has to write, from before its first write: the whole
// table's for a new folder, for an existing one the sizes of the files whose
// size and stamp do not show them current (one attribute query each).
void progress_begin(const ArchiveView* view);

// Bytes written, or found right by their content, since progress_begin.
void progress_advance(uint64_t bytes);

uint64_t progress_total();
uint64_t progress_done();
