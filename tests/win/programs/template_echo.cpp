// Expands the template given as its first argument and reports the result.
#include "paths/template.h"
#include "tests/win/support/wide_report.h"

#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) return 9;
    static wchar_t out[4096];
    const bool ok = expand_path_template(out, argv[1], 4096);
    const std::string line = report_line(ok ? "TRUE" : "FALSE", {out});
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
    return 0;
}
