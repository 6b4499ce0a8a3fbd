#include "launcher/child_process.h"

#include "identity/identity.h"
#include "launcher/child_image.h"
#include "launcher/child_job.h"
#include "report/fail.h"

// How the process handle is shared with the console control handler, which
// runs on a thread of its own at any moment:
//
// - The main thread owns the handle from CreateProcessW to its CloseHandle;
//   nothing else ever closes it, so its wait and its exit code read always
//   use an open handle.
// - `child_process` is a copy of that handle, published only while the
//   handle is open: set once the child runs, reset before the close, both
//   under `child_process_lock`. `child_started` is set with it and stays
//   set: every interrupt from then on is the child's, also after its end.
// - The start holds the lock from before CreateProcessW until the child runs
//   (or its failure is reported): an event that comes meanwhile waits, then
//   finds a running child. So no event ends the launcher between the
//   creation of a suspended child and its resume, which would leave a child
//   that never runs.
// - The handler never uses `child_process` itself. Under the same lock it
//   makes a duplicate of it (DuplicateHandle needs the source open, which the
//   lock guarantees), then waits on, terminates through and closes only that
//   duplicate, which is its own. Each event gets its own duplicate, so two
//   events at once each keep their full grace period.
//
// Every handle is thus closed exactly once, by its one owner, and neither
// thread touches a handle that the other may have closed.
static HANDLE child_process;
static bool child_started;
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

static bool kill_with_launcher() { return (BUILD_FLAGS & CONFIG_FLAG_NO_KILL_WITH_LAUNCHER) == 0; }

// Created suspended, the child runs no instruction before it is in the
// launcher's job, so a launcher killed at any moment after the start ends it.
PROCESS_INFORMATION create_child(const wchar_t* main_executable, wchar_t* command_line, STARTUPINFOW* startup) {
    const wchar_t* image = child_image_name(main_executable);
    const bool with_job = kill_with_launcher();
    const DWORD flags = NORMAL_PRIORITY_CLASS | (with_job ? CREATE_SUSPENDED : 0);
    PROCESS_INFORMATION child = {};
    AcquireSRWLockExclusive(&child_process_lock);
    if (!CreateProcessW(image, command_line, nullptr, nullptr, TRUE, flags, nullptr, nullptr, startup,
                        &child)) {
        fail_launch_child(GetLastError());
    }
    if (with_job) {
        put_in_launcher_job(child.hProcess);
        if (ResumeThread(child.hThread) == static_cast<DWORD>(-1)) {
            const DWORD error = GetLastError();
            TerminateProcess(child.hProcess, error);
            fail_launch_child(error);
        }
    }
    child_process = child.hProcess;
    child_started = true;
    ReleaseSRWLockExclusive(&child_process_lock);
    return child;
}

bool child_has_started() {
    AcquireSRWLockShared(&child_process_lock);
    const bool started = child_started;
    ReleaseSRWLockShared(&child_process_lock);
    return started;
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

uint32_t wait_for_child(PROCESS_INFORMATION child) {
    CloseHandle(child.hThread);

    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code;
    if (!GetExitCodeProcess(child.hProcess, &code)) code = 1;

    AcquireSRWLockExclusive(&child_process_lock);
    child_process = nullptr;
    ReleaseSRWLockExclusive(&child_process_lock);
    CloseHandle(child.hProcess);
    return code;
}
