// Whether the main executable is a program the launcher can start: a PE
// image, not a DLL, for x86-64 or x86 (which a 64-bit process starts under
// WOW64), with the Windows GUI or console subsystem. ARM images and others
// are refused, since the launcher itself runs on x86-64 Windows.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// False with a reason (without the file's name) when the bytes are not such
// an image; reads only the headers.
bool check_main_image(const uint8_t* bytes, size_t size, std::string* reason);

// The same for a file: reads its first 64 KiB.
bool check_main_image_file(const std::string& path, std::string* reason);
