// The process heap.
#include "runtime/rt.h"

#include <windows.h>

void* rt_alloc(size_t size) {
    return HeapAlloc(GetProcessHeap(), 0, size);
}

void rt_free(void* block) {
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}
