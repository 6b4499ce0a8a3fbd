// The cold start's decoding cost alone: the payload's compressed stream
// decoded once with the launcher kit's own zstd decoder, the way the
// extraction drives it (one context with default parameters, the whole stream
// as input, a 128 KiB output buffer), the bytes dropped.
//
//   floor_decode.exe [--crc] STREAM [EXPECTED_BYTES]
//
// With --crc every decoded byte also goes through zlib's crc32 in pieces of
// 32 KiB, as the extraction checks the data it writes (crc_us: that part).
//
// Prints "decode window=W bytes=N decode_us=T crc_us=R heap_bytes=H heap_calls=C
// heap_sizes=S1,S2,...":
// the window from the frame header, the decoded bytes, the time of the whole
// decoding (context creation to release) and what the decoder asked of the
// heap (linked with --wrap=malloc,--wrap=calloc so the decoder's calls land
// here), with the size of each request.
#include "bench/floor_common.h"

#define ZSTD_STATIC_LINKING_ONLY   // ZSTD_getFrameHeader
#include <zlib.h>
#include <zstd.h>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);

static uint64_t heap_bytes;
static unsigned heap_calls;
static char heap_sizes[512];   // the request sizes, comma-separated, as far as they fit

static bool counting;   // only the decoder's requests, not the program's own

static void note_request(uint64_t size) {
    if (!counting) return;
    heap_bytes += size;
    size_t used = strlen(heap_sizes);
    snprintf(heap_sizes + used, sizeof heap_sizes - used, "%s%llu", heap_calls++ ? "," : "",
             static_cast<unsigned long long>(size));
}

void* __wrap_malloc(size_t size) {
    note_request(size);
    return __real_malloc(size);
}

void* __wrap_calloc(size_t count, size_t size) {
    note_request(static_cast<uint64_t>(count) * size);
    return __real_calloc(count, size);
}
}

static const size_t OUTPUT_BYTES = 131072;

int wmain(int argc, wchar_t** argv) {
    const bool with_crc = argc > 1 && wcscmp(argv[1], L"--crc") == 0;
    if (with_crc) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        fprintf(stderr, "usage: floor_decode [--crc] STREAM [EXPECTED_BYTES]\n");
        return 2;
    }
    const std::vector<char> stream = read_whole_file(argv[1]);
    ZSTD_frameHeader header;
    if (ZSTD_getFrameHeader(&header, stream.data(), stream.size()) != 0) {
        fprintf(stderr, "no zstd frame header\n");
        return 2;
    }
    static char output[OUTPUT_BYTES];
    uint64_t decoded = 0;
    uLong crc = 0;
    double crc_us = 0;

    counting = true;
    const double start = now_us();
    ZSTD_DCtx* context = ZSTD_createDCtx();
    ZSTD_inBuffer in = {stream.data(), stream.size(), 0};
    bool full = false;
    while (in.pos < in.size || full) {
        ZSTD_outBuffer out = {output, OUTPUT_BYTES, 0};
        size_t result = ZSTD_decompressStream(context, &out, &in);
        if (ZSTD_isError(result)) {
            fprintf(stderr, "decode error: %s\n", ZSTD_getErrorName(result));
            return 2;
        }
        full = out.pos == OUTPUT_BYTES;
        decoded += out.pos;
        if (with_crc) {
            const double c0 = now_us();
            for (size_t at = 0; at < out.pos; at += 32768) {
                const size_t n = out.pos - at < 32768 ? out.pos - at : 32768;
                crc = crc32(crc, reinterpret_cast<const Bytef*>(output) + at, static_cast<uInt>(n));
            }
            crc_us += now_us() - c0;
        }
    }
    ZSTD_freeDCtx(context);
    const double elapsed = now_us() - start;
    counting = false;

    if (argc > 2 && decoded != static_cast<uint64_t>(_wtoi64(argv[2]))) {
        fprintf(stderr, "decoded %llu bytes, expected %ls\n", static_cast<unsigned long long>(decoded), argv[2]);
        return 2;
    }
    printf("decode window=%llu bytes=%llu decode_us=%.1f crc_us=%.1f heap_bytes=%llu heap_calls=%u heap_sizes=%s\n",
           static_cast<unsigned long long>(header.windowSize), static_cast<unsigned long long>(decoded), elapsed, crc_us,
           static_cast<unsigned long long>(heap_bytes), heap_calls, heap_sizes);
    return 0;
}
