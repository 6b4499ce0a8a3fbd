// Forward-only reader of the payload's zstd stream: every decoded byte is
// handed out exactly once, in order, through a fixed output buffer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <zstd.h>

constexpr size_t STREAM_OUTPUT_BYTES = 131072;
constexpr size_t CHUNK_BYTES = 32768;

struct StreamReader {
    ZSTD_DCtx* context;
    ZSTD_inBuffer input;
    uint8_t* output;          // STREAM_OUTPUT_BYTES on the heap
    size_t available;         // bytes produced by the last decoder call
    size_t taken;             // of those, bytes already handed out
    bool output_was_full;     // the last call filled the output: more may be held
};

// Allocates the output buffer and the decoder context; fail_allocate when
// either cannot be had.
void stream_reader_open(StreamReader* reader, const uint8_t* stream, uint64_t stream_size);

// The next n bytes (1 to CHUNK_BYTES) of decoded data. Points into the output
// buffer when they lie there whole, otherwise into chunk, where they are
// gathered. fail_decode on a decoder error or when the stream ends first.
const uint8_t* stream_take(StreamReader* reader, uint8_t* chunk, size_t n);

// Decodes and drops the next n bytes; fails like stream_take.
void stream_skip(StreamReader* reader, uint64_t n);

void stream_reader_close(StreamReader* reader);
