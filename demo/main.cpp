// Quillfen's stand-in application: the program a launcher build packs for the
// demo. It reports what it was started with — its own path, the current
// directory, its arguments and the launch-protocol variables — either on
// standard output (with "--report", or when QUILLFEN_REPORT is set, so that
// it can run headless) or in a small window.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

const wchar_t* const LAUNCH_VARIABLES[] = {
    L"ORVANE_ONEFILE_PARENT", L"ORVANE_ONEFILE_DIRECTORY", L"ORVANE_ORIGINAL_ARGV0",
    L"ORVANE_ONEFILE_START",  L"ORVANE_ONEFILE_TIME_US",   L"ORVANE_ONEFILE_RANDOM",
};

std::wstring module_path() {
    std::wstring path(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, &path[0], DWORD(path.size()));
    path.resize(n);
    return path;
}

std::wstring current_directory() {
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring dir(n, L'\0');
    n = GetCurrentDirectoryW(n, &dir[0]);
    dir.resize(n);
    return dir;
}

// An unset variable reads as "(not set)", a set one in quotes.
std::wstring variable(const wchar_t* name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return L"(not set)";
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(name, &value[0], n);
    value.resize(n);
    return L"\"" + value + L"\"";
}

std::wstring asset_path(const wchar_t* name) {
    std::wstring path = module_path();
    size_t slash = path.find_last_of(L"\\/");
    return path.substr(0, slash == std::wstring::npos ? 0 : slash + 1) + L"assets\\" + name;
}

// The first line of assets\version.txt, which proves the assets came along.
std::wstring asset_version() {
    HANDLE f = CreateFileW(asset_path(L"version.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return L"(missing)";
    char buffer[64];
    DWORD got = 0;
    ReadFile(f, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(f);
    std::wstring line;
    for (DWORD i = 0; i < got && buffer[i] != '\r' && buffer[i] != '\n'; i++) line += wchar_t(buffer[i]);
    return line;
}

std::wstring report(int argc, wchar_t** argv) {
    std::wstring text = L"QuillfenLauncher (assets version " + asset_version() + L")\r\n";
    text += L"  program:           " + module_path() + L"\r\n";
    text += L"  current directory: " + current_directory() + L"\r\n";
    text += L"  command line:      " + std::wstring(GetCommandLineW()) + L"\r\n";
    text += L"  arguments:         " + std::to_wstring(argc) + L"\r\n";
    for (int i = 0; i < argc; i++)
        text += L"    [" + std::to_wstring(i) + L"] \"" + argv[i] + L"\"\r\n";
    for (const wchar_t* name : LAUNCH_VARIABLES)
        text += L"  " + std::wstring(name) + L" = " + variable(name) + L"\r\n";
    return text;
}

void write_stdout(const std::wstring& text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &bytes[0], n, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(out, bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

bool wants_report(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; i++)
        if (lstrcmpW(argv[i], L"--report") == 0) return true;
    return GetEnvironmentVariableW(L"QUILLFEN_REPORT", nullptr, 0) != 0;
}

// "--exit N" sets the exit code, to show that the launcher passes it on.
int exit_code_from(int argc, wchar_t** argv) {
    for (int i = 1; i + 1 < argc; i++)
        if (lstrcmpW(argv[i], L"--exit") == 0) return _wtoi(argv[i + 1]);
    return 0;
}

HICON load_own_icon(int size) {
    return HICON(LoadImageW(nullptr, asset_path(L"QuillfenLauncher.ico").c_str(), IMAGE_ICON,
                            size, size, LR_LOADFROMFILE));
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SIZE) {
        HWND text = GetDlgItem(window, 1);
        MoveWindow(text, 8, 8, LOWORD(lparam) - 16, HIWORD(lparam) - 16, TRUE);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void show_window(HINSTANCE instance, const std::wstring& text) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    wc.lpszClassName = L"QuillfenLauncher";
    wc.hIcon = load_own_icon(32);
    wc.hIconSm = load_own_icon(16);
    RegisterClassExW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"Quillfen", WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 720, 360, nullptr, nullptr,
                                  instance, nullptr);
    CreateWindowExW(0, L"EDIT", text.c_str(),
                    WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                    8, 8, 680, 300, window, HMENU(1), instance, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return 1;
    std::wstring text = report(argc, argv);
    if (wants_report(argc, argv))
        write_stdout(text);
    else
        show_window(instance, text);
    return exit_code_from(argc, argv);
}
