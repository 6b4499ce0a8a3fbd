// The image entry of the launcher: no C runtime starts before it, so it
// calls wWinMain itself and makes its result the exit status.
#include "runtime/rt.h"
#include "runtime/system_library.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line, int show);

// The command line after the program name, as the usual runtimes hand it to
// wWinMain: a quoted name ends at the next quote, an unquoted one at the
// first blank; the blanks after it are skipped.
static wchar_t* arguments_after_program_name(wchar_t* line) {
    wchar_t* p = line;
    if (*p == L'"') {
        p++;
        while (*p != 0 && *p != L'"') p++;
        if (*p == L'"') p++;
    } else {
        while (*p != 0 && *p != L' ' && *p != L'\t') p++;
    }
    while (*p == L' ' || *p == L'\t') p++;
    return p;
}

extern "C" void rt_start() {
    restrict_library_search();   // before anything can load a library
    int status = wWinMain(GetModuleHandleW(nullptr), nullptr,
                          arguments_after_program_name(GetCommandLineW()), SW_SHOWDEFAULT);
    rt_exit(unsigned(status));
}
