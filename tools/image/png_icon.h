// A PNG given as the icon: Windows takes PNG-compressed images in an icon
// (since Vista), so the PNG becomes the one image of an .ico as it is.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

bool is_png(const std::vector<uint8_t>& bytes);

// The .ico holding the PNG as its one image; false with a reason when the
// PNG is not square or larger than 256 pixels, which an icon cannot hold.
bool icon_from_png(const std::vector<uint8_t>& png, std::vector<uint8_t>* ico, std::string* reason);

// How to make an .ico of several sizes, for the refusals.
extern const char MAKE_ICO_HINT[];
