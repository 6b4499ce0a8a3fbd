#include "tools/cli/main_image.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "tools/support/file_system.h"

static const uint16_t MACHINE_I386 = 0x014c;
static const uint16_t MACHINE_AMD64 = 0x8664;
static const uint16_t FILE_EXECUTABLE_IMAGE = 0x0002;
static const uint16_t FILE_DLL = 0x2000;
static const uint16_t OPTIONAL_PE32 = 0x10b;
static const uint16_t OPTIONAL_PE32_PLUS = 0x20b;
static const uint16_t SUBSYSTEM_WINDOWS_GUI = 2;
static const uint16_t SUBSYSTEM_WINDOWS_CUI = 3;

static uint16_t u16_at(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
static uint32_t u32_at(const uint8_t* p) { return u16_at(p) | (uint32_t)u16_at(p + 2) << 16; }

bool check_main_image(const uint8_t* b, size_t size, std::string* reason) {
    const std::string what = "not a Windows program (";
    if (size < 2 || b[0] != 'M' || b[1] != 'Z') {
        *reason = what + "no MZ header): the main executable must be an .exe built for Windows";
        return false;
    }
    uint32_t pe = size < 64 ? 0 : u32_at(b + 60);
    if (size < 64 || pe > size || size - pe < 24 + 70 || memcmp(b + pe, "PE\0\0", 4) != 0) {
        *reason = what + "an MZ header without a PE image, as of a DOS program)";
        return false;
    }
    const uint8_t* file = b + pe + 4;
    uint16_t machine = u16_at(file), characteristics = u16_at(file + 18);
    const uint8_t* optional = file + 20;
    uint16_t magic = u16_at(optional);
    if (characteristics & FILE_DLL) {
        *reason = "a DLL, not a program: the main executable must be an .exe";
        return false;
    }
    if (!(characteristics & FILE_EXECUTABLE_IMAGE)) {
        *reason = what + "an image not marked executable)";
        return false;
    }
    if (!((machine == MACHINE_AMD64 && magic == OPTIONAL_PE32_PLUS) ||
          (machine == MACHINE_I386 && magic == OPTIONAL_PE32))) {
        char text[96];
        snprintf(text, sizeof text, "built for machine 0x%04x: the launcher starts x86-64 and x86 programs only",
                 machine);
        *reason = text;
        return false;
    }
    uint16_t subsystem = u16_at(optional + 68);
    if (subsystem != SUBSYSTEM_WINDOWS_GUI && subsystem != SUBSYSTEM_WINDOWS_CUI) {
        *reason = "subsystem " + std::to_string(subsystem) +
                  " is not a Windows GUI or console program (a driver, EFI or native image?)";
        return false;
    }
    return true;
}

bool check_main_image_file(const std::string& path, std::string* reason) {
    FILE* f = open_file_stream(path, "rb");
    if (!f) {
        *reason = std::string("cannot read: ") + strerror(errno);
        return false;
    }
    std::vector<uint8_t> head(65536);
    size_t n = fread(head.data(), 1, head.size(), f);
    fclose(f);
    return check_main_image(head.data(), n, reason);
}
