// Where the start window's parts go, at the window's DPI: pure arithmetic,
// no system calls.
#pragma once

#include <stdint.h>

struct Box {
    int left, top, width, height;
};

struct WindowLayout {
    int width, height;   // the client area
    Box image;           // empty without a splash
    Box text;            // empty without the bar
    Box bar;
};

constexpr unsigned LAYOUT_BASE_DPI = 96;

// A value of 96-DPI pixels at `dpi`, rounded to the nearest pixel.
int scaled(int pixels, unsigned dpi);

// The splash's image (width 0: none) at its own size made physical (scaled
// from 96 DPI), shrunk to fit `room` (the work area) whole; below it, when
// `with_bar`, a line of text of `text_height` pixels and the progress bar.
WindowLayout lay_out_window(unsigned dpi, int image_width, int image_height, bool with_bar, int text_height,
                            int room_width, int room_height);

// The window's top-left corner that centres a window of this size in the
// area, kept inside it where it fits.
void centre_in(const Box& area, int width, int height, int* left, int* top);

// The filled part of a bar `width` pixels wide; 0 while nothing is to do,
// never past the bar.
int bar_fill(uint64_t done, uint64_t total, int width);
