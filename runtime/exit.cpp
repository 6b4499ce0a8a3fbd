// Normal exit and the immediate stop.
#include "runtime/rt.h"

#include <windows.h>

namespace {

constexpr int MAX_EXIT_HANDLERS = 32;

void (*g_handlers[MAX_EXIT_HANDLERS])();
int g_handler_count;

}  // namespace

int rt_atexit(void (*handler)()) {
    if (handler == nullptr || g_handler_count == MAX_EXIT_HANDLERS) return -1;
    g_handlers[g_handler_count++] = handler;
    return 0;
}

void rt_exit(unsigned status) {
    // Each handler is taken off before it runs, so one that exits again
    // goes on with the rest instead of running itself twice.
    while (g_handler_count > 0) g_handlers[--g_handler_count]();
    rt_stdout_flush();
    ExitProcess(status);
}

void rt_stop() {
    // TerminateProcess rather than ExitProcess: no library of the process
    // gets its detach notification either, so nothing else is flushed.
    TerminateProcess(GetCurrentProcess(), RT_STOP_STATUS);
    ExitProcess(RT_STOP_STATUS);
}
