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
#include "launcher/main_executable.h"
#include "tests/win/support/wine_start.h"

namespace {

std::wstring probe_path() {
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    return path.substr(0, path.rfind(L'\\') + 1) + L"probe.exe";
}

// A probe child that exits with `code` after `sleep_ms`, started through the
// launcher's own create_child. `own` is the test's duplicate of the process
// handle, so the test can look at the child whatever the launcher code does.
struct Child {
    PROCESS_INFORMATION info;
    HANDLE own;
};

Child start_probe(DWORD code, DWORD sleep_ms, const wchar_t* events = L"") {
    SetEnvironmentVariableW(L"PROBE_EXIT", std::to_wstring(code).c_str());
    SetEnvironmentVariableW(L"PROBE_SLEEP_MS", std::to_wstring(sleep_ms).c_str());
    SetEnvironmentVariableW(L"PROBE_EVENTS", events);
    SetEnvironmentVariableW(L"PROBE_REPORT", L"NUL");
    std::wstring path = probe_path();
    wcscpy(main_executable_path, path.c_str());
    std::wstring cmdline = L"\"" + path + L"\"";
    STARTUPINFOW startup = child_startup_info();
    Child child;
    {
        // create_child ends the run on a failed start, as the launcher must;
        // Wine's own start failure gets one more try first, counted.
        WineStartRetry retry;
        child.info = create_child(&cmdline[0], &startup);
    }
    DuplicateHandle(GetCurrentProcess(), child.info.hProcess, GetCurrentProcess(), &child.own, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
    return child;
}

DWORD exit_code_of(HANDLE process) {
    DWORD code = 0xBAD;
    WaitForSingleObject(process, 30000);
    GetExitCodeProcess(process, &code);
    return code;
}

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

// Lets the main path publish the handle before the handler looks for it.
void until_shared() {
    for (int i = 0; i < 2000; ++i) {
        HANDLE d = duplicate_child_process();
        if (d != nullptr) {
            CloseHandle(d);
            return;
        }
        Sleep(1);
    }
    FAIL() << "the child's handle was never shared";
}

uint64_t now_ms() { return GetTickCount64(); }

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
    until_shared();
    for (DWORD event : {3u, 4u, 7u, 8u, 0xFFFFFFFFu}) {
        EXPECT_EQ(console_control_handler(event), FALSE) << event;
        EXPECT_EQ(WaitForSingleObject(child.own, 0), (DWORD)WAIT_TIMEOUT) << event;
    }
    TerminateProcess(child.own, 9);
    main_path.thread.join();
    EXPECT_EQ(main_path.code, 9u);
    CloseHandle(child.own);
}

// A child that ends within the grace period: the handler returns once it has
// ended, and its own exit code is the one the main path reports.
TEST(ConsoleControlHandler, ChildEndingWithinGraceKeepsItsCode) {
    for (DWORD event : {0u, 1u, 2u, 5u, 6u}) {
        Child child = start_probe(0xC0000005, 700);
        MainPath main_path;
        start_main_path(&main_path, child);
        until_shared();
        EXPECT_EQ(console_control_handler(event), FALSE) << event;
        EXPECT_EQ(WaitForSingleObject(child.own, 0), WAIT_OBJECT_0) << event;
        main_path.thread.join();
        EXPECT_EQ(main_path.code, 0xC0000005u) << event;
        EXPECT_EQ(exit_code_of(child.own), 0xC0000005u) << event;
        CloseHandle(child.own);
    }
}

TEST(ConsoleControlHandler, ChildStillRunningAfterGraceIsTerminatedWithZero) {
    Child child = start_probe(7, 60000, L"ignore");
    MainPath main_path;
    start_main_path(&main_path, child);
    until_shared();
    uint64_t start = now_ms();
    EXPECT_EQ(console_control_handler(CTRL_CLOSE_EVENT), FALSE);
    uint64_t spent = now_ms() - start;
    EXPECT_GE(spent, CHILD_GRACE_MS - 100);   // tick granularity
    EXPECT_LT(spent, CHILD_GRACE_MS + 10000);
    main_path.thread.join();
    EXPECT_EQ(main_path.code, 0u);
    EXPECT_EQ(exit_code_of(child.own), 0u);
    CloseHandle(child.own);
}

// Two events at once each get the full grace period on their own duplicate.
TEST(ConsoleControlHandler, TwoEventsAtOnceBothWaitForTheChild) {
    Child child = start_probe(4, 1500);
    MainPath main_path;
    start_main_path(&main_path, child);
    until_shared();
    std::atomic<int> ended_before_return{0};
    auto handler = [&](DWORD event) {
        EXPECT_EQ(console_control_handler(event), FALSE);
        if (WaitForSingleObject(child.own, 0) == WAIT_OBJECT_0) ++ended_before_return;
    };
    std::thread a(handler, CTRL_C_EVENT), b(handler, CTRL_CLOSE_EVENT);
    a.join();
    b.join();
    main_path.thread.join();
    EXPECT_EQ(ended_before_return, 2);
    EXPECT_EQ(main_path.code, 4u);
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
        std::thread handler([&] {
            while (now_us() < fire_at) {}
            child_running = WaitForSingleObject(child.own, 0) == WAIT_TIMEOUT;
            result = console_control_handler(run % 2 ? CTRL_C_EVENT : CTRL_CLOSE_EVENT);
        });
        handler.join();
        main_path.thread.join();
        met_running_child += child_running;
        EXPECT_EQ(result, FALSE) << run;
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
