#include "tools/image/res_icon.h"

#include <string.h>

#include "format/archive.h"
#include "tools/support/little_endian.h"

namespace {

const size_t ICON_HEADER_BYTES = 6;
const size_t ICON_ENTRY_BYTES = 16;
const size_t GROUP_ENTRY_BYTES = 14;
const size_t BITMAPINFOHEADER_BYTES = 40;
const uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool is_png(const uint8_t* p, size_t n) {
    return n >= sizeof PNG_SIGNATURE && memcmp(p, PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0;
}

bool is_bitmap(const uint8_t* p, size_t n) {
    return n >= BITMAPINFOHEADER_BYTES && read_u32le(p) == BITMAPINFOHEADER_BYTES;
}

}  // namespace

bool parse_icon_bytes(const std::vector<uint8_t>& bytes, std::vector<IconImage>* images,
                      std::string* reason) {
    images->clear();
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    if (n < ICON_HEADER_BYTES) {
        *reason = "too short for an icon directory (" + std::to_string(n) + " of " +
                  std::to_string(ICON_HEADER_BYTES) + " bytes)";
        return false;
    }
    if (read_u16le(p) != 0) {
        *reason = "not an icon file (reserved field " + std::to_string(read_u16le(p)) + ", not 0)";
        return false;
    }
    if (read_u16le(p + 2) != 1) {
        *reason = "not an icon file (type " + std::to_string(read_u16le(p + 2)) + ", not 1)";
        return false;
    }
    size_t count = read_u16le(p + 4);
    if (count == 0) {
        *reason = "the icon directory lists no images";
        return false;
    }
    if (ICON_HEADER_BYTES + count * ICON_ENTRY_BYTES > n) {
        *reason = "the icon directory of " + std::to_string(count) +
                  " images runs past the end of the file";
        return false;
    }
    for (size_t i = 0; i < count; i++) {
        IconImage image;
        memcpy(image.entry, p + ICON_HEADER_BYTES + i * ICON_ENTRY_BYTES, ICON_ENTRY_BYTES);
        image.size = read_u32le(image.entry + 8);
        image.offset = read_u32le(image.entry + 12);
        std::string which = "image " + std::to_string(i + 1);
        if (image.size == 0) {
            *reason = which + " is empty";
            return false;
        }
        // Both are below 2^32, so the sum cannot wrap in a 64-bit size_t.
        if (image.offset > n || image.size > n - image.offset) {
            *reason = which + " (" + std::to_string(image.size) + " bytes at offset " +
                      std::to_string(image.offset) + ") lies outside the file of " +
                      std::to_string(n) + " bytes";
            return false;
        }
        const uint8_t* data = p + image.offset;
        if (!is_png(data, image.size) && !is_bitmap(data, image.size)) {
            *reason = which + " is neither a PNG image nor a bitmap with a BITMAPINFOHEADER";
            return false;
        }
        images->push_back(image);
    }
    return true;
}

std::vector<uint8_t> make_icon_group(const std::vector<IconImage>& images) {
    size_t count = images.size();
    std::vector<uint8_t> group;
    group.reserve(ICON_HEADER_BYTES + count * GROUP_ENTRY_BYTES);
    const uint8_t header[ICON_HEADER_BYTES] = {0, 0, 1, 0, uint8_t(count), uint8_t(count >> 8)};
    group.insert(group.end(), header, header + ICON_HEADER_BYTES);
    for (size_t i = 0; i < count; i++) {
        // Width to byte count are copied unchanged; only the offset becomes the id.
        group.insert(group.end(), images[i].entry, images[i].entry + 12);
        append_u16le(&group, uint16_t(i + 1));
    }
    return group;
}
