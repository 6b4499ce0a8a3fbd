// The wide argument vector, split once from the process command line.
#include "runtime/rt.h"

#include <windows.h>
#include <shellapi.h>

static bool g_args_split;
static int g_argc;
static wchar_t** g_argv;

static void split_args() {
    if (g_args_split) return;
    g_args_split = true;
    int count = 0;
    // The vector is never released: it lives as long as the process.
    wchar_t** vector = CommandLineToArgvW(GetCommandLineW(), &count);
    if (vector == nullptr) return;
    g_argc = count;
    g_argv = vector;
}

int rt_argc() {
    split_args();
    return g_argc;
}

wchar_t** rt_argv() {
    split_args();
    return g_argv;
}
