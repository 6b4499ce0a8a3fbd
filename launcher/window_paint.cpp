#include "launcher/start_window.h"

#include "payload/progress.h"

static RECT rect_of(const Box& b) { return {b.left, b.top, b.left + b.width, b.top + b.height}; }

static void paint_image(StartWindow* w, HDC dc)
{
    const Box& b = w->layout.image;
    const BITMAPINFOHEADER& h = w->splash->bmiHeader;
    w->gui.SetStretchBltMode(dc, HALFTONE);
    w->gui.StretchDIBits(dc, b.left, b.top, b.width, b.height, 0, 0, h.biWidth, h.biHeight, w->splash_bits,
                         w->splash, DIB_RGB_COLORS, SRCCOPY);
}

// " 42 %" after the message, so the line says how far it is in words too.
static void percent_text(uint64_t done, uint64_t total, wchar_t* out)
{
    const int percent = bar_fill(done, total, 100);
    wchar_t digits[4];
    int n = 0;
    int v = percent;
    do {
        digits[n++] = static_cast<wchar_t>(L'0' + v % 10);
        v /= 10;
    } while (v > 0);
    int at = 0;
    while (n > 0) out[at++] = digits[--n];
    out[at++] = L'\x202F';   // a narrow no-break space before the sign
    out[at++] = L'%';
    out[at] = 0;
}

static void paint_progress(StartWindow* w, HDC dc)
{
    uint64_t done = 0, total = 0;
    progress_now(&done, &total);
    RECT text = rect_of(w->layout.text);
    w->gui.SelectObject(dc, w->font);
    w->gui.SetBkMode(dc, TRANSPARENT);
    w->gui.SetTextColor(dc, w->gui.GetSysColor(COLOR_WINDOWTEXT));
    w->gui.DrawTextW(dc, w->message, -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    wchar_t percent[8];
    percent_text(done, total, percent);
    w->gui.DrawTextW(dc, percent, -1, &text, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);

    // A frame, the track inside it and the filled part, in the system's
    // colours: the bar of the common controls without loading them.
    RECT bar = rect_of(w->layout.bar);
    w->gui.FillRect(dc, &bar, w->gui.GetSysColorBrush(COLOR_BTNSHADOW));
    RECT track = {bar.left + 1, bar.top + 1, bar.right - 1, bar.bottom - 1};
    w->gui.FillRect(dc, &track, w->gui.GetSysColorBrush(COLOR_BTNFACE));
    w->filled = bar_fill(done, total, track.right - track.left);
    RECT fill = {track.left, track.top, track.left + w->filled, track.bottom};
    if (w->filled > 0) w->gui.FillRect(dc, &fill, w->gui.GetSysColorBrush(COLOR_HIGHLIGHT));
}

void paint_start_window(StartWindow* w, HDC dc)
{
    const int width = w->layout.width, height = w->layout.height;
    HDC off_screen = w->gui.CreateCompatibleDC(dc);
    HBITMAP canvas = off_screen ? w->gui.CreateCompatibleBitmap(dc, width, height) : nullptr;
    HDC target = canvas ? off_screen : dc;
    HGDIOBJ before = canvas ? w->gui.SelectObject(off_screen, canvas) : nullptr;
    HGDIOBJ font_before = w->gui.SelectObject(target, w->font);

    RECT all = {0, 0, width, height};
    w->gui.FillRect(target, &all, w->gui.GetSysColorBrush(COLOR_WINDOW));
    if (w->splash != nullptr) paint_image(w, target);
    if (w->with_bar) paint_progress(w, target);

    w->gui.SelectObject(target, font_before);
    if (canvas) {
        w->gui.BitBlt(dc, 0, 0, width, height, off_screen, 0, 0, SRCCOPY);
        w->gui.SelectObject(off_screen, before);
        w->gui.DeleteObject(canvas);
    }
    if (off_screen) w->gui.DeleteDC(off_screen);
}
