// A counting stand-in for the launcher runtime's malloc and its kin, for a
// benchmark copy of the launcher kit: the zstd decoder is the only caller of
// these names in the launcher image, so what they count is what the decoder
// asks of the heap. At the normal exit one line goes to standard error:
//
//   decoder heap: requested=B calls=C peak_live=P
//
// A run that never calls them (a warm start) prints nothing.
#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include "runtime/rt.h"

static uint64_t requested;
static uint64_t live;
static uint64_t peak_live;
static unsigned calls;

static void report_heap() {
    rt_stderr_format("decoder heap: requested=%llu calls=%u peak_live=%llu\n",
                     static_cast<unsigned long long>(requested), calls, static_cast<unsigned long long>(peak_live));
}

static void* counted(void* block, size_t size) {
    if (calls++ == 0) rt_atexit(report_heap);
    requested += size;
    if (block != nullptr) {
        live += HeapSize(GetProcessHeap(), 0, block);
        if (live > peak_live) peak_live = live;
    }
    return block;
}

static void uncounted(void* block) {
    if (block != nullptr) live -= HeapSize(GetProcessHeap(), 0, block);
}

extern "C" {

void* malloc(size_t size) {
    return counted(HeapAlloc(GetProcessHeap(), 0, size), size);
}

void* calloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return counted(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, count * size), count * size);
}

void* realloc(void* block, size_t size) {
    uncounted(block);
    if (block == nullptr) return counted(HeapAlloc(GetProcessHeap(), 0, size), size);
    if (size == 0) {
        HeapFree(GetProcessHeap(), 0, block);
        return nullptr;
    }
    return counted(HeapReAlloc(GetProcessHeap(), 0, block, size), size);
}

void free(void* block) {
    uncounted(block);
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

}  // extern "C"
