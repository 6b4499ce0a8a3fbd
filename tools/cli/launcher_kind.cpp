/*
 * Settles the launcher's kind from the flags and the main executable's subsystem, and words the
 * summary and warning to match. Giving both flags fails before choice is touched.
 */
#include "tools/cli/launcher_kind.h"

#include "format/pe_format.h"

bool choose_launcher_kind(bool gui, bool console, uint16_t subsystem, const std::string& main_name,
                          KindChoice* choice, std::string* error) {
    if (gui && console) {
        *error = "build: give --gui or --console, not both";
        return false;
    }
    const bool main_console = subsystem == SUBSYSTEM_WINDOWS_CUI;
    // A flag wins over the subsystem: with neither flag a console main gives true, --gui makes it
    // false, and subsystem 0 without flags gives false, the GUI launcher.
    choice->console = console || (!gui && main_console);
    const std::string kind = choice->console ? "console launcher" : "GUI launcher";
    choice->warning.clear();
    if (gui || console) {
        choice->summary = kind + (gui ? " (--gui)" : " (--console)");
    } else if (subsystem == 0) {
        choice->summary = kind + " (the main executable's subsystem is not known)";
    } else {
        choice->summary = kind + ", as its main executable";
    }
    // Warnings need a known subsystem that differs from the flag; 0 raises none.
    if (gui && main_console)
        choice->warning = "warning: --gui puts the console program " + main_name +
                          " in the GUI launcher: cmd and batch files do not wait for it, and its output, input "
                          "and exit code do not reach the console it is started from";
    if (console && subsystem == SUBSYSTEM_WINDOWS_GUI)
        choice->warning = "warning: --console puts the GUI program " + main_name +
                          " in the console launcher: started from Explorer it opens a console window beside the "
                          "program's own, and cmd waits until the program ends";
    return true;
}
