#include "tools/image/splash.h"

#include "format/little_endian.h"
#include "format/splash_image.h"

// Debian's stb_image, PNG and BMP only, reading from memory.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb_image.h>

static uint8_t over_white(uint8_t value, uint8_t alpha) {
    return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

bool splash_from_image(const std::vector<uint8_t>& image, std::vector<uint8_t>* dib, std::string* reason) {
    if (image.size() > 0x7fffffff) {
        *reason = "the image is too large";
        return false;
    }
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(image.data(), static_cast<int>(image.size()), &width, &height, &channels)) {
        *reason = std::string("not a PNG or BMP image the packer can read (") + stbi_failure_reason() + ")";
        return false;
    }
    if (width <= 0 || height <= 0 || uint32_t(width) > SPLASH_SIDE_LIMIT || uint32_t(height) > SPLASH_SIDE_LIMIT) {
        *reason = std::to_string(width) + " x " + std::to_string(height) + " pixels: a splash has at most " +
                  std::to_string(SPLASH_SIDE_LIMIT) + " pixels a side";
        return false;
    }
    uint8_t* pixels = stbi_load_from_memory(image.data(), static_cast<int>(image.size()), &width, &height,
                                            &channels, 4);
    if (pixels == nullptr) {
        *reason = std::string("the image cannot be decoded (") + stbi_failure_reason() + ")";
        return false;
    }
    const uint32_t row = splash_row_bytes(uint32_t(width));
    dib->assign(SPLASH_HEADER_BYTES + size_t(row) * uint32_t(height), 0);
    uint8_t* h = dib->data();
    put_u32le(h, SPLASH_HEADER_BYTES);
    put_u32le(h + 4, uint32_t(width));
    put_u32le(h + 8, uint32_t(height));   // positive: bottom-up rows
    put_u16le(h + 12, 1);
    put_u16le(h + 14, SPLASH_BITS_PER_PIXEL);
    put_u32le(h + 20, row * uint32_t(height));
    for (int y = 0; y < height; y++) {
        const uint8_t* from = pixels + size_t(y) * uint32_t(width) * 4;
        uint8_t* to = h + SPLASH_HEADER_BYTES + size_t(height - 1 - y) * row;
        for (int x = 0; x < width; x++, from += 4, to += 3) {
            to[0] = over_white(from[2], from[3]);
            to[1] = over_white(from[1], from[3]);
            to[2] = over_white(from[0], from[3]);
        }
    }
    stbi_image_free(pixels);
    return true;
}
