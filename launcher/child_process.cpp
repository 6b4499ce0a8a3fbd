#include "launcher/child_process.h"

#include "launcher/child_image.h"
#include "launcher/fail.h"

// How the process handle is shared with the console control handler, which
// runs on a thread of its own at any moment:
//
// - The main thread owns the handle from CreateProcessW to its CloseHandle;
//   nothing else ever closes it, so its wait and its exit code read always
//   use an open handle.
// - `child_process` is a copy of that handle, published only while the
//   handle is open: set after the creation, reset before the close, both
//   under `child_process_lock`.
// - The handler never uses `child_process` itself. Under the same lock it
//   makes a duplicate of it (DuplicateHandle needs the source open, which the
//   lock guarantees), then waits on, terminates through and closes only that
//   duplicate, which is its own. Each event gets its own duplicate, so two
//   events at once each keep their full grace period.
//
// Every handle is thus closed exactly once, by its one owner, and neither
// thread touches a handle that the other may have closed.
static HANDLE child_process;
static SRWLOCK child_process_lock = SRWLOCK_INIT;

STARTUPINFOW child_startup_info() {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    return startup;
}

PROCESS_INFORMATION create_child(wchar_t* command_line, STARTUPINFOW* startup) {
    PROCESS_INFORMATION child = {};
    if (!CreateProcessW(child_image_name(), command_line, nullptr, nullptr, TRUE,
                        NORMAL_PRIORITY_CLASS, nullptr, nullptr, startup, &child)) {
        fail_launch_child(GetLastError());
    }
    return child;
}

static void share_child_process(HANDLE process) {
    AcquireSRWLockExclusive(&child_process_lock);
    child_process = process;
    ReleaseSRWLockExclusive(&child_process_lock);
}

HANDLE duplicate_child_process() {
    HANDLE duplicate = nullptr;
    AcquireSRWLockExclusive(&child_process_lock);
    if (child_process != nullptr &&
        !DuplicateHandle(GetCurrentProcess(), child_process, GetCurrentProcess(), &duplicate, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
        duplicate = nullptr;
    }
    ReleaseSRWLockExclusive(&child_process_lock);
    return duplicate;
}

void share_child(PROCESS_INFORMATION child) { share_child_process(child.hProcess); }

uint32_t wait_for_child(PROCESS_INFORMATION child) {
    CloseHandle(child.hThread);
    share_child_process(child.hProcess);

    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code;
    if (!GetExitCodeProcess(child.hProcess, &code)) code = 1;

    share_child_process(nullptr);
    CloseHandle(child.hProcess);
    return code;
}
