// The Windows packer's entry: arguments come as UTF-16 (the wide command
// line), go on as UTF-8, and UTF-8 output shows as such in a console.
#include "tools/support/entry.h"

#include <stdlib.h>
#include <windows.h>

#include "tools/support/wide_windows.h"

static UINT console_code_page;

static void restore_code_page() { SetConsoleOutputCP(console_code_page); }

// The console's code page belongs to the console, shared with the shell and
// whatever runs after us: changed only while the packer runs.
static void show_utf8_in_console() {
    DWORD mode;
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) &&
        !GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode))
        return;
    console_code_page = GetConsoleOutputCP();
    if (console_code_page == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
    atexit(restore_code_page);
}

int wmain(int argc, wchar_t** argv) {
    show_utf8_in_console();
    std::vector<std::string> args;
    for (int i = 1; i < argc; i++) args.push_back(utf8_from_wide(argv[i]));
    return packer_main(args);
}
