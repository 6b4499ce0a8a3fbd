// Reports the launcher path that get_program_path gives this program.
#include "paths/program_path.h"
#include "tests/win/support/wide_report.h"

#include <windows.h>

int wmain()
{
    const std::string line = report_line("PATH", {get_program_path()});
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
    return 0;
}
