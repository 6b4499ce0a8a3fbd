#include "tests/win/support/child_run.h"

#include "tests/win/support/remove_tree.h"
#include "tests/win/support/wine_start.h"

#include <windows.h>

#include <mutex>
#include <thread>
#include <vector>

// Held from the creation of the child's inheritable handles until they are
// closed here, so that a program started at the same time from another
// thread never inherits them (which would keep a pipe open after the
// program meant has ended).
static std::mutex creation;

static std::string read_to_end(HANDLE h)
{
    std::string data;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0) data.append(chunk, got);
    return data;
}

static std::wstring scratch_file(const wchar_t* tag)
{
    static long serial = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"orvane-run-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(InterlockedIncrement(&serial)) + L"-" + tag;
}

static std::string take_file(const std::wstring& path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    std::string data = h != INVALID_HANDLE_VALUE ? read_to_end(h) : std::string();
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    DeleteFileW(path.c_str());
    return data;
}

ChildRun run_child(const std::wstring& application, const std::wstring& command_line,
                   ChildHandles handles)
{
    ChildRun run{false, 0, false, 0, {}, {}};
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_read = nullptr, err_read = nullptr, out_write = nullptr, err_write = nullptr;
    const std::wstring out_path = scratch_file(L"out"), err_path = scratch_file(L"err");

    std::unique_lock<std::mutex> creating(creation);
    if (handles == ChildHandles::PIPES) {
        if (!CreatePipe(&out_read, &out_write, &inherit, 0)) return run;
        if (!CreatePipe(&err_read, &err_write, &inherit, 0)) {
            CloseHandle(out_read);
            CloseHandle(out_write);
            return run;
        }
        SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    } else if (handles == ChildHandles::FILES) {
        out_write = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherit, CREATE_ALWAYS, 0, nullptr);
        err_write = CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherit, CREATE_ALWAYS, 0, nullptr);
    }

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out_write;
    si.hStdError = err_write;
    PROCESS_INFORMATION pi{};
    std::vector<wchar_t> line(command_line.begin(), command_line.end());
    line.push_back(0);
    run.started = create_process_once_more(application.empty() ? nullptr : application.c_str(),
                                           line.data(), nullptr, nullptr,
                                           handles != ChildHandles::NONE, 0, nullptr, nullptr, &si,
                                           &pi) != 0;
    if (!run.started) run.start_error = GetLastError();
    if (out_write != nullptr && out_write != INVALID_HANDLE_VALUE) CloseHandle(out_write);
    if (err_write != nullptr && err_write != INVALID_HANDLE_VALUE) CloseHandle(err_write);
    creating.unlock();

    // Both pipes are read at once and while the program runs: one that
    // fills a pipe while the test waits for its end would never end.
    std::thread output_reader, error_reader;
    if (handles == ChildHandles::PIPES) {
        output_reader = std::thread([&] { run.output = read_to_end(out_read); });
        error_reader = std::thread([&] { run.error = read_to_end(err_read); });
    }
    if (run.started) {
        if (WaitForSingleObject(pi.hProcess, CHILD_TIMEOUT_MS) != WAIT_OBJECT_0) {
            run.timed_out = true;
            TerminateProcess(pi.hProcess, 0xDEAD);
            WaitForSingleObject(pi.hProcess, INFINITE);
        }
        GetExitCodeProcess(pi.hProcess, &run.exit_code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    if (handles == ChildHandles::PIPES) {
        output_reader.join();
        error_reader.join();
        CloseHandle(out_read);
        CloseHandle(err_read);
    } else if (handles == ChildHandles::FILES) {
        run.output = take_file(out_path);
        run.error = take_file(err_path);
    }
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
