// The wide argument vector, split once from the process command line.
#include "runtime/rt.h"

#include "runtime/system_library.h"

static bool g_args_split;
static int g_argc;
static wchar_t** g_argv;

static void split_args() {
    if (g_args_split) return;
    g_args_split = true;
    int count = 0;
    // The vector is never released: it lives as long as the process.
    wchar_t** vector = shell_split_command_line(GetCommandLineW(), &count);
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
