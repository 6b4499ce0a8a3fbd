// Which launcher a build takes: the main executable's kind (console for a
// console program, GUI for a GUI one) unless --gui or --console says, and
// what the user is told of it.
#pragma once

#include <stdint.h>

#include <string>

struct KindChoice {
    bool console = false;
    std::string summary;   // for the summary line: "console launcher, as its main executable"
    std::string warning;   // when the kind forced is not the main's: what the user will see; else empty
};

// gui/console: the flags given; subsystem: the main's (0: not known, which
// gives the GUI launcher). False with a usage error when both are given.
bool choose_launcher_kind(bool gui, bool console, uint16_t subsystem, const std::string& main_name,
                          KindChoice* choice, std::string* error);
