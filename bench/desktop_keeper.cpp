// Keeps Wine's desktop process alive while the benchmark measures NSIS
// launchers: one hidden window of ours, so the desktop always has a user, as
// on Windows, where the desktop always exists.
//
//   desktop_keeper.exe
//
// Under Wine the desktop process (explorer.exe /desktop) starts with the
// first window and closes about a second after its last user has gone; an
// NSIS launcher, which makes windows even when silent, would then pay for
// starting it again on most runs. Prints "keeper ready" once the window
// exists, and exits with 0 when its standard input reaches its end (the
// harness closes the pipe), 2 if the window cannot be made. Without an X
// display Wine makes windows only with its null graphics driver, which the
// prefix must ask for (HKCU\Software\Wine\Drivers, Graphics = null).
#include <windows.h>

#include <stdio.h>

static DWORD main_thread;

// Reads standard input until its end, then ends the message loop.
static DWORD WINAPI wait_for_end_of_input(void*) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[64];
    DWORD got = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    PostThreadMessageW(main_thread, WM_QUIT, 0, 0);
    return 0;
}

static int fail(const char* what) {
    fprintf(stderr, "desktop_keeper: %s failed (error %lu)\n", what, GetLastError());
    return 2;
}

int wmain() {
    main_thread = GetCurrentThreadId();
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"OrvaneBenchDesktopKeeper";
    if (!RegisterClassW(&window_class)) return fail("RegisterClassW");
    // A top-level window, never shown: a message-only window would not
    // belong to the desktop.
    HWND window = CreateWindowExW(0, window_class.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr,
                                  window_class.hInstance, nullptr);
    if (window == nullptr) return fail("CreateWindowExW");
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);   // the thread's queue exists before the reader posts
    HANDLE reader = CreateThread(nullptr, 0, wait_for_end_of_input, nullptr, 0, nullptr);
    if (reader == nullptr) return fail("CreateThread");
    printf("keeper ready\n");
    fflush(stdout);
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    DestroyWindow(window);
    return 0;
}
