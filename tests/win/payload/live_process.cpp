#include "live_process.h"

#include <gtest/gtest.h>

LiveProcess start_live_process() {
    SetEnvironmentVariableW(L"PROBE_SLEEP_MS", L"60000");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    wchar_t command[] = L"probe.exe";
    BOOL ok = CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
    SetEnvironmentVariableW(L"PROBE_SLEEP_MS", nullptr);
    EXPECT_TRUE(ok) << GetLastError();
    if (ok) CloseHandle(info.hThread);
    return LiveProcess{ok ? info.hProcess : nullptr, ok ? info.dwProcessId : 0};
}

void end_live_process(LiveProcess* p) {
    if (p->process == nullptr) return;
    TerminateProcess(p->process, 0);
    WaitForSingleObject(p->process, 10000);
    CloseHandle(p->process);
    p->process = nullptr;
}
