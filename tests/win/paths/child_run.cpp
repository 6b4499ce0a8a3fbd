#include "tests/win/paths/child_run.h"

#include "tests/win/support/remove_tree.h"

#include <windows.h>

#include <mutex>
#include <vector>

// Held from the pipe's creation until its write end is closed here, so that
// a program started at the same time from another thread never inherits it
// (which would keep the pipe open after the program meant has ended).
static std::mutex creation;

ChildRun run_child(const std::wstring& application, const std::wstring& command_line)
{
    ChildRun run{false, 0, {}};
    std::unique_lock<std::mutex> creating(creation);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return run;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = write_end;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    std::vector<wchar_t> line(command_line.begin(), command_line.end());
    line.push_back(0);
    run.started = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                 nullptr, nullptr, &si, &pi) != 0;
    // Wine 8 fails about one start in a few thousand with ERROR_INTERNAL_ERROR
    // when many processes start at once; Windows has no such failure. One
    // more try keeps the round trips about the command line.
    if (!run.started && GetLastError() == ERROR_INTERNAL_ERROR) {
        line.assign(command_line.begin(), command_line.end());
        line.push_back(0);
        run.started = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                     nullptr, nullptr, &si, &pi) != 0;
    }
    CloseHandle(write_end);
    creating.unlock();
    if (run.started) {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) && got > 0)
            run.output.append(chunk, got);
        WaitForSingleObject(pi.hProcess, INFINITE);
        GetExitCodeProcess(pi.hProcess, &run.exit_code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(read_end);
    return run;
}

std::wstring own_folder()
{
    wchar_t path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring s(path, n);
    return s.substr(0, s.rfind(L'\\') + 1);
}

std::wstring fresh_folder(const wchar_t* label)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"orvane-" + label + L"-" +
                          std::to_wstring(GetCurrentProcessId());
    remove_tree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}
