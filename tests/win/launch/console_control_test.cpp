// The console control handler on real child processes: the main path
// (wait_for_child) runs on one thread, the handler is called on another, as
// the system would call it for a console event.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "launcher/child_process.h"
#include "launcher/console_control.h"
#include "tests/win/launch/probe_child.h"
#include "tests/win/support/import_hook.h"

namespace {

// The main path: wait_for_child on a thread of its own, as on the main thread.
struct MainPath {
    std::thread thread;
    std::atomic<uint32_t> code{0xBAD};
    std::atomic<bool> done{false};
};

void start_main_path(MainPath* m, const Child& child) {
    PROCESS_INFORMATION info = child.info;
    m->thread = std::thread([m, info] {
        m->code = wait_for_child(info);
        m->done = true;
    });
}

uint64_t now_ms() { return GetTickCount64(); }

const DWORD INTERRUPTS[] = {CTRL_C_EVENT, CTRL_BREAK_EVENT};
const DWORD SESSION_ENDS[] = {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT};

// Before any child (while the launcher unpacks), every event goes on to the
// system's next handler, which ends the launcher. A test of its own: in a
// process that has started a child, interrupts stay the child's.
TEST(ConsoleControlHandler, WithoutChildReturnsFalseAtOnce) {
    for (DWORD event : {0u, 1u, 2u, 3u, 5u, 6u}) {
        uint64_t start = now_ms();
        EXPECT_EQ(console_control_handler(event), FALSE) << event;
        EXPECT_LT(now_ms() - start, 1000u) << event;
    }
}

TEST(ConsoleControlHandler, OtherEventsLeaveTheChildAlone) {
    Child child = start_probe(7, 60000);
    MainPath main_path;
    start_main_path(&main_path, child);
    for (DWORD event : {3u, 4u, 7u, 8u, 0xFFFFFFFFu}) {
        EXPECT_EQ(console_control_handler(event), FALSE) << event;
        EXPECT_EQ(WaitForSingleObject(child.own, 0), (DWORD)WAIT_TIMEOUT) << event;
    }
    TerminateProcess(child.own, 9);
    main_path.thread.join();
    EXPECT_EQ(main_path.code, 9u);
    CloseHandle(child.own);
}

// Ctrl+C and Ctrl+Break are the child's (it got them itself): handled at
// once, the child left running and the main path still waiting for it,
// then ending with the child's own code however late that comes; after the
// child's end they are still handled, so the launcher ends with that code.
TEST(ConsoleControlHandler, InterruptsAreLeftToTheChild) {
    for (DWORD event : INTERRUPTS) {
        Child child = start_probe(7, 60000);
        MainPath main_path;
        start_main_path(&main_path, child);
        uint64_t start = now_ms();
        EXPECT_EQ(console_control_handler(event), TRUE) << event;
        EXPECT_LT(now_ms() - start, 1000u) << event;
        Sleep(CHILD_GRACE_MS / 5);
        EXPECT_EQ(WaitForSingleObject(child.own, 0), (DWORD)WAIT_TIMEOUT) << event;
        EXPECT_FALSE(main_path.done) << event;
        TerminateProcess(child.own, 0xC000013A);
        main_path.thread.join();
        EXPECT_EQ(main_path.code, 0xC000013Au) << event;
        EXPECT_EQ(console_control_handler(event), TRUE) << event;
        CloseHandle(child.own);
    }
}

// A child that ends within the grace period of a close, log-off or
// shut-down: the handler returns once it has ended, and its own exit code
// is the one the main path reports.
TEST(ConsoleControlHandler, ChildEndingWithinGraceKeepsItsCode) {
    for (DWORD event : SESSION_ENDS) {
        Child child = start_probe(0xC0000005, 700);
        MainPath main_path;
        start_main_path(&main_path, child);
        EXPECT_EQ(console_control_handler(event), FALSE) << event;
        EXPECT_EQ(WaitForSingleObject(child.own, 0), WAIT_OBJECT_0) << event;
        main_path.thread.join();
        EXPECT_EQ(main_path.code, 0xC0000005u) << event;
        EXPECT_EQ(exit_code_of(child.own), 0xC0000005u) << event;
        CloseHandle(child.own);
    }
}

TEST(ConsoleControlHandler, ChildStillRunningAfterGraceIsTerminatedWithZero) {
    for (DWORD event : SESSION_ENDS) {
        Child child = start_probe(7, 60000, L"ignore");
        MainPath main_path;
        start_main_path(&main_path, child);
        uint64_t start = now_ms();
        EXPECT_EQ(console_control_handler(event), FALSE) << event;
        uint64_t spent = now_ms() - start;
        EXPECT_GE(spent, CHILD_GRACE_MS - 100) << event;   // tick granularity
        EXPECT_LT(spent, CHILD_GRACE_MS + 10000) << event;
        main_path.thread.join();
        EXPECT_EQ(main_path.code, 0u) << event;
        EXPECT_EQ(exit_code_of(child.own), 0u) << event;
        CloseHandle(child.own);
    }
}

// Two session ends at once each get the full grace period on their own
// duplicate; an interrupt meanwhile is handled at once.
TEST(ConsoleControlHandler, TwoEventsAtOnceBothWaitForTheChild) {
    Child child = start_probe(4, 1500);
    MainPath main_path;
    start_main_path(&main_path, child);
    std::atomic<int> ended_before_return{0};
    auto handler = [&](DWORD event) {
        EXPECT_EQ(console_control_handler(event), FALSE);
        if (WaitForSingleObject(child.own, 0) == WAIT_OBJECT_0) ++ended_before_return;
    };
    std::thread a(handler, CTRL_CLOSE_EVENT), b(handler, CTRL_LOGOFF_EVENT);
    Sleep(100);
    EXPECT_EQ(console_control_handler(CTRL_C_EVENT), TRUE);
    EXPECT_EQ(WaitForSingleObject(child.own, 0), (DWORD)WAIT_TIMEOUT);
    a.join();
    b.join();
    main_path.thread.join();
    EXPECT_EQ(ended_before_return, 2);
    EXPECT_EQ(main_path.code, 4u);
    CloseHandle(child.own);
}

// An interrupt while the child is being started (created suspended, not yet
// resumed) waits for the start and is then the child's: it never finds the
// launcher without a child and lets it end with a suspended child left
// behind.
ImportHook* resume_hook;
std::atomic<BOOL> interrupt_result{-1};
std::atomic<uint64_t> interrupt_returned_at{0}, resumed_at{0};
std::thread interrupt_thread;

DWORD WINAPI resume_after_an_interrupt(HANDLE thread) {
    // The test's own threads start through ResumeThread too.
    if (GetProcessIdOfThread(thread) == GetCurrentProcessId())
        return original_of<DWORD(WINAPI*)(HANDLE)>(*resume_hook)(thread);
    interrupt_thread = std::thread([] {
        interrupt_result = console_control_handler(CTRL_C_EVENT);
        interrupt_returned_at = now_ms();
    });
    Sleep(500);
    const DWORD count = original_of<DWORD(WINAPI*)(HANDLE)>(*resume_hook)(thread);
    resumed_at = now_ms();
    return count;
}

TEST(ConsoleControlHandler, AnInterruptDuringTheStartWaitsForTheChild) {
    ImportHook hook("ResumeThread", reinterpret_cast<void*>(resume_after_an_interrupt));
    resume_hook = &hook;
    Child child = start_probe(3, 0);
    interrupt_thread.join();
    EXPECT_EQ(interrupt_result, TRUE);
    EXPECT_GE(interrupt_returned_at, resumed_at);
    EXPECT_EQ(wait_for_child(child.info), 3u);
    CloseHandle(child.own);
}

// Wine's GetProcessHandleCount reports 0 whatever the table holds, so the
// top of the handle table tells as well: freed slots are handed out again,
// so once the holes below are filled, the highest of a batch of new handles
// climbs only while handles leak.
DWORD handle_count() {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
}

uintptr_t handle_table_top() {
    HANDLE batch[64];
    uintptr_t top = 0;
    for (HANDLE& h : batch) {
        h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        top = std::max(top, reinterpret_cast<uintptr_t>(h));
    }
    for (HANDLE h : batch) CloseHandle(h);
    return top;
}

double now_us() {
    static LARGE_INTEGER frequency;
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

// The handler fires while the child is exiting and the main path is reading
// its exit code and closing the handle, at every moment of that window, over
// many runs. A handle closed twice would close one of the sentinels (handle
// values are reused at once) or bring the count down; one never closed would
// bring it up; a handle used after its close would lose the exit code.
TEST(ConsoleControlHandler, RacesWithTheChildsEnd) {
    // How long a child lives here, from its creation to the end of the wait,
    // so that the handler's start can be spread over all of that.
    double lifetime_us = 0;
    for (int i = 0; i < 5; ++i) {
        double start = now_us();
        Child child = start_probe(0, 0);
        lifetime_us += (wait_for_child(child.info), now_us() - start) / 5;
        CloseHandle(child.own);
    }

    std::vector<HANDLE> sentinels;
    for (int i = 0; i < 16; ++i) sentinels.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const DWORD before = handle_count();
    const uintptr_t top = handle_table_top();

    const int RUNS = 200;
    int met_running_child = 0;
    for (int run = 0; run < RUNS; ++run) {
        const DWORD code = 0x80000000u | static_cast<DWORD>(run);
        const double start = now_us();
        Child child = start_probe(code, 0);
        MainPath main_path;
        start_main_path(&main_path, child);
        // From half the child's lifetime to well after the main path's close.
        const double fire_at = start + lifetime_us * (0.5 + 0.8 * run / RUNS);
        std::atomic<BOOL> result{TRUE};
        std::atomic<bool> child_running{false};
        const DWORD event = run % 2 ? CTRL_C_EVENT : CTRL_CLOSE_EVENT;
        std::thread handler([&] {
            while (now_us() < fire_at) {}
            child_running = WaitForSingleObject(child.own, 0) == WAIT_TIMEOUT;
            result = console_control_handler(event);
        });
        handler.join();
        main_path.thread.join();
        met_running_child += child_running;
        EXPECT_EQ(result, event == CTRL_C_EVENT ? TRUE : FALSE) << run;
        EXPECT_EQ(main_path.code, code) << run;
        EXPECT_EQ(exit_code_of(child.own), code) << run;
        EXPECT_EQ(duplicate_child_process(), nullptr) << run;
        CloseHandle(child.own);
    }
    EXPECT_EQ(handle_count(), before);
    EXPECT_LE(handle_table_top(), top + 16 * sizeof(HANDLE));
    for (HANDLE h : sentinels) {
        DWORD flags;
        EXPECT_TRUE(GetHandleInformation(h, &flags));
        CloseHandle(h);
    }
    // A note, not an assertion on timing: how often the handler met a child
    // that was still running, so a run that missed the window shows.
    std::printf("child lifetime %.0f us; handler met a running child in %d of %d runs\n",
                lifetime_us, met_running_child, RUNS);
}

}  // namespace
