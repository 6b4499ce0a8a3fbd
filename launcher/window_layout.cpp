#include "launcher/window_layout.h"

// At 96 DPI: the bar window is as wide as a short dialog, the bar itself as
// high as the system's own progress bars.
constexpr int MARGIN = 16;
constexpr int GAP = 8;
constexpr int BAR_WINDOW_WIDTH = 400;
constexpr int BAR_HEIGHT = 16;

int scaled(int pixels, unsigned dpi)
{
    return static_cast<int>((static_cast<int64_t>(pixels) * dpi + LAYOUT_BASE_DPI / 2) / LAYOUT_BASE_DPI);
}

static void fit_image(int* width, int* height, int room_width, int room_height)
{
    if (room_width > 0 && *width > room_width) {
        *height = static_cast<int>(static_cast<int64_t>(*height) * room_width / *width);
        *width = room_width;
    }
    if (room_height > 0 && *height > room_height) {
        *width = static_cast<int>(static_cast<int64_t>(*width) * room_height / *height);
        *height = room_height;
    }
    if (*width < 1) *width = 1;
    if (*height < 1) *height = 1;
}

WindowLayout lay_out_window(unsigned dpi, int image_width, int image_height, bool with_bar, int text_height,
                            int room_width, int room_height)
{
    WindowLayout l = {};
    const int margin = scaled(MARGIN, dpi), gap = scaled(GAP, dpi), bar_height = scaled(BAR_HEIGHT, dpi);
    const int below = with_bar ? margin + text_height + gap + bar_height + margin : 0;
    if (image_width > 0 && image_height > 0) {
        int w = scaled(image_width, dpi), h = scaled(image_height, dpi);
        fit_image(&w, &h, room_width, room_height - below);
        l.image = {0, 0, w, h};
        l.width = w;
        l.height = h;
    }
    if (!with_bar) return l;
    if (l.width < scaled(BAR_WINDOW_WIDTH, dpi)) l.width = scaled(BAR_WINDOW_WIDTH, dpi);
    l.image.left = (l.width - l.image.width) / 2;
    const int top = l.height + margin;
    l.text = {margin, top, l.width - 2 * margin, text_height};
    l.bar = {margin, top + text_height + gap, l.width - 2 * margin, bar_height};
    l.height += below;
    return l;
}

void centre_in(const Box& area, int width, int height, int* left, int* top)
{
    *left = area.left + (area.width - width) / 2;
    *top = area.top + (area.height - height) / 2;
    if (*left < area.left) *left = area.left;
    if (*top < area.top) *top = area.top;
}

int bar_fill(uint64_t done, uint64_t total, int width)
{
    if (total == 0 || width <= 0) return 0;
    if (done >= total) return width;
    // In 128 bits, so the product cannot overflow.
    return static_cast<int>(static_cast<unsigned __int128>(done) * static_cast<unsigned>(width) / total);
}
