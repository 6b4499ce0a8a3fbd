// What the start window's thread and its painting share; only
// launcher/progress_window.cpp and launcher/window_paint.cpp see it.
#pragma once

#include <windows.h>

#include "launcher/gui_library.h"
#include "launcher/window_layout.h"

constexpr unsigned MESSAGE_UNITS = 300;

struct StartWindow {
    GuiLibrary gui;
    HWND window;
    HFONT font;
    int text_height;               // the message's line, in pixels
    unsigned dpi;
    bool with_bar;                 // the layout holds the bar
    int filled;                    // the bar's filled pixels as last painted
    WindowLayout layout;
    const BITMAPINFO* splash;      // the splash resource, or null
    const void* splash_bits;
    wchar_t message[MESSAGE_UNITS];   // "Preparing <product>…"
};

// The client area, drawn off screen and put up in one copy.
void paint_start_window(StartWindow* w, HDC dc);
