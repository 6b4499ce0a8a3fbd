// The step marks of the benchmark's timed build: launcher/main.cpp compiled
// with ORVANE_TIMED_STEPS calls mark_step after each of its steps. A mark
// books the time since the previous one under its name (a name met again
// adds to it); the first mark books the time from the process's creation,
// the loader's part (mapping the image with its payload included), and
// starts the clock. At the normal exit one line goes to standard error, the
// names in the order first met:
//
//   steps: entry_us=... config_us=... argv_us=... ... after_run_us=... total_us=...
//
// total_us runs from the first mark to the last.
#include <windows.h>

#include "launcher/step_marks.h"
#include "runtime/rt.h"

namespace {

constexpr int MAX_STEPS = 32;
constexpr size_t LINE_CHARS = 1024;

// Each step's time in counter ticks, turned into microseconds only for the
// line, so that no rounding adds up over the steps.
const char* step_names[MAX_STEPS];
long long step_ticks[MAX_STEPS];
long long to_entry_us;
int entry_slot = -1;
int steps;
LARGE_INTEGER frequency;
long long started;
long long last;

long long now_ticks() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

long long ticks_us(long long ticks) {
    return ticks / frequency.QuadPart * 1000000 + ticks % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

long long since_creation_us() {
    FILETIME created, exited, kernel, user, now;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    GetSystemTimeAsFileTime(&now);
    const long long c = (static_cast<long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    const long long n = (static_cast<long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return (n - c) / 10;
}

bool same_name(const char* a, const char* b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

// The slot of `name`, a new one at its first mark; -1 once all are taken,
// which leaves that name out of the line for its reader to notice.
int slot_of(const char* name) {
    for (int i = 0; i < steps; ++i)
        if (same_name(step_names[i], name)) return i;
    if (steps == MAX_STEPS) return -1;
    step_names[steps] = name;
    step_ticks[steps] = 0;
    return steps++;
}

void report_steps() {
    char line[LINE_CHARS];
    line[0] = 0;
    size_t used = 0;
    for (int i = 0; i < steps && used < LINE_CHARS; ++i) {
        const long long us = i == entry_slot ? to_entry_us : ticks_us(step_ticks[i]);
        used += rt_format(line + used, LINE_CHARS - used, " %s_us=%lld", step_names[i], us);
    }
    rt_stderr_format("steps:%s total_us=%lld\n", line, ticks_us(last - started));
}

void start_clock(const char* name) {
    to_entry_us = since_creation_us();
    QueryPerformanceFrequency(&frequency);
    rt_atexit(report_steps);
    entry_slot = slot_of(name);
    started = last = now_ticks();
}

}  // namespace

void mark_step(const char* step_done) {
    if (frequency.QuadPart == 0) {
        start_clock(step_done);
        return;
    }
    const long long t = now_ticks();
    const int slot = slot_of(step_done);
    if (slot >= 0) step_ticks[slot] += t - last;
    last = t;
}
