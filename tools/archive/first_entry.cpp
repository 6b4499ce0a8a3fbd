#include "tools/archive/first_entry.h"

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "tools/archive/writer.h"

// A main executable larger than this is no Windows program (the loader maps
// none near 2 GiB); a damaged table may say anything.
static const uint64_t FIRST_ENTRY_LIMIT = 0x70000000;

bool read_first_entry_content(const ArchiveView& view, std::vector<uint8_t>* content) {
    TableWalk walk = walk_table(&view);
    FileEntry first;
    if (!next_entry(&walk, &first) || first.size > FIRST_ENTRY_LIMIT) return false;
    content->assign(size_t(first.size), 0);
    ZSTD_DCtx* d = ZSTD_createDCtx();
    ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, WINDOW_LOG_LIMIT);
    ZSTD_inBuffer in{view.stream_start, size_t(view.stream_size), 0};
    ZSTD_outBuffer out{content->data(), content->size(), 0};
    while (out.pos < out.size) {
        size_t before_in = in.pos, before_out = out.pos;
        size_t r = ZSTD_decompressStream(d, &out, &in);
        if (ZSTD_isError(r) || (in.pos == before_in && out.pos == before_out)) break;
    }
    ZSTD_freeDCtx(d);
    return out.pos == out.size;
}
