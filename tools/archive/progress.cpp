#include "tools/archive/progress.h"

#include <stdio.h>

#include "tools/support/system.h"

static const long long REDRAW_MS = 100;

static void draw(const Progress* p, uint64_t compressed) {
    unsigned percent = p->total ? (unsigned)(p->done * 100 / p->total) : 100;
    fprintf(stderr, "\rorvane-pack: compressing %3u%% (%.1f of %.1f MB, %.1f MB out)", percent,
            p->done / 1e6, p->total / 1e6, compressed / 1e6);
    fflush(stderr);
}

void progress_start(Progress* p, bool shown, uint64_t total) {
    p->shown = shown;
    p->total = total;
    p->done = 0;
    p->last_ms = 0;
    if (shown) draw(p, 0);
}

void progress_at(Progress* p, uint64_t consumed, uint64_t compressed) {
    p->done = consumed;
    if (!p->shown) return;
    long long t = monotonic_ms();
    if (t - p->last_ms < REDRAW_MS) return;
    p->last_ms = t;
    draw(p, compressed);
}

void progress_finish(Progress* p, bool complete, uint64_t compressed) {
    if (!p->shown) return;
    if (complete) {
        p->done = p->total;
        draw(p, compressed);
    }
    fputs("\n", stderr);
}

void progress_summary(const std::string& output, uint64_t size, uint64_t folder_bytes, double seconds,
                      const std::string& what) {
    if (!standard_error_is_terminal()) return;
    const std::string head = output + ": " + (what.empty() ? "" : what + ", ");
    if (folder_bytes > 0)
        fprintf(stderr, "orvane-pack: %s%.1f MB, %.1f%% of the folder's %.1f MB, in %.1f s\n", head.c_str(),
                size / 1e6, 100.0 * size / folder_bytes, folder_bytes / 1e6, seconds);
    else
        fprintf(stderr, "orvane-pack: %s%.1f MB, in %.1f s\n", head.c_str(), size / 1e6, seconds);
}
