// Builds the child command line from its own command line, reports it, and,
// when ORVANE_TEST_CHILD names a program, starts that program with it.
#include "launcher/command_line.h"
#include "tests/win/support/wide_report.h"

#include <windows.h>
#include <shellapi.h>

static void write_out(const std::string& text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

int wmain()
{
    wchar_t* line = build_child_command_line();

    int count = 0;
    wchar_t** own = CommandLineToArgvW(GetCommandLineW(), &count);
    write_out(report_line("SELF", std::vector<const wchar_t*>(own, own + count)));
    write_out(report_line("LINE", {line}));
    wchar_t* again = build_child_command_line();
    write_out(report_line("AGAIN", {again}));

    wchar_t child[MAX_PATH];
    if (GetEnvironmentVariableW(L"ORVANE_TEST_CHILD", child, MAX_PATH) == 0) return 0;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(child, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        write_out("CREATE-FAILED " + std::to_string(GetLastError()) + "\n");
        return 0;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    write_out("CHILD-DONE " + std::to_string(code) + "\n");
    return 0;
}
