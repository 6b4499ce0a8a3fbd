// The --splash image as the launcher will draw it: a PNG or BMP made into
// the bitmap resource the launcher checks with the same rule, and what the
// packer refuses, each with its one line and exit code.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string.h>

#include "format/little_endian.h"
#include "format/splash_image.h"
#include "pack_fixture.h"
#include "tools/image/splash.h"

namespace {

void chunk(std::vector<uint8_t>* png, const char* type, const std::vector<uint8_t>& data) {
    uint8_t length[4] = {uint8_t(data.size() >> 24), uint8_t(data.size() >> 16), uint8_t(data.size() >> 8),
                         uint8_t(data.size())};
    png->insert(png->end(), length, length + 4);
    const size_t start = png->size();
    png->insert(png->end(), type, type + 4);
    png->insert(png->end(), data.begin(), data.end());
    const uint32_t crc = uint32_t(crc32(0, png->data() + start, uInt(png->size() - start)));
    for (int i = 3; i >= 0; i--) png->push_back(uint8_t(crc >> (8 * i)));
}

// An 8-bit RGBA PNG of the pixels, rows top to bottom, unfiltered.
std::vector<uint8_t> rgba_png(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header(13, 0);
    for (int i = 0; i < 4; i++) {
        header[i] = uint8_t(width >> (24 - 8 * i));
        header[4 + i] = uint8_t(height >> (24 - 8 * i));
    }
    header[8] = 8;
    header[9] = 6;
    chunk(&png, "IHDR", header);
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < height && !rgba.empty(); y++) {
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + y * width * 4, rgba.begin() + (y + 1) * width * 4);
    }
    std::vector<uint8_t> packed(compressBound(uLong(raw.size())));
    uLongf packed_size = uLongf(packed.size());
    compress(packed.data(), &packed_size, raw.data(), uLong(raw.size()));
    packed.resize(packed_size);
    chunk(&png, "IDAT", packed);
    chunk(&png, "IEND", {});
    return png;
}

// The pixel at (x, y) counted from the top, as the resource holds it (BGR,
// rows bottom to top).
std::vector<uint8_t> pixel_of(const std::vector<uint8_t>& dib, uint32_t x, uint32_t y) {
    const uint32_t width = read_u32le(&dib[4]), height = read_u32le(&dib[8]);
    const uint8_t* p = &dib[SPLASH_HEADER_BYTES + (height - 1 - y) * splash_row_bytes(width) + x * 3];
    return {p[0], p[1], p[2]};
}

TEST(Splash, APngBecomesTheLaunchersBitmapWithTransparencyOverWhite) {
    // 3 x 2: rows of 9 bytes padded to 12, so the padding shows too.
    const std::vector<uint8_t> rgba = {
        255, 0, 0, 255,   0, 255, 0, 255,   0, 0, 255, 255,
        10, 20, 30, 255,  0, 0, 0, 0,       0, 0, 0, 128,
    };
    std::vector<uint8_t> dib;
    std::string reason;
    ASSERT_TRUE(splash_from_image(rgba_png(3, 2, rgba), &dib, &reason)) << reason;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(read_splash_size(dib.data(), dib.size(), &width, &height));
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(3u, 2u));
    EXPECT_EQ(dib.size(), SPLASH_HEADER_BYTES + 2 * 12);
    EXPECT_EQ(pixel_of(dib, 0, 0), (std::vector<uint8_t>{0, 0, 255}));
    EXPECT_EQ(pixel_of(dib, 1, 0), (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_EQ(pixel_of(dib, 2, 0), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(pixel_of(dib, 0, 1), (std::vector<uint8_t>{30, 20, 10}));
    EXPECT_EQ(pixel_of(dib, 1, 1), (std::vector<uint8_t>{255, 255, 255}));   // transparent: white
    EXPECT_EQ(pixel_of(dib, 2, 1), (std::vector<uint8_t>{127, 127, 127}));   // half black over white

    // Cut short, it no longer passes the launcher's check.
    EXPECT_FALSE(read_splash_size(dib.data(), dib.size() - 1, &width, &height));
}

TEST(Splash, ABmpGivesTheSamePixels) {
    // A 24-bit BMP of one row: blue, white (its own file header and rows).
    std::vector<uint8_t> bmp(14 + 40 + 8, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put_u32le(&bmp[2], uint32_t(bmp.size()));
    put_u32le(&bmp[10], 54);
    put_u32le(&bmp[14], 40);
    put_u32le(&bmp[18], 2);
    put_u32le(&bmp[22], 1);
    put_u16le(&bmp[26], 1);
    put_u16le(&bmp[28], 24);
    const uint8_t row[6] = {255, 0, 0, 255, 255, 255};
    memcpy(&bmp[54], row, 6);
    std::vector<uint8_t> dib;
    std::string reason;
    ASSERT_TRUE(splash_from_image(bmp, &dib, &reason)) << reason;
    EXPECT_EQ(pixel_of(dib, 0, 0), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(pixel_of(dib, 1, 0), (std::vector<uint8_t>{255, 255, 255}));
}

TEST(Splash, RefusesWhatItCannotShow) {
    struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason_starts;
    } cases[] = {
        {"too wide", rgba_png(SPLASH_SIDE_LIMIT + 1, 1, {}), "2049 x 1 pixels: a splash has at most 2048 pixels a side"},
        {"too high", rgba_png(1, SPLASH_SIDE_LIMIT + 1, {}), "1 x 2049 pixels: a splash has at most 2048 pixels a side"},
        {"not an image", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, "not a PNG or BMP image the packer can read ("},
        {"empty", {}, "not a PNG or BMP image the packer can read ("},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> dib;
        std::string reason;
        EXPECT_FALSE(splash_from_image(c.bytes, &dib, &reason)) << c.what;
        EXPECT_EQ(reason.compare(0, strlen(c.reason_starts), c.reason_starts), 0) << c.what << ": " << reason;
    }
}

TEST_F(PackTest, SplashRefusalsAreUsageErrorsNamingTheImage) {
    const std::string png = root + "/splash.png", text = root + "/notes.txt";
    const std::vector<uint8_t> bytes = rgba_png(1, 1, {1, 2, 3, 255});
    write_file(png, std::string(bytes.begin(), bytes.end()));
    write_file(text, "not an image");
    // A ready-made archive: the fixture's App.exe is no program that build
    // would take from a folder.
    const std::string archive = root + "/app.bin";
    ASSERT_EQ(run_pack({"archive", "--app-dir", app, "--main", "App.exe", "-o", archive}).code, 0);
    const std::vector<std::string> common = {"build", "--archive", archive, "-o", out + "/l.exe", "--company", "C",
                                             "--product", "P", "--version", "1"};
    struct {
        std::vector<std::string> more;
        std::string line;
    } cases[] = {
        {{"--splash", png, "--console"}, "orvane-pack: --splash: a console launcher shows no window (--gui gives a GUI launcher)\n"},
        {{"--splash", root + "/none.png"}, "orvane-pack: " + root + "/none.png: "},
        {{"--splash", text}, "orvane-pack: " + text + ": not a PNG or BMP image the packer can read ("},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = common;
        args.insert(args.end(), c.more.begin(), c.more.end());
        const PackRun r = run_pack(args);
        EXPECT_EQ(r.code, 2) << c.line;
        EXPECT_EQ(r.err.compare(0, c.line.size(), c.line), 0) << r.err;
        EXPECT_EQ(list_dir(out), std::vector<std::string>{}) << c.line;
    }
}

}  // namespace
