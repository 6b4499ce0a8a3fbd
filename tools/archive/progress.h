// A one-line progress display on standard error while compressing; shown
// only when standard error is a terminal.
#pragma once

#include <stdint.h>

struct Progress {
    bool shown;
    uint64_t total;       // uncompressed bytes to read
    uint64_t done;
    long long last_ms;    // time of the last redraw
};

void progress_start(Progress* p, bool shown, uint64_t total);
void progress_advance(Progress* p, uint64_t bytes, uint64_t compressed);
void progress_finish(Progress* p, bool complete, uint64_t compressed);
