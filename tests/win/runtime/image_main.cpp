// wWinMain of a tiny freestanding image built from the runtime and the C
// shims alone, the way a launcher image is: it prints its arguments, checks
// the memory and heap shims against plain byte loops, registers two exit
// handlers and returns 7.
#include "runtime/rt.h"

#include <windows.h>

extern "C" {
void* memcpy(void* dst, const void* src, size_t n);
void* memmove(void* dst, const void* src, size_t n);
void* memset(void* dst, int value, size_t n);
int memcmp(const void* a, const void* b, size_t n);
void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void* realloc(void* block, size_t size);
void free(void* block);
}

namespace {

constexpr size_t AREA = 2048;
unsigned char g_area[AREA];
unsigned char g_model[AREA];

void fill_pattern(unsigned char* p) {
    for (size_t i = 0; i < AREA; i++) p[i] = (unsigned char)(i * 7 + 3);
}

bool same(const unsigned char* a, const unsigned char* b) {
    for (size_t i = 0; i < AREA; i++)
        if (a[i] != b[i]) return false;
    return true;
}

// Every length across the word and string-instruction thresholds, at every
// offset of a few, overlapping both ways.
const char* check_memory() {
    const size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 255, 256, 257, 500};
    for (size_t n : lengths) {
        for (size_t from = 0; from < 12; from++) {
            for (size_t to = 0; to < 12; to++) {
                fill_pattern(g_area);
                fill_pattern(g_model);
                unsigned char copy[AREA];
                for (size_t i = 0; i < n; i++) copy[i] = g_model[100 + from + i];
                for (size_t i = 0; i < n; i++) g_model[100 + to + i] = copy[i];
                memmove(g_area + 100 + to, g_area + 100 + from, n);
                if (!same(g_area, g_model)) return "memmove";

                fill_pattern(g_area);
                fill_pattern(g_model);
                for (size_t i = 0; i < n; i++) g_model[1100 + to + i] = g_model[from + i];
                memcpy(g_area + 1100 + to, g_area + from, n);
                if (!same(g_area, g_model)) return "memcpy";

                fill_pattern(g_area);
                fill_pattern(g_model);
                for (size_t i = 0; i < n; i++) g_model[to + i] = 0xA5;
                memset(g_area + to, 0x1A5, n);
                if (!same(g_area, g_model)) return "memset";
            }
        }
    }
    unsigned char a[3] = {1, 2, 0x80}, b[3] = {1, 2, 0x7F};
    if (memcmp(a, b, 2) != 0 || memcmp(a, b, 3) <= 0 || memcmp(b, a, 3) >= 0) return "memcmp";

    unsigned char* z = static_cast<unsigned char*>(calloc(300, 7));
    if (z == nullptr) return "calloc";
    for (size_t i = 0; i < 2100; i++)
        if (z[i] != 0) return "calloc zero";
    if (calloc(size_t(1) << 33, size_t(1) << 33) != nullptr) return "calloc overflow";
    z[2099] = 42;
    z = static_cast<unsigned char*>(realloc(z, 100000));
    if (z == nullptr || z[2099] != 42) return "realloc";
    free(z);
    free(nullptr);
    unsigned char* m = static_cast<unsigned char*>(realloc(nullptr, 10));
    if (m == nullptr) return "realloc null";
    free(malloc(16));
    free(m);
    return nullptr;
}

void first_registered() {
    rt_stdout_line("handler registered first");
}

void second_registered() {
    rt_stdout_line("handler registered second");
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    char line[256];
    rt_format(line, sizeof line, "argc %d", rt_argc());
    rt_stdout_line(line);
    for (int i = 1; i < rt_argc(); i++) {
        rt_format(line, sizeof line, "arg %d [%ls]", i, rt_argv()[i]);
        rt_stdout_line(line);
    }
    const char* fault = check_memory();
    rt_format(line, sizeof line, "memory %s", fault == nullptr ? "ok" : fault);
    rt_stdout_line(line);
    rt_atexit(first_registered);
    rt_atexit(second_registered);
    rt_stdout_write("no newline yet", 14);
    return 7;
}
