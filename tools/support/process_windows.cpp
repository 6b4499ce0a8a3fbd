#include "tools/support/process.h"

#include <windows.h>

#include "tools/support/wide_windows.h"

// One argument as the C runtime's parser reads it back: quoted when it holds
// a blank, tab or quote (or is empty), backslashes doubled before a quote.
static void append_argument(std::wstring* line, const std::wstring& a) {
    if (!line->empty()) line->push_back(L' ');
    if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        *line += a;
        return;
    }
    line->push_back(L'"');
    size_t backslashes = 0;
    for (wchar_t c : a) {
        if (c == L'\\') {
            backslashes++;
            continue;
        }
        line->append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line->push_back(c);
    }
    line->append(2 * backslashes, L'\\');
    line->push_back(L'"');
}

static HANDLE open_inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool run_program(const std::vector<std::string>& argv, const std::string& dir,
                 const std::string& log_name, std::string* error) {
    std::wstring line;
    for (const std::string& a : argv) append_argument(&line, wide_from_utf8(a));
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    HANDLE out = INVALID_HANDLE_VALUE, err = INVALID_HANDLE_VALUE;
    if (!log_name.empty()) {
        out = open_inheritable(L"NUL", GENERIC_WRITE, OPEN_EXISTING);
        err = open_inheritable(wide_path(dir + "\\" + log_name), GENERIC_WRITE, CREATE_ALWAYS);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = out;
        si.hStdError = err;
    }
    PROCESS_INFORMATION pi;
    std::wstring program = wide_path(argv[0]);
    std::wstring work = wide_path(dir);
    BOOL started = CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, !log_name.empty(), 0, nullptr,
                                  work.c_str(), &si, &pi);
    DWORD start_error = GetLastError();
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
    if (!started) {
        *error = "cannot start " + argv[0] + ": " + system_error_text(start_error);
        return false;
    }
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    if (code == 0) return true;
    *error = argv[0] + " failed with exit status " + std::to_string((unsigned long)code);
    return false;
}
