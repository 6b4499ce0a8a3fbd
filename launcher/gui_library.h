// The user-interface functions of the start window, looked up at run time:
// the image imports KERNEL32 alone, and a start that shows no window loads
// neither user32 nor gdi32.
#pragma once

#include <windows.h>

struct GuiLibrary {
    ATOM(WINAPI* RegisterClassExW)(const WNDCLASSEXW*);
    HWND(WINAPI* CreateWindowExW)(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                                  LPVOID);
    BOOL(WINAPI* DestroyWindow)(HWND);
    LRESULT(WINAPI* DefWindowProcW)(HWND, UINT, WPARAM, LPARAM);
    BOOL(WINAPI* ShowWindow)(HWND, int);
    BOOL(WINAPI* SetWindowPos)(HWND, HWND, int, int, int, int, UINT);
    BOOL(WINAPI* PeekMessageW)(LPMSG, HWND, UINT, UINT, UINT);
    BOOL(WINAPI* TranslateMessage)(const MSG*);
    LRESULT(WINAPI* DispatchMessageW)(const MSG*);
    DWORD(WINAPI* MsgWaitForMultipleObjects)(DWORD, const HANDLE*, BOOL, DWORD, DWORD);
    BOOL(WINAPI* InvalidateRect)(HWND, const RECT*, BOOL);
    BOOL(WINAPI* UpdateWindow)(HWND);
    HDC(WINAPI* BeginPaint)(HWND, LPPAINTSTRUCT);
    BOOL(WINAPI* EndPaint)(HWND, const PAINTSTRUCT*);
    BOOL(WINAPI* GetClientRect)(HWND, LPRECT);
    int(WINAPI* FillRect)(HDC, const RECT*, HBRUSH);
    int(WINAPI* DrawTextW)(HDC, LPCWSTR, int, LPRECT, UINT);
    DWORD(WINAPI* GetSysColor)(int);
    HBRUSH(WINAPI* GetSysColorBrush)(int);
    BOOL(WINAPI* GetCursorPos)(LPPOINT);
    HMONITOR(WINAPI* MonitorFromPoint)(POINT, DWORD);
    BOOL(WINAPI* GetMonitorInfoW)(HMONITOR, LPMONITORINFO);
    BOOL(WINAPI* SystemParametersInfoW)(UINT, UINT, PVOID, UINT);
    BOOL(WINAPI* AdjustWindowRectEx)(LPRECT, DWORD, BOOL, DWORD);
    HICON(WINAPI* LoadIconW)(HINSTANCE, LPCWSTR);
    HDC(WINAPI* GetDC)(HWND);
    int(WINAPI* ReleaseDC)(HWND, HDC);
    DWORD(WINAPI* WaitForInputIdle)(HANDLE, DWORD);
    // Missing before Windows 10 (1607): the system DPI and the process-wide
    // awareness of Vista are taken then.
    UINT(WINAPI* GetDpiForWindow)(HWND);
    HANDLE(WINAPI* SetThreadDpiAwarenessContext)(HANDLE);
    BOOL(WINAPI* SetProcessDPIAware)();

    HDC(WINAPI* CreateCompatibleDC)(HDC);
    HBITMAP(WINAPI* CreateCompatibleBitmap)(HDC, int, int);
    HGDIOBJ(WINAPI* SelectObject)(HDC, HGDIOBJ);
    BOOL(WINAPI* DeleteObject)(HGDIOBJ);
    BOOL(WINAPI* DeleteDC)(HDC);
    BOOL(WINAPI* BitBlt)(HDC, int, int, int, int, HDC, int, int, DWORD);
    int(WINAPI* StretchDIBits)(HDC, int, int, int, int, int, int, int, int, const void*, const BITMAPINFO*, UINT,
                               DWORD);
    int(WINAPI* SetStretchBltMode)(HDC, int);
    HFONT(WINAPI* CreateFontIndirectW)(const LOGFONTW*);
    int(WINAPI* SetBkMode)(HDC, int);
    COLORREF(WINAPI* SetTextColor)(HDC, COLORREF);
    HBRUSH(WINAPI* CreateSolidBrush)(COLORREF);
    int(WINAPI* GetDeviceCaps)(HDC, int);
};

// user32 and gdi32 from the system folder and every function above that
// the window cannot do without; false when any is missing.
bool load_gui_library(GuiLibrary* gui);
