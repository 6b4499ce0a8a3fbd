// The splash image of --splash: a PNG or BMP made into the bitmap resource
// the launcher draws as it is (format/splash_image.h), so the launcher
// decodes nothing.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// The resource's bytes; false with a reason when the image cannot be read
// or is larger than SPLASH_SIDE_LIMIT on a side. Transparent parts come out
// white, the window's background behind them.
bool splash_from_image(const std::vector<uint8_t>& image, std::vector<uint8_t>* dib, std::string* reason);
