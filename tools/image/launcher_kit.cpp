#include "tools/image/launcher_kit.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "tools/support/whole_file.h"

const char KIT_GUI_IMAGE[] = "launcher-gui.exe";
const char KIT_CONSOLE_IMAGE[] = "launcher-console.exe";

static std::string own_directory() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    std::string p = buf;
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

std::string launcher_kit_directory() {
    const char* kit = getenv("ORVANE_KIT");
    return kit && *kit ? kit : own_directory() + "/../lib/orvane";
}

bool load_launcher_image(bool console, std::vector<uint8_t>* image, std::string* error) {
    std::string path = launcher_kit_directory() + "/" + (console ? KIT_CONSOLE_IMAGE : KIT_GUI_IMAGE);
    std::string reason;
    if (read_whole_file(path, image, &reason)) return true;
    *error = "launcher kit incomplete: " + path + ": " + reason +
             "; build the Windows side (scripts/build) or set ORVANE_KIT";
    return false;
}
