#include "launcher/console_control.h"

#include "launcher/child_process.h"
#include "report/fail.h"

static bool is_interrupt(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

static bool is_end_of_session(DWORD event) {
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// The console is going away: the child gets its grace, then the system's
// next handler ends the launcher.
static void give_child_its_grace() {
    // Our own duplicate: the main thread may close its handle at any moment.
    HANDLE child = duplicate_child_process();
    if (child == nullptr) return;
    if (WaitForSingleObject(child, CHILD_GRACE_MS) != WAIT_OBJECT_0) {
        TerminateProcess(child, 0);
    }
    CloseHandle(child);
}

BOOL WINAPI console_control_handler(DWORD event) {
    // The child shares the console and got the interrupt itself: what it
    // does is its own affair, and the launcher goes on waiting for its exit
    // code, however long the child takes to end.
    if (is_interrupt(event)) return child_has_started() ? TRUE : FALSE;
    if (is_end_of_session(event)) give_child_its_grace();
    return FALSE;
}

void register_console_control_handler() {
    if (!SetConsoleCtrlHandler(console_control_handler, TRUE)) {
        fail_plain("Error, failed to register signal handler.");
    }
}
