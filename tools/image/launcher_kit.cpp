#include "tools/image/launcher_kit.h"

#include "tools/support/file_system.h"
#include "tools/support/system.h"
#include "tools/support/whole_file.h"

const char KIT_GUI_IMAGE[] = "launcher-gui.exe";
const char KIT_CONSOLE_IMAGE[] = "launcher-console.exe";

std::string launcher_kit_directory() {
    std::string kit;
    if (environment_value("ORVANE_KIT", &kit) && !kit.empty()) return kit;
    // In the platform's own separators, so a message naming a kit file
    // shows one path form.
    const std::string sep(1, PATH_SEPARATOR);
    return own_directory() + sep + ".." + sep + "lib" + sep + "orvane";
}

std::string launcher_kit_file(const char* name) { return launcher_kit_directory() + PATH_SEPARATOR + name; }

bool load_launcher_image(bool console, std::vector<uint8_t>* image, std::string* error) {
    std::string path = launcher_kit_file(console ? KIT_CONSOLE_IMAGE : KIT_GUI_IMAGE);
    std::string reason;
    if (read_whole_file(path, image, &reason)) return true;
    *error = "launcher kit incomplete: " + path + ": " + reason +
             "; build the Windows side (scripts/build) or set ORVANE_KIT";
    return false;
}
