// The final launcher image, written from a prebuilt one of the kit: its
// configuration block filled, a read-only payload section holding the
// archive and a resource section appended, the headers brought up to date
// and the checksum computed. Pure: bytes in, bytes out.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/image/resource_section.h"

struct LauncherValues {
    std::u16string cache_spec;
    std::u16string company;
    std::u16string product;
    std::u16string version;
    std::u16string file_version;
    std::u16string product_version;
    std::u16string build;     // the text of {BUILD}
    uint32_t flags = 0;       // CONFIG_FLAG_*
};

// The output file is head, then the archive's bytes, then tail.
struct LauncherImage {
    std::vector<uint8_t> head;   // headers and the prebuilt sections
    std::vector<uint8_t> tail;   // padding of the payload section, the resource section
};

extern const char PAYLOAD_SECTION_NAME[8];   // ".payload"

// False with a one-line reason when the prebuilt image is not one that this
// packer can complete, or a value does not fit its field of the block.
bool make_launcher_image(const std::vector<uint8_t>& prebuilt, const LauncherValues& values,
                         const uint8_t* archive, uint64_t archive_size,
                         const std::vector<ResourceItem>& resources, LauncherImage* image,
                         std::string* reason);

// Where the configuration block lies in an image: the file offset of its
// magic, found exactly once. False when it is missing or found twice.
bool find_config_block(const uint8_t* image, size_t size, size_t* offset);

// A completed image's configuration block, found as locate_image_archive
// finds it; null when there is none.
const uint8_t* image_config_block(const std::vector<uint8_t>& image);

// Where a completed image's archive lies in its file, found as the launcher
// finds it: the configuration block's RVA and size, mapped through the
// section table (so a signature after the last section changes nothing).
// False with a one-line reason.
bool locate_image_archive(const std::vector<uint8_t>& image, uint64_t* offset, uint64_t* size,
                          std::string* reason);
