#include "tools/image/toolchain.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const KIT_LIBRARIES[3] = {"liborvane_launcher.a", "libzstd_decoder.a", "libz.a"};

static bool find_on_path(const std::string& name, std::string* full) {
    if (name.find('/') != std::string::npos) {
        *full = name;
        return access(name.c_str(), X_OK) == 0;
    }
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = dirs.find(':', start);
        std::string d = dirs.substr(start, end == std::string::npos ? end : end - start);
        std::string candidate = (d.empty() ? "." : d) + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            *full = candidate;
            return true;
        }
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

static std::string env_or(const char* name, const std::string& fallback) {
    const char* v = getenv(name);
    return v && *v ? v : fallback;
}

static std::string own_directory() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    std::string p = buf;
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

bool find_toolchain(Toolchain* t, std::string* error) {
    std::string cxx = env_or("ORVANE_CXX", "x86_64-w64-mingw32-g++-posix");
    std::string windres = env_or("ORVANE_WINDRES", "x86_64-w64-mingw32-windres");
    if (!find_on_path(cxx, &t->cxx)) {
        *error = "cross compiler '" + cxx +
                 "' not found: install g++-mingw-w64-x86-64-posix (scripts/setup) or set ORVANE_CXX";
        return false;
    }
    if (!find_on_path(windres, &t->windres)) {
        *error = "resource compiler '" + windres +
                 "' not found: install binutils-mingw-w64-x86-64 (scripts/setup) or set ORVANE_WINDRES";
        return false;
    }
    t->kit_dir = env_or("ORVANE_KIT", own_directory() + "/../lib/orvane");
    for (const char* lib : KIT_LIBRARIES) {
        std::string p = t->kit_dir + "/" + lib;
        if (access(p.c_str(), R_OK) != 0) {
            *error = "launcher kit incomplete: " + p +
                     " not found; build the Windows side (scripts/build) or set ORVANE_KIT";
            return false;
        }
    }
    return true;
}
