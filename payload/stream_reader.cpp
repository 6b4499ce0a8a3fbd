/*
 * Turns the compressed stream into sequential reads. Opening sets up an empty window (available
 * and taken both 0), so the first take or skip triggers a decoder call. Both advance taken through
 * that window and refill it once it is used up; closing frees the context and the buffer.
 */
#include "payload/stream_reader.h"

#include <string.h>

#include "report/fail.h"
#include "runtime/rt.h"

void stream_reader_open(StreamReader* reader, const uint8_t* stream, uint64_t stream_size)
{
    reader->output = static_cast<uint8_t*>(rt_alloc(STREAM_OUTPUT_BYTES));
    if (!reader->output) fail_allocate();
    reader->context = ZSTD_createDCtx();
    if (!reader->context) fail_allocate();
    reader->input.src = stream;
    reader->input.size = stream_size;
    reader->input.pos = 0;
    reader->available = 0;
    reader->taken = 0;
    reader->output_was_full = false;
}

// Refills the empty output buffer with one decoder call. A full output means
// the decoder may still hold data after the input is used up, so a call is
// made then too.
static void decode_more(StreamReader* reader)
{
    // Input used up and nothing held back means the stream is shorter than the caller's request;
    // without this stop the callers' loops would spin.
    if (reader->input.pos >= reader->input.size && !reader->output_was_full) fail_decode();
    ZSTD_outBuffer out = {reader->output, STREAM_OUTPUT_BYTES, 0};
    size_t result = ZSTD_decompressStream(reader->context, &out, &reader->input);
    if (ZSTD_isError(result)) fail_decode();
    reader->output_was_full = out.pos == STREAM_OUTPUT_BYTES;
    reader->available = out.pos;
    reader->taken = 0;
}

const uint8_t* stream_take(StreamReader* reader, uint8_t* chunk, size_t n)
{
    // The returned pointer holds until the next refill overwrites the buffer.
    if (reader->available - reader->taken >= n) {
        const uint8_t* in_place = reader->output + reader->taken;
        reader->taken += n;
        return in_place;
    }
    size_t have = 0;
    while (have < n) {
        size_t ready = reader->available - reader->taken;
        if (ready == 0) {
            decode_more(reader);
            // A decoder call may yield no bytes, so the count is looked at again before copying.
            continue;
        }
        // With 10 bytes ready and n = 30, this copies 10, refills, then copies up to 20 more.
        size_t step = ready < n - have ? ready : n - have;
        memcpy(chunk + have, reader->output + reader->taken, step);
        reader->taken += step;
        have += step;
    }
    return chunk;
}

void stream_skip(StreamReader* reader, uint64_t n)
{
    while (n > 0) {
        size_t ready = reader->available - reader->taken;
        if (ready == 0) {
            decode_more(reader);
            continue;
        }
        size_t step = ready < n ? ready : static_cast<size_t>(n);
        reader->taken += step;
        n -= step;
    }
}

void stream_reader_close(StreamReader* reader)
{
    ZSTD_freeDCtx(reader->context);
    rt_free(reader->output);
    reader->context = nullptr;
    reader->output = nullptr;
}
