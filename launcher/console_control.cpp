#include "launcher/console_control.h"

#include "launcher/child_process.h"
#include "launcher/fail.h"

static bool is_handled_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        return true;
    default:
        return false;
    }
}

BOOL WINAPI console_control_handler(DWORD event) {
    if (!is_handled_event(event)) return FALSE;
    // Our own duplicate: the main thread may close its handle at any moment.
    HANDLE child = duplicate_child_process();
    if (child == nullptr) return FALSE;
    if (WaitForSingleObject(child, CHILD_GRACE_MS) != WAIT_OBJECT_0) {
        TerminateProcess(child, 0);
    }
    CloseHandle(child);
    return FALSE;
}

void register_console_control_handler() {
    if (!SetConsoleCtrlHandler(console_control_handler, TRUE)) {
        fail_plain("Error, failed to register signal handler.");
    }
}
