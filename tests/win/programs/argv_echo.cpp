// Reports its arguments as the toolchain's C runtime start-up split them and
// as CommandLineToArgvW splits the same command line.
#include "tests/win/support/wide_report.h"

#include <windows.h>
#include <shellapi.h>

static void write_out(const std::string& text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

int wmain(int argc, wchar_t** argv)
{
    std::vector<const wchar_t*> runtime(argv, argv + argc);
    write_out(report_line("CRT", runtime));
    int count = 0;
    wchar_t** shell = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<const wchar_t*> split;
    if (shell != nullptr) split.assign(shell, shell + count);
    write_out(report_line("SHELL", split));
    return 0;
}
