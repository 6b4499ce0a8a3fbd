// A packed application with a window, for the start-window tests: it waits
// `--after MS`, shows a top-level window titled `--title T` (default
// "Child window"), keeps it `--stay MS` (default 1500) and ends with 0.
// With `--hidden` the window is never shown: a keeper of Wine's desktop.
// It writes nothing: the tests look at the screen.
#include <windows.h>
#include <shellapi.h>

#include <stdlib.h>
#include <wchar.h>

namespace {

const wchar_t* option(int argc, wchar_t** argv, const wchar_t* name, const wchar_t* otherwise)
{
    for (int i = 1; i + 1 < argc; i++)
        if (wcscmp(argv[i], name) == 0) return argv[i + 1];
    return otherwise;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const wchar_t* title = option(argc, argv, L"--title", L"Child window");
    Sleep(DWORD(wcstoul(option(argc, argv, L"--after", L"0"), nullptr, 10)));
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = instance;
    window_class.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    window_class.lpszClassName = L"WindowChild";
    RegisterClassW(&window_class);
    HWND window = CreateWindowExW(0, L"WindowChild", title, WS_OVERLAPPEDWINDOW, 100, 100, 300, 200, nullptr,
                                  nullptr, instance, nullptr);
    if (window == nullptr) return 3;
    bool hidden = false;
    for (int i = 1; i < argc; i++) hidden = hidden || wcscmp(argv[i], L"--hidden") == 0;
    if (!hidden) ShowWindow(window, SW_SHOWNORMAL);
    const DWORD end = GetTickCount() + DWORD(wcstoul(option(argc, argv, L"--stay", L"1500"), nullptr, 10));
    MSG message;
    while (GetTickCount() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    return 0;
}
