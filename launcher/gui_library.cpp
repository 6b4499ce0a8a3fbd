/*
 * Fills a GuiLibrary with function addresses looked up by name in user32 and gdi32.
 * load_gui_library loads both modules, then has the user32 members filled before the gdi32 ones.
 * The first required function that is missing ends the lookup, so after false the table may be
 * only partly filled.
 */
#include "launcher/gui_library.h"

#include "runtime/system_library.h"

// F is deduced from the member, so the address takes on that member's declared signature. A
// missing export stores null and returns false.
template <typename F>
static bool find(HMODULE library, const char* name, F* function)
{
    *function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return *function != nullptr;
}

// One spelling serves as export name and member name, so the two must match exactly; it also needs
// a local named gui.
#define NEED(library, name) find(library, #name, &gui->name)

static bool find_user_functions(HMODULE u, GuiLibrary* gui)
{
    // These three results are dropped: a null member does not fail the load, and callers test it
    // before the call.
    find(u, "GetDpiForWindow", &gui->GetDpiForWindow);
    find(u, "SetThreadDpiAwarenessContext", &gui->SetThreadDpiAwarenessContext);
    find(u, "SetProcessDPIAware", &gui->SetProcessDPIAware);
    return NEED(u, RegisterClassExW) && NEED(u, CreateWindowExW) && NEED(u, DestroyWindow) &&
           NEED(u, DefWindowProcW) && NEED(u, ShowWindow) && NEED(u, SetWindowPos) && NEED(u, PeekMessageW) &&
           NEED(u, TranslateMessage) && NEED(u, DispatchMessageW) && NEED(u, MsgWaitForMultipleObjects) &&
           NEED(u, InvalidateRect) && NEED(u, UpdateWindow) && NEED(u, BeginPaint) && NEED(u, EndPaint) &&
           NEED(u, GetClientRect) && NEED(u, FillRect) && NEED(u, DrawTextW) && NEED(u, GetSysColor) &&
           NEED(u, GetSysColorBrush) && NEED(u, GetCursorPos) && NEED(u, MonitorFromPoint) &&
           NEED(u, GetMonitorInfoW) && NEED(u, SystemParametersInfoW) && NEED(u, AdjustWindowRectEx) &&
           NEED(u, LoadIconW) && NEED(u, GetDC) && NEED(u, ReleaseDC) && NEED(u, WaitForInputIdle);
}

static bool find_drawing_functions(HMODULE g, GuiLibrary* gui)
{
    return NEED(g, CreateCompatibleDC) && NEED(g, CreateCompatibleBitmap) && NEED(g, SelectObject) &&
           NEED(g, DeleteObject) && NEED(g, DeleteDC) && NEED(g, BitBlt) && NEED(g, StretchDIBits) &&
           NEED(g, SetStretchBltMode) && NEED(g, CreateFontIndirectW) && NEED(g, SetBkMode) &&
           NEED(g, SetTextColor) && NEED(g, CreateSolidBrush) && NEED(g, GetDeviceCaps);
}

bool load_gui_library(GuiLibrary* gui)
{
    const HMODULE user = load_system_library(L"user32.dll");
    const HMODULE drawing = load_system_library(L"gdi32.dll");
    return user != nullptr && drawing != nullptr && find_user_functions(user, gui) &&
           find_drawing_functions(drawing, gui);
}
