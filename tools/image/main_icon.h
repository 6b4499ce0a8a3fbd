// The icon a Windows program shows in Explorer: its first icon group and the
// icon images the group names, as an .ico file's bytes (the group's
// directory with each identifier replaced by the image's offset), so the
// launcher carries them as it carries any .ico: the images byte for byte,
// under identifiers of its own. Pure.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// True with the .ico in `ico`, or with `ico` empty when the image has no
// icon group; false with a one-line reason when its group names an image
// it does not hold or is cut short.
bool icon_file_of_image(const uint8_t* image, size_t size, std::vector<uint8_t>* ico, std::string* reason);
