// How far making the files current has come, for a window on another thread
// to show: the bytes to write and the bytes written so far. The unpacking
// thread never waits for the window: each value is one plain atomic store,
// and a reader takes whatever it finds.
#pragma once

#include <stdint.h>

#include "format/archive.h"

// On the unpacking thread, before its first write. A new folder's total is
// the whole table's, known at once; a repair's is counted only when a
// window is about to show it (progress_count_repair), so a repair that is
// over before that pays nothing for it.
void progress_begin(const ArchiveView* view);

// On the unpacking thread: bytes written, or found right by their content.
void progress_advance(uint64_t bytes);

// On the window's thread, once: for a repair, the sizes of the files whose
// size and stamp do not show them current (one attribute query each), and
// from then on the bytes done are counted from this moment. The files the
// repair finishes while the count runs make it a little off, never past
// its end (progress_now keeps done at most total).
void progress_count_repair();

// The bytes to write and those written, as the window shows them.
void progress_now(uint64_t* done, uint64_t* total);
