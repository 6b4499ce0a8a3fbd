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
    content->clear();
    if (!next_entry(&walk, &first) || first.size > FIRST_ENTRY_LIMIT) return false;
    // Grown as the stream gives bytes, so a damaged size costs no memory
    // that the stream does not fill.
    std::vector<uint8_t> piece(ZSTD_DStreamOutSize());
    ZSTD_DCtx* d = ZSTD_createDCtx();
    ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, WINDOW_LOG_LIMIT);
    ZSTD_inBuffer in{view.stream_start, size_t(view.stream_size), 0};
    while (content->size() < first.size) {
        uint64_t want = first.size - content->size();
        ZSTD_outBuffer out{piece.data(), want < piece.size() ? size_t(want) : piece.size(), 0};
        size_t before = in.pos;
        size_t r = ZSTD_decompressStream(d, &out, &in);
        if (ZSTD_isError(r) || (in.pos == before && out.pos == 0)) break;
        content->insert(content->end(), piece.begin(), piece.begin() + out.pos);
    }
    ZSTD_freeDCtx(d);
    return content->size() == first.size;
}
