// Named marks between the entry's steps, for the benchmark that times them.
// In the launcher they are empty and inline, so its image carries nothing of
// them. The benchmark's timed build compiles the same entry with
// ORVANE_TIMED_STEPS and links bench/timed_steps.cpp, which books the time
// since the previous mark under the name given.
#pragma once

#ifdef ORVANE_TIMED_STEPS
void mark_step(const char* step_done);
#else
inline void mark_step(const char*) {}
#endif
