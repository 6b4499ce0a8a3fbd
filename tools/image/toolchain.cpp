#include "tools/image/toolchain.h"

#include "tools/support/system.h"

const char* const KIT_LIBRARIES[3] = {"liborvane_launcher.a", "libzstd_decoder.a", "libz.a"};

static std::string env_or(const char* name, const std::string& fallback) {
    std::string v;
    return environment_value(name, &v) && !v.empty() ? v : fallback;
}

bool find_toolchain(Toolchain* t, std::string* error) {
    std::string cxx = env_or("ORVANE_CXX", "x86_64-w64-mingw32-g++-posix");
    std::string windres = env_or("ORVANE_WINDRES", "x86_64-w64-mingw32-windres");
    if (!find_program(cxx, &t->cxx)) {
        *error = "cross compiler '" + cxx +
                 "' not found: install g++-mingw-w64-x86-64-posix (scripts/setup) or set ORVANE_CXX";
        return false;
    }
    if (!find_program(windres, &t->windres)) {
        *error = "resource compiler '" + windres +
                 "' not found: install binutils-mingw-w64-x86-64 (scripts/setup) or set ORVANE_WINDRES";
        return false;
    }
    t->kit_dir = env_or("ORVANE_KIT", own_directory() + "/../lib/orvane");
    for (const char* lib : KIT_LIBRARIES) {
        std::string p = t->kit_dir + "/" + lib;
        if (!is_readable_file(p)) {
            *error = "launcher kit incomplete: " + p +
                     " not found; build the Windows side (scripts/build) or set ORVANE_KIT";
            return false;
        }
    }
    return true;
}
