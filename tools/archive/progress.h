// A one-line progress display on standard error while compressing; shown
// only when standard error is a terminal.
#pragma once

#include <stdint.h>

#include <string>

struct Progress {
    bool shown;
    uint64_t total;       // uncompressed bytes to read
    uint64_t done;
    long long last_ms;    // time of the last redraw
};

void progress_start(Progress* p, bool shown, uint64_t total);
// consumed: the input bytes the compressor has taken in and compressed so
// far, so the display moves with the work, to its end.
void progress_at(Progress* p, uint64_t consumed, uint64_t compressed);
void progress_finish(Progress* p, bool complete, uint64_t compressed);

// On a terminal, the line that ends a run: the output, what it is (a
// launcher's kind; empty: nothing), its size, its ratio to the packed folder
// (folder_bytes 0: none) and the time taken. Quiet otherwise.
void progress_summary(const std::string& output, uint64_t size, uint64_t folder_bytes, double seconds,
                      const std::string& what = "");
