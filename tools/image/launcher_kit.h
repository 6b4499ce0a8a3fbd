// The launcher kit: the two prebuilt launcher images that `orvane-pack build`
// completes. Found through ORVANE_KIT, else in ../lib/orvane beside the
// packer's own program file.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

extern const char KIT_GUI_IMAGE[];       // "launcher-gui.exe"
extern const char KIT_CONSOLE_IMAGE[];   // "launcher-console.exe"

std::string launcher_kit_directory();

// One file of the kit, such as KIT_GUI_IMAGE.
std::string launcher_kit_file(const char* name);

// Reads the kit's image for the console or the GUI subsystem; false with a
// one-line error saying what is missing and how to get it.
bool load_launcher_image(bool console, std::vector<uint8_t>* image, std::string* error);
