// Where the start window's parts go: sizes that follow the DPI, a splash
// that fits the screen whole, a window centred but never off its screen,
// and a bar that never runs past its end.
#include <gtest/gtest.h>

#include "launcher/window_layout.h"

namespace {

TEST(WindowLayout, TheBarWindowGrowsWithTheDpiAndTheSplashKeepsItsShape)
{
    struct {
        unsigned dpi;
        int image_width, image_height;
        bool with_bar;
        int room_width, room_height;
        int width, height;      // client area
        int image_w, image_h;
    } cases[] = {
        {96, 0, 0, true, 1024, 768, 400, 16 + 20 + 8 + 16 + 16, 0, 0},
        {144, 0, 0, true, 1920, 1080, 600, 24 + 20 + 12 + 24 + 24, 0, 0},
        {96, 360, 200, false, 1024, 768, 360, 200, 360, 200},
        {192, 360, 200, false, 1920, 1080, 720, 400, 720, 400},
        // Wider than the screen: shrunk whole, its shape kept.
        {96, 2000, 1000, false, 1000, 768, 1000, 500, 1000, 500},
        // Narrower than the bar window: the window takes the bar's width.
        {96, 200, 100, true, 1024, 768, 400, 100 + 76, 200, 100},
    };
    for (const auto& c : cases) {
        const WindowLayout l = lay_out_window(c.dpi, c.image_width, c.image_height, c.with_bar, 20, c.room_width,
                                              c.room_height);
        EXPECT_EQ(l.width, c.width) << c.dpi << " " << c.image_width;
        EXPECT_EQ(l.height, c.height) << c.dpi << " " << c.image_width;
        EXPECT_EQ(l.image.width, c.image_w) << c.dpi << " " << c.image_width;
        EXPECT_EQ(l.image.height, c.image_h) << c.dpi << " " << c.image_width;
        if (c.with_bar) {
            // The bar lies inside the window, below the text and the image.
            EXPECT_GE(l.text.top, l.image.top + l.image.height);
            EXPECT_GE(l.bar.top, l.text.top + l.text.height);
            EXPECT_LE(l.bar.top + l.bar.height, l.height);
            EXPECT_LE(l.bar.left + l.bar.width, l.width);
            EXPECT_EQ(l.image.left, (l.width - l.image.width) / 2);
        }
    }
}

TEST(WindowLayout, CentresOnTheAreaAndStaysOnIt)
{
    struct {
        Box area;
        int width, height, left, top;
    } cases[] = {
        {{0, 0, 1024, 768}, 406, 97, 309, 335},
        // A second screen left of the first, with a taskbar at its top.
        {{-1920, 40, 1920, 1040}, 400, 100, -1160, 510},
        // Larger than the area: its top-left corner stays on it.
        {{0, 0, 800, 600}, 1000, 700, 0, 0},
    };
    for (const auto& c : cases) {
        int left = 0, top = 0;
        centre_in(c.area, c.width, c.height, &left, &top);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(top, c.top);
    }
}

TEST(WindowLayout, TheBarFillsWithTheBytesWrittenAndNeverPastItsEnd)
{
    struct {
        uint64_t done, total;
        int width, fill;
    } cases[] = {
        {0, 1000, 398, 0},
        {500, 1000, 398, 199},
        {1000, 1000, 398, 398},
        {1500, 1000, 398, 398},   // a repair that found more than it counted
        {7, 0, 398, 0},           // nothing to write
        {1ull << 40, 1ull << 41, 398, 199},
        {~0ull - 1, ~0ull, 398, 397},
        {5, 10, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(bar_fill(c.done, c.total, c.width), c.fill) << c.done << "/" << c.total;
}

}  // namespace
