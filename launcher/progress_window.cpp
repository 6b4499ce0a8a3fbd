#include "launcher/progress_window.h"

#include "format/splash_image.h"
#include "identity/identity.h"
#include "launcher/start_window.h"
#include "payload/progress.h"

// Half a second: a repair of a few files is over before anyone looks for a
// sign of life, and a window that flashes up and away is worse than none;
// past that a user starts to wonder whether the double-click took.
constexpr DWORD PROGRESS_DELAY_MS = 500;
// The bar is looked at 20 times a second: it moves smoothly, and the thread
// costs nothing the unpacking would notice.
constexpr DWORD FRAME_MS = 50;
// A child that never waits for input (a console program, one that shows no
// window) does not keep the splash up longer than this.
constexpr DWORD SPLASH_LIMIT_MS = 10000;
// How long the child's start waits for the window to go. Its thread only
// ever waits FRAME_MS at a time, so this is only a bound against a system
// that does not answer.
constexpr DWORD CLOSE_LIMIT_MS = 5000;
constexpr SIZE_T THREAD_STACK_BYTES = 256 * 1024;
constexpr DWORD THREAD_START_LIMIT_MS = 2000;

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 and _PER_MONITOR_AWARE.
static const HANDLE PER_MONITOR_AWARE_V2 = reinterpret_cast<HANDLE>(-4);
static const HANDLE PER_MONITOR_AWARE = reinterpret_cast<HANDLE>(-3);

// WM_DPICHANGED, which the headers show only for Windows 7 and later.
constexpr UINT DPI_CHANGED = 0x02E0;

static const wchar_t CLASS_NAME[] = L"OrvaneStartWindow";
static const wchar_t PREPARING[] = L"Preparing ";

// Set by the main thread; the window's thread reads them.
static HANDLE g_thread;
static HANDLE g_stop;            // manual reset: close now
static HANDLE g_child_started;   // manual reset: g_child is set
static HANDLE g_started;         // the thread runs
static HANDLE g_closed;          // the thread's window is gone, or never was
static HANDLE g_child;
static int g_bar_wanted;

// The window's thread's own, but for the splash, found before it starts.
static StartWindow g_w;

static bool is_gui_launcher()
{
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(__ImageBase);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(__ImageBase + dos->e_lfanew);
    return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

static HINSTANCE own_instance() { return reinterpret_cast<HINSTANCE>(const_cast<uint8_t*>(__ImageBase)); }

// The packer's bitmap resource, read in place from the mapped image.
static bool find_splash()
{
    const HINSTANCE instance = own_instance();
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(SPLASH_RESOURCE_ID), MAKEINTRESOURCEW(SPLASH_RESOURCE_TYPE));
    if (found == nullptr) return false;
    HGLOBAL loaded = LoadResource(instance, found);
    const auto* bytes = static_cast<const uint8_t*>(loaded ? LockResource(loaded) : nullptr);
    uint32_t width = 0, height = 0;
    if (bytes == nullptr || !read_splash_size(bytes, SizeofResource(instance, found), &width, &height)) return false;
    g_w.splash = reinterpret_cast<const BITMAPINFO*>(bytes);
    g_w.splash_bits = bytes + SPLASH_HEADER_BYTES;
    return true;
}

static void form_message()
{
    unsigned at = 0;
    for (unsigned i = 0; PREPARING[i] != 0; ++i) g_w.message[at++] = PREPARING[i];
    const wchar_t* product = BUILD_PRODUCT;
    for (unsigned i = 0; product[i] != 0 && at + 2 < MESSAGE_UNITS; ++i) g_w.message[at++] = product[i];
    g_w.message[at++] = L'\x2026';
    g_w.message[at] = 0;
}

static bool stop_requested() { return WaitForSingleObject(g_stop, 0) == WAIT_OBJECT_0; }
static bool bar_wanted() { return __atomic_load_n(&g_bar_wanted, __ATOMIC_ACQUIRE) != 0; }

// Where the thread's windows have a DPI of their own, this one follows its
// monitor's; before Windows 10 the process takes the system's.
static void make_dpi_aware()
{
    GuiLibrary& gui = g_w.gui;
    if (gui.SetThreadDpiAwarenessContext != nullptr &&
        (gui.SetThreadDpiAwarenessContext(PER_MONITOR_AWARE_V2) != nullptr ||
         gui.SetThreadDpiAwarenessContext(PER_MONITOR_AWARE) != nullptr))
        return;
    if (gui.SetProcessDPIAware != nullptr) gui.SetProcessDPIAware();
}

static unsigned screen_dpi()
{
    HDC screen = g_w.gui.GetDC(nullptr);
    if (screen == nullptr) return LAYOUT_BASE_DPI;
    const int dpi = g_w.gui.GetDeviceCaps(screen, LOGPIXELSY);
    g_w.gui.ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi) : LAYOUT_BASE_DPI;
}

// The system's message font, at the window's DPI.
static void make_font()
{
    if (g_w.font != nullptr) g_w.gui.DeleteObject(g_w.font);
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    LOGFONTW font = {};
    if (g_w.gui.SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        font = metrics.lfMessageFont;
        font.lfHeight = static_cast<LONG>(static_cast<int64_t>(font.lfHeight) * g_w.dpi / screen_dpi());
    } else {
        font.lfHeight = -scaled(12, g_w.dpi);
    }
    font.lfQuality = CLEARTYPE_QUALITY;
    g_w.font = g_w.gui.CreateFontIndirectW(&font);
    g_w.text_height = (font.lfHeight < 0 ? -font.lfHeight : font.lfHeight) * 3 / 2;
}

static DWORD window_style() { return g_w.splash ? WS_POPUP | WS_BORDER : WS_POPUP | WS_CAPTION; }

static Box cursor_work_area()
{
    POINT cursor = {0, 0};
    g_w.gui.GetCursorPos(&cursor);
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (!g_w.gui.GetMonitorInfoW(g_w.gui.MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &info))
        return {0, 0, 800, 600};
    const RECT& r = info.rcWork;
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// Sized for its DPI and contents, centred on the screen that holds the
// cursor (where the user just double-clicked).
static void place_window()
{
    const Box area = cursor_work_area();
    const int image_width = g_w.splash ? g_w.splash->bmiHeader.biWidth : 0;
    const int image_height = g_w.splash ? g_w.splash->bmiHeader.biHeight : 0;
    g_w.layout = lay_out_window(g_w.dpi, image_width, image_height, g_w.with_bar, g_w.text_height,
                                area.width * 9 / 10, area.height * 9 / 10);
    RECT frame = {0, 0, g_w.layout.width, g_w.layout.height};
    g_w.gui.AdjustWindowRectEx(&frame, window_style(), FALSE, 0);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    int left = 0, top = 0;
    centre_in(area, width, height, &left, &top);
    g_w.gui.SetWindowPos(g_w.window, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    g_w.gui.InvalidateRect(g_w.window, nullptr, FALSE);
}

// Closing it does not stop the start: the close is ignored, and the window
// goes by itself once the files are current (it has no close button either).
static LRESULT CALLBACK start_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CLOSE:
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = g_w.gui.BeginPaint(window, &paint);
        if (dc != nullptr) paint_start_window(&g_w, dc);
        g_w.gui.EndPaint(window, &paint);
        return 0;
    }
    case DPI_CHANGED:
        g_w.dpi = LOWORD(wparam);
        make_font();
        place_window();
        return 0;
    default:
        return g_w.gui.DefWindowProcW(window, message, wparam, lparam);
    }
}

static bool create_start_window()
{
    GuiLibrary& gui = g_w.gui;
    make_dpi_aware();
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = start_window_procedure;
    window_class.hInstance = own_instance();
    window_class.hIcon = gui.LoadIconW(own_instance(), MAKEINTRESOURCEW(1));
    window_class.lpszClassName = CLASS_NAME;
    if (!gui.RegisterClassExW(&window_class)) return false;
    const Box area = cursor_work_area();
    g_w.window = gui.CreateWindowExW(0, CLASS_NAME, BUILD_PRODUCT, window_style(), area.left, area.top, 1, 1,
                                     nullptr, nullptr, own_instance(), nullptr);
    if (g_w.window == nullptr) return false;
    g_w.dpi = gui.GetDpiForWindow ? gui.GetDpiForWindow(g_w.window) : screen_dpi();
    if (g_w.dpi == 0) g_w.dpi = LAYOUT_BASE_DPI;
    form_message();
    make_font();
    g_w.with_bar = bar_wanted();
    if (g_w.with_bar) progress_count_repair();
    place_window();
    return true;
}

static void show_progress_now()
{
    if (bar_wanted() && !g_w.with_bar) {
        progress_count_repair();
        g_w.with_bar = true;
        place_window();
        return;
    }
    if (!g_w.with_bar) return;
    const int track = g_w.layout.bar.width - 2;
    uint64_t done = 0, total = 0;
    progress_now(&done, &total);
    if (bar_fill(done, total, track) != g_w.filled) {
        g_w.gui.InvalidateRect(g_w.window, nullptr, FALSE);
        g_w.gui.UpdateWindow(g_w.window);
    }
}

// The splash goes once the child waits for input (its first window is up),
// once it has ended, or after SPLASH_LIMIT_MS; a child that has no message
// queue (a console program) makes the wait fail at once.
static bool child_is_showing(DWORD since)
{
    if (WaitForSingleObject(g_child, 0) == WAIT_OBJECT_0) return true;
    if (g_w.gui.WaitForInputIdle(g_child, 0) != WAIT_TIMEOUT) return true;
    return GetTickCount() - since >= SPLASH_LIMIT_MS;
}

static void run_message_loop()
{
    const HANDLE events[2] = {g_stop, g_child_started};
    bool child_known = false;
    DWORD child_since = 0;
    for (;;) {
        const DWORD woke = g_w.gui.MsgWaitForMultipleObjects(child_known ? 1 : 2, events, FALSE, FRAME_MS,
                                                               QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0) return;
        if (!child_known && woke == WAIT_OBJECT_0 + 1) {
            child_known = true;
            child_since = GetTickCount();
        }
        MSG message;
        while (g_w.gui.PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            g_w.gui.TranslateMessage(&message);
            g_w.gui.DispatchMessageW(&message);
        }
        show_progress_now();
        if (child_known && child_is_showing(child_since)) return;
    }
}

// A progress window first waits out the delay; a splash shows at once. Any
// step that fails ends the thread and the start goes on as without it.
static void show_start_window()
{
    if (g_w.splash == nullptr && WaitForSingleObject(g_stop, PROGRESS_DELAY_MS) != WAIT_TIMEOUT) return;
    if (!load_gui_library(&g_w.gui) || !create_start_window()) return;
    if (g_w.splash != nullptr || !stop_requested()) {
        g_w.gui.ShowWindow(g_w.window, SW_SHOWNOACTIVATE);
        g_w.gui.UpdateWindow(g_w.window);
        run_message_loop();
    }
    g_w.gui.DestroyWindow(g_w.window);
}

// The window is gone once show_start_window returns, and the start waits
// for that rather than for the thread's end. Under Wine's X11 driver,
// DestroyWindow of a window with a caption took 2 s (under Xvfb, with or
// without a window manager), so a first start there shows the child 2 s
// later; a captionless popup (the splash) goes at once. A Wine behaviour:
// the window keeps its caption, which shows the product's name on Windows.
static DWORD WINAPI run_start_window(void*)
{
    SetEvent(g_started);
    show_start_window();
    SetEvent(g_closed);
    return 0;
}

// The start waits until the thread runs: under Wine, a process that ends
// (a failure line right after this) while a new thread is still starting
// has that thread print "wine client error: ... sendmsg: Socket operation
// on non-socket" on standard error, which is a Wine behaviour.
static void start_thread()
{
    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_child_started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_stop == nullptr || g_child_started == nullptr || g_started == nullptr || g_closed == nullptr) return;
    g_thread = CreateThread(nullptr, THREAD_STACK_BYTES, run_start_window, nullptr,
                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (g_thread != nullptr) WaitForSingleObject(g_started, THREAD_START_LIMIT_MS);
}

// The flag first, so a build without a splash looks up no resource.
void show_splash_if_any()
{
    if ((BUILD_FLAGS & CONFIG_FLAG_SPLASH) == 0 || !is_gui_launcher() || !find_splash()) return;
    start_thread();
}

void show_progress_while_unpacking(const ArchiveView* view)
{
    if (!is_gui_launcher() || (BUILD_FLAGS & CONFIG_FLAG_NO_PROGRESS) != 0) return;
    progress_begin(view);
    __atomic_store_n(&g_bar_wanted, 1, __ATOMIC_RELEASE);
    if (g_thread == nullptr) start_thread();
}

void close_progress_window()
{
    if (g_thread == nullptr || g_w.splash != nullptr) return;
    SetEvent(g_stop);
    WaitForSingleObject(g_closed, CLOSE_LIMIT_MS);
    CloseHandle(g_thread);
    g_thread = nullptr;
}

// The thread gets a handle of its own: the main thread closes the child's
// once it has ended.
void close_splash_when_child_shows(HANDLE child_process)
{
    if (g_thread == nullptr) return;
    const HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, child_process, self, &g_child, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        SetEvent(g_stop);
        return;
    }
    SetEvent(g_child_started);
}
