// Whether the main executable is a program the launcher can start: a PE
// image, not a DLL, for x86-64 or x86 (which a 64-bit process starts under
// WOW64), with the Windows GUI or console subsystem. ARM images and others
// are refused, since the launcher itself runs on x86-64 Windows. And what
// the launcher takes of it by default: its subsystem (the launcher's kind)
// and its own icon.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// False with a reason (without the file's name) when the bytes are not such
// an image; reads only the headers.
bool check_main_image(const uint8_t* bytes, size_t size, std::string* reason);

struct MainFacts {
    uint16_t subsystem = 0;       // SUBSYSTEM_WINDOWS_*; 0: not known
    std::vector<uint8_t> icon;    // its first icon group as an .ico; empty: none
    std::string icon_problem;     // why a group it has cannot be carried
};

// The subsystem, and with want_icon the icon, of an image held whole (or,
// without want_icon, its headers); a damaged icon group is icon_problem.
void read_main_facts(const uint8_t* bytes, size_t size, bool want_icon, MainFacts* facts);

// check_main_image for a file (its first 64 KiB), then read_main_facts
// (the whole file with want_icon).
bool check_main_image_file(const std::string& path, bool want_icon, MainFacts* facts, std::string* reason);
