#include "payload/table_check.h"

#include <zstd.h>

#include "report/fail.h"
#include "paths/append.h"
#include "paths/target_path.h"
#include "payload/temporary_name.h"

static wchar_t checked_path[PATH_CHARS];

// The suffix as this process writes it, so the room is exactly what the
// staged path and the temporary file's path will need.
static size_t temporary_suffix_units()
{
    wchar_t suffix[TEMP_SUFFIX_CHARS + 1];
    WideBuffer b = wide_buffer(suffix, TEMP_SUFFIX_CHARS + 1);
    append_temporary_suffix(&b);
    return b.length;
}

// Every entry, in walk order; the sum of the sizes, or the run ends.
static uint64_t checked_table_bytes(const ArchiveView* view)
{
    if (view->table_start == view->table_end) fail_find_header();
    const size_t room = PATH_CHARS - 1 - temporary_suffix_units();
    uint64_t total = 0;
    TableWalk walk = walk_table(view);
    FileEntry entry;
    while (next_entry(&walk, &entry)) {
        if (!make_target_path(entry.name, entry.name_units * 2, checked_path)) fail_find_header();
        if (wide_length(checked_path) > room) fatal_stop();
        if (entry.size > UINT64_MAX - total) fail_find_header();
        total += entry.size;
    }
    if (!walk_complete(&walk)) fail_find_header();
    return total;
}

// Frame by frame until the content sizes their headers record cover what
// the table needs. A packer-made stream is one frame that records its size,
// so this reads one frame header; a frame that records none ends the check,
// and the decoder then finds what is wrong. Decoded bytes beyond the table's
// needs are allowed and never read.
static void require_recorded_content(const ArchiveView* view, uint64_t needed)
{
    const uint8_t* at = view->stream_start;
    size_t left = static_cast<size_t>(view->stream_size);
    uint64_t recorded = 0;
    while (recorded < needed) {
        const unsigned long long content = ZSTD_getFrameContentSize(at, left);
        if (content == ZSTD_CONTENTSIZE_ERROR) fail_decode();
        if (content == ZSTD_CONTENTSIZE_UNKNOWN) return;
        if (content >= needed - recorded) return;
        recorded += content;
        const size_t frame = ZSTD_findFrameCompressedSize(at, left);
        if (ZSTD_isError(frame)) fail_decode();
        at += frame;
        left -= frame;
    }
}

void require_intact_archive(const ArchiveView* view)
{
    require_recorded_content(view, checked_table_bytes(view));
}
