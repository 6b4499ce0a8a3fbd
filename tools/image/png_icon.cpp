#include "tools/image/png_icon.h"

#include <string.h>

static const uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

const char MAKE_ICO_HINT[] =
    "make an .ico, for example with ImageMagick: convert icon.png -define icon:auto-resize=256,64,48,32,16 "
    "icon.ico";

static uint32_t u32_be(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static void put_u16(std::vector<uint8_t>* v, uint32_t x) {
    v->push_back((uint8_t)x);
    v->push_back((uint8_t)(x >> 8));
}

static void put_u32(std::vector<uint8_t>* v, uint32_t x) {
    put_u16(v, x & 0xFFFF);
    put_u16(v, x >> 16);
}

bool is_png(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 8 && memcmp(bytes.data(), PNG_SIGNATURE, 8) == 0;
}

bool icon_from_png(const std::vector<uint8_t>& png, std::vector<uint8_t>* ico, std::string* reason) {
    // The signature, then the IHDR chunk: length 13, type, width, height.
    if (!is_png(png) || png.size() < 33 || u32_be(png.data() + 8) != 13 ||
        memcmp(png.data() + 12, "IHDR", 4) != 0) {
        *reason = std::string("a damaged PNG (no image header); ") + MAKE_ICO_HINT;
        return false;
    }
    uint32_t width = u32_be(png.data() + 16), height = u32_be(png.data() + 20);
    if (width != height || width == 0 || width > 256) {
        *reason = "a PNG of " + std::to_string(width) + "x" + std::to_string(height) +
                  " pixels: an icon must be square and at most 256 pixels; " + MAKE_ICO_HINT;
        return false;
    }
    ico->clear();
    put_u16(ico, 0);   // reserved
    put_u16(ico, 1);   // an icon
    put_u16(ico, 1);   // one image
    ico->push_back(width == 256 ? 0 : (uint8_t)width);
    ico->push_back(width == 256 ? 0 : (uint8_t)height);
    ico->push_back(0);   // no palette
    ico->push_back(0);
    put_u16(ico, 1);     // planes
    put_u16(ico, 32);    // bits per pixel
    put_u32(ico, (uint32_t)png.size());
    put_u32(ico, 22);    // the image follows the 6 + 16 bytes of directory
    ico->insert(ico->end(), png.begin(), png.end());
    return true;
}
