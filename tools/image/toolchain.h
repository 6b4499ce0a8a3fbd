// The cross toolchain and the launcher kit that `orvane-pack build` links with.
#pragma once

#include <string>
#include <vector>

struct Toolchain {
    std::string cxx;        // ORVANE_CXX, default x86_64-w64-mingw32-g++-posix
    std::string windres;    // ORVANE_WINDRES, default x86_64-w64-mingw32-windres
    std::string kit_dir;    // ORVANE_KIT, default <dir of orvane-pack>/../lib/orvane
};

extern const char* const KIT_LIBRARIES[3];

// Resolves the programs on PATH and checks the kit's libraries; false with a
// one-line error saying what is missing and how to get it.
bool find_toolchain(Toolchain* t, std::string* error);
