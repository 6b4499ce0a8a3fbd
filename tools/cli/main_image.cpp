/*
 * Decides whether the main executable can be started by the launcher and gathers its subsystem and
 * icon. check_main_image_file reads the head of the file, has check_main_image judge the headers,
 * loads the whole file only if the icon is wanted, and hands the bytes to read_main_facts. A
 * refusal ends the sequence with a reason, while an icon problem is only noted in the facts.
 */
#include "tools/cli/main_image.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "tools/image/main_icon.h"
#include "tools/image/pe_headers.h"
#include "tools/image/res_icon.h"
#include "tools/support/file_system.h"
#include "tools/support/whole_file.h"

bool check_main_image(const uint8_t* b, size_t size, std::string* reason) {
    const std::string what = "not a Windows program (";
    // The size test comes first so that an empty or one-byte file is refused without reading past
    // its end.
    if (size < 2 || b[0] != 'M' || b[1] != 'Z') {
        *reason = what + "no MZ header): the main executable must be an .exe built for Windows";
        return false;
    }
    PeHeaders h;
    if (!read_pe_headers(b, size, &h)) {
        *reason = what + "an MZ header without a PE image, as of a DOS program)";
        return false;
    }
    // Tested before the executable mark, since a DLL normally carries that mark too.
    if (h.characteristics & FILE_DLL) {
        *reason = "a DLL, not a program: the main executable must be an .exe";
        return false;
    }
    if (!(h.characteristics & FILE_EXECUTABLE_IMAGE)) {
        *reason = what + "an image not marked executable)";
        return false;
    }
    // Machine and header format are tested as pairs, so a mismatch is refused like a foreign
    // machine.
    if (!((h.machine == MACHINE_AMD64 && h.magic == OPTIONAL_MAGIC_PE32_PLUS) ||
          (h.machine == MACHINE_I386 && h.magic == OPTIONAL_MAGIC_PE32))) {
        char text[96];
        snprintf(text, sizeof text, "built for machine 0x%04x: the launcher starts x86-64 and x86 programs only",
                 h.machine);
        *reason = text;
        return false;
    }
    if (h.subsystem != SUBSYSTEM_WINDOWS_GUI && h.subsystem != SUBSYSTEM_WINDOWS_CUI) {
        *reason = "subsystem " + std::to_string(h.subsystem) +
                  " is not a Windows GUI or console program (a driver, EFI or native image?)";
        return false;
    }
    return true;
}

void read_main_facts(const uint8_t* bytes, size_t size, bool want_icon, MainFacts* facts) {
    PeHeaders h;
    *facts = MainFacts();
    if (!read_pe_headers(bytes, size, &h)) return;
    if (h.subsystem == SUBSYSTEM_WINDOWS_GUI || h.subsystem == SUBSYSTEM_WINDOWS_CUI) facts->subsystem = h.subsystem;
    if (!want_icon) return;
    std::vector<IconImage> images;
    // An image without an icon is no problem; a group that cannot be extracted or parsed is
    // dropped, and icon_problem says why.
    if (!icon_file_of_image(bytes, size, &facts->icon, &facts->icon_problem) ||
        (!facts->icon.empty() && !parse_icon_bytes(facts->icon, &images, &facts->icon_problem)))
        facts->icon.clear();
}

bool check_main_image_file(const std::string& path, bool want_icon, MainFacts* facts, std::string* reason) {
    FILE* f = open_file_stream(path, "rb");
    if (!f) {
        *reason = std::string("cannot read: ") + strerror(errno);
        return false;
    }
    const size_t HEAD_BYTES = 65536;
    std::vector<uint8_t> bytes(HEAD_BYTES);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
    fclose(f);
    if (!check_main_image(bytes.data(), bytes.size(), reason)) return false;
    // A full head means the file may go on, so it is read again whole; a shorter one is taken as
    // the entire file.
    if (want_icon && bytes.size() == HEAD_BYTES && !read_whole_file(path, &bytes, reason)) return false;
    read_main_facts(bytes.data(), bytes.size(), want_icon, facts);
    return true;
}
