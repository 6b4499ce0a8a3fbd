// Runs failure operations for the failure-reporting tests. A GUI program,
// as the launcher is. The arguments are a sequence of steps:
//
//   out TEXT          writes TEXT (UTF-8) to standard output, no newline
//   fill N            writes N pattern bytes to standard output, 1000 at a time
//   err TEXT          writes TEXT and a newline to standard error
//   atexit            registers a handler that writes "exit handler ran" to
//                     standard output
//   fake-text TEXT    makes the system's message text TEXT for every code
//                     (\r and \n written as two characters)
//   report CODE       report_system_error("Reported", CODE), then goes on
//   console           gives this process a console of its own (its standard
//                     handles then are the console's)
//   screen N FILE     writes the first N rows of the console screen to FILE,
//                     as UTF-8 lines without their trailing blanks, or
//                     "no console" when there is no usable console
//   exit N            rt_exit(N)
//   and one of the failure operations, which end the process:
//   plain TEXT | system TEXT CODE | unpack CODE (as the last error) |
//   launch CODE | decode | header | allocate | open PATH | expand SPEC | stop
//
// Codes are decimal or 0x-prefixed hexadecimal. With no ending step it exits
// with 0; a step it does not know exits with 99.
#include "report/fail.h"
#include "runtime/rt.h"

#include <windows.h>

#include <string.h>
#include <wchar.h>

// The import slot of this image, filled by the loader.
extern "C" void* __imp_FormatMessageW;

namespace {

char g_text[8192];
wchar_t g_fake_text[1024];

const char* narrow(const wchar_t* text) {
    rt_format(g_text, sizeof g_text, "%ls", text);
    return g_text;
}

uint32_t parse_code(const wchar_t* text) {
    return uint32_t(wcstoul(text, nullptr, 0));
}

void exit_handler() {
    rt_stdout_line("exit handler ran");
}

DWORD WINAPI fake_format_message(DWORD, LPCVOID, DWORD, DWORD, LPWSTR buffer, DWORD, va_list*) {
    size_t n = wcslen(g_fake_text);
    wchar_t* copy = static_cast<wchar_t*>(LocalAlloc(0, (n + 1) * sizeof(wchar_t)));
    memcpy(copy, g_fake_text, (n + 1) * sizeof(wchar_t));
    *reinterpret_cast<wchar_t**>(buffer) = copy;
    return DWORD(n);
}

// Points this image's import of FormatMessageW at the fake, so that the
// failure code under test receives a text no system message has.
void fake_system_text(const wchar_t* text) {
    size_t n = 0;
    for (size_t i = 0; text[i] != 0 && n + 1 < 1024; i++) {
        if (text[i] == L'\\' && text[i + 1] == L'r') {
            g_fake_text[n++] = L'\r';
            i++;
        } else if (text[i] == L'\\' && text[i + 1] == L'n') {
            g_fake_text[n++] = L'\n';
            i++;
        } else {
            g_fake_text[n++] = text[i];
        }
    }
    g_fake_text[n] = 0;
    void** slot = &__imp_FormatMessageW;
    DWORD old;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    *slot = reinterpret_cast<void*>(fake_format_message);
    VirtualProtect(slot, sizeof *slot, old, &old);
}

void save_screen(unsigned long rows, const wchar_t* file) {
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    HANDLE out = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    if (!GetConsoleScreenBufferInfo(screen, &info)) {
        WriteFile(out, "no console", 10, &written, nullptr);
        CloseHandle(out);
        return;
    }
    SHORT width = info.dwSize.X > 0 && info.dwSize.X < 1024 ? info.dwSize.X : 80;
    for (unsigned long row = 0; row < rows; row++) {
        wchar_t units[1025];
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, units, DWORD(width), COORD{0, SHORT(row)}, &read);
        while (read > 0 && units[read - 1] == L' ') read--;
        units[read] = 0;
        rt_format(g_text, sizeof g_text, "%ls\n", units);
        WriteFile(out, g_text, DWORD(strlen(g_text)), &written, nullptr);
    }
    CloseHandle(out);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    int argc = rt_argc();
    wchar_t** argv = rt_argv();
    for (int i = 1; i < argc; i++) {
        const wchar_t* step = argv[i];
        const wchar_t* a1 = i + 1 < argc ? argv[i + 1] : L"";
        const wchar_t* a2 = i + 2 < argc ? argv[i + 2] : L"";
        if (wcscmp(step, L"out") == 0) {
            const char* t = narrow(a1);
            rt_stdout_write(t, strlen(t));
            i++;
        } else if (wcscmp(step, L"fill") == 0) {
            unsigned long total = wcstoul(a1, nullptr, 10);
            char chunk[1000];
            for (unsigned long done = 0; done < total;) {
                size_t n = total - done < sizeof chunk ? total - done : sizeof chunk;
                for (size_t k = 0; k < n; k++) chunk[k] = char('a' + (done + k) % 26);
                rt_stdout_write(chunk, n);
                done += n;
            }
            i++;
        } else if (wcscmp(step, L"err") == 0) {
            rt_stderr_format("%ls\n", a1);
            i++;
        } else if (wcscmp(step, L"atexit") == 0) {
            rt_atexit(exit_handler);
        } else if (wcscmp(step, L"fake-text") == 0) {
            fake_system_text(a1);
            i++;
        } else if (wcscmp(step, L"report") == 0) {
            report_system_error("Reported", parse_code(a1));
            i++;
        } else if (wcscmp(step, L"console") == 0) {
            AllocConsole();
        } else if (wcscmp(step, L"screen") == 0) {
            save_screen(wcstoul(a1, nullptr, 10), a2);
            i += 2;
        } else if (wcscmp(step, L"exit") == 0) {
            rt_exit(unsigned(wcstoul(a1, nullptr, 10)));
        } else if (wcscmp(step, L"plain") == 0) {
            fail_plain(narrow(a1));
        } else if (wcscmp(step, L"system") == 0) {
            fail_system_error(narrow(a1), parse_code(a2));
        } else if (wcscmp(step, L"unpack") == 0) {
            SetLastError(parse_code(a1));
            fail_unpack_file();
        } else if (wcscmp(step, L"launch") == 0) {
            fail_launch_child(parse_code(a1));
        } else if (wcscmp(step, L"decode") == 0) {
            fail_decode();
        } else if (wcscmp(step, L"header") == 0) {
            fail_find_header();
        } else if (wcscmp(step, L"allocate") == 0) {
            fail_allocate();
        } else if (wcscmp(step, L"open") == 0) {
            fail_open_for_writing(a1);
        } else if (wcscmp(step, L"expand") == 0) {
            fail_expand_spec(a1);
        } else if (wcscmp(step, L"stop") == 0) {
            fatal_stop();
        } else {
            rt_exit(99);
        }
    }
    rt_exit(0);
}
