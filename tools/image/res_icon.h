// Reading an .ico file into the images and directory fields that become the
// launcher's icon resources. Pure: works on bytes already in memory.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

// One image of the file: its 16-byte directory entry as stored (width,
// height, colour count, reserved, planes, bit count, byte count, offset) and
// where its bytes lie in the file.
struct IconImage {
    uint8_t entry[16];
    size_t offset;
    size_t size;
};

// Checks the directory and every image of an .ico held in bytes; false with
// a one-line reason (without the file's name).
bool parse_icon_bytes(const std::vector<uint8_t>& bytes, std::vector<IconImage>* images,
                      std::string* reason);

// The icon group resource for images numbered 1..n: the file's directory with
// each image's offset replaced by its 16-bit identifier.
std::vector<uint8_t> make_icon_group(const std::vector<IconImage>& images);
