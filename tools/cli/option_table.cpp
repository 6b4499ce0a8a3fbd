/*
 * Fills the rows that the rest of the packer walks and has no logic of its own. parse_options is
 * handed the table with one command bit; the help and synopsis code filters the rows by the same
 * bit and prints them in table order, so moving a row moves it in the help texts too. The
 * project-file reader takes only rows that carry COMMAND_BUILD, finds them by their exact long
 * name and derives a value's type from the row. The vector is filled while the program starts, so
 * static initialisers in other source files must not read it.
 */
#include "tools/cli/option_table.h"

#include "tools/archive/writer.h"

// Bits 1 and 2 together, 3, for the options that `archive` and `build` share. Readers test a row
// with `commands & bit`: 3 & COMMAND_BUILD is 2, so the row applies, while 3 & COMMAND_LIST is 0,
// so `list` does not show it. A new command with options needs a bit of its own, such as 16; a
// value like 3 would bring in the rows of two others. Giving a row COMMAND_BUILD also makes its
// long name a project-file key, except for `--config`, which is refused there.
static const unsigned PACKING = COMMAND_ARCHIVE | COMMAND_BUILD;

// The value name is more than help text, because value_type_of compares it: `N` wants a TOML
// integer, `DIR` and `FILE` a string resolved against the project file's folder, anything else a
// plain string. `--main` is `REL` so that `bin/MyApp.exe` stays relative to the application
// folder; `FILE` would put the project's folder before it. `--version` is `V`, so `version = 4.0`
// is refused as a floating-point number and needs quotes. Options spelled out in usage.cpp's
// synopses must be renamed there too, or they are listed a second time in brackets.
const std::vector<OptionEntry> PACKER_OPTIONS = {
    {"--app-dir", nullptr, OPTION_VALUE, "DIR", PACKING, "", nullptr,
     "the application folder; every file in it is packed"},
    {"--main", nullptr, OPTION_VALUE, "REL", PACKING, "", nullptr,
     "its main executable, relative to `DIR` (`bin/MyApp.exe`, `./MyApp.exe`). It must be a Windows program "
     "the launcher can start: an x86-64 or x86 `.exe` of the GUI or console subsystem, not a DLL"},
    {"--archive", nullptr, OPTION_VALUE, "FILE", COMMAND_BUILD, "", nullptr,
     "an archive made by `orvane-pack archive`, or a launcher built by `orvane-pack build` whose archive is "
     "taken (to re-brand or re-sign it without the application folder), instead of `--app-dir` and `--main`, "
     "after exactly the checks of `orvane-pack verify`: a file that `verify` refuses is refused with "
     "`verify`'s own line (the test "
     "harness embeds damaged archives with `ORVANE_PACK_UNCHECKED_ARCHIVE=1`, to test the launcher's own "
     "checks)"},
    {"--output", "-o", OPTION_VALUE, "FILE", PACKING, "", nullptr,
     "the file to write: the archive for `archive`, the launcher for `build`"},
    {"--company", nullptr, OPTION_VALUE, "S", COMMAND_BUILD, "", nullptr,
     "the company's name: in the version block as given; in the cache folder (`{COMPANY}`) what Windows "
     "makes of it (trailing dots and blanks dropped: `Acme Inc.` is the folder `Acme Inc`), checked only "
     "when the cache specification uses it"},
    {"--product", nullptr, OPTION_VALUE, "S", COMMAND_BUILD, "", nullptr,
     "the product's name, in the version block and as `{PRODUCT}`, taken as `--company` is"},
    {"--version", nullptr, OPTION_VALUE, "V", COMMAND_BUILD, "", nullptr,
     "one to four numbers of at most 65535: `4.0.2` is `4.0.2.0`, `01.02` is `1.2.0.0`; the file version and "
     "`{VERSION}`"},
    {"--file-version", nullptr, OPTION_VALUE, "V", COMMAND_BUILD, "", "`--version`",
     "the file version and `{FILE_VERSION}`"},
    {"--product-version", nullptr, OPTION_VALUE, "S", COMMAND_BUILD, "", "`--version`",
     "free text such as `1.2.3-beta` for the version block's ProductVersion and `{PRODUCT_VERSION}`; the "
     "fixed field takes its leading numbers, 1.2.3.0"},
    {"--icon", nullptr, OPTION_VALUE, "FILE", COMMAND_BUILD, "",
     "`DIR/assets/<main name>.ico` when present, else the main executable's own first icon group; for a "
     "launcher given as `--archive`, that launcher's icon",
     "an `.ico`, or a square PNG of at most 256 pixels, which becomes the icon's one image"},
    {"--no-icon", nullptr, OPTION_FLAG, nullptr, COMMAND_BUILD, "", nullptr,
     "the launcher carries no icon, whatever the main executable or `DIR/assets` hold"},
    {"--cache-spec", nullptr, OPTION_VALUE, "SPEC", COMMAND_BUILD, "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}",
     nullptr,
     "where the launcher unpacks; `{VERSION}-{BUILD}` in the last part gives every build a folder of its "
     "own"},
    {"--remove-older-versions", nullptr, OPTION_FLAG, nullptr, COMMAND_BUILD, "", nullptr,
     "after a start that unpacked, remove the cache folder's sibling folders that carry this product's "
     "marker `.orvane-cache`, whose names have the shape of the cache specification's last part, and that "
     "nothing uses; nothing else. The last part may hold no variable but `{COMPANY}`, `{PRODUCT}`, "
     "`{VERSION}`, `{FILE_VERSION}` and `{BUILD}`; the parent must hold `{PRODUCT}`, lie two folders below "
     "its root and be no folder that other programs share, as the default does"},
    {"--remove-after-run", nullptr, OPTION_FLAG, nullptr, COMMAND_BUILD, "", nullptr,
     "remove the cache folder after each run; only for a cache specification of the run's own, holding "
     "`{PID}`, `{RANDOM}`, `{TIME}` or `{TIME_US}`"},
    {"--no-kill-with-launcher", nullptr, OPTION_FLAG, nullptr, COMMAND_BUILD, "", nullptr,
     "the application runs on when the launcher is killed (by default it ends with the launcher: see "
     "\"What the application receives\")"},
    {"--no-progress", nullptr, OPTION_FLAG, nullptr, COMMAND_BUILD, "", nullptr,
     "no window while a first start or a repair unpacks, for a program that must never show one (an agent, "
     "a tray tool); by default the GUI launcher shows the product's name and a progress bar once unpacking "
     "has taken half a second"},
    {"--splash", nullptr, OPTION_VALUE, "FILE", COMMAND_BUILD, "", nullptr,
     "a PNG or BMP of at most 2048 pixels a side, shown at every start until the application's first "
     "window appears (at most 10 seconds), with the progress bar below it while a start unpacks; GUI "
     "launcher only"},
    {"--description", nullptr, OPTION_VALUE, "S", COMMAND_BUILD, "", "`<product> Launcher`",
     "FileDescription"},
    {"--copyright", nullptr, OPTION_VALUE, "S", COMMAND_BUILD, "", "empty; the packer claims nothing for you",
     "LegalCopyright"},
    {"--console", nullptr, OPTION_FLAG, nullptr, COMMAND_BUILD, "", nullptr,
     "the console-subsystem launcher, whatever the main executable is; by default the launcher's kind is the "
     "main executable's (console for a console program, GUI for a GUI one), and forcing the kind that is "
     "not the main's prints a warning of what the user will see"},
    {"--gui", nullptr, OPTION_FLAG, nullptr, COMMAND_BUILD, "", nullptr,
     "the GUI-subsystem launcher, whatever the main executable is"},
    {"--level", nullptr, OPTION_VALUE, "N", PACKING, std::to_string(DEFAULT_LEVEL), nullptr, "the zstd level"},
    {"--threads", nullptr, OPTION_VALUE, "N", PACKING, "", "all cores",
     "compression threads; the output is the same whatever this says"},
    {"--json", nullptr, OPTION_FLAG, nullptr, COMMAND_LIST | COMMAND_INFO, "", nullptr,
     "the same as one JSON object on standard output, for scripts"},
    {"--config", nullptr, OPTION_VALUE, "FILE", COMMAND_BUILD, "", nullptr,
     "a project file (TOML) that gives any of these options: its keys are their long names without `--` "
     "(`app-dir = \"dist\"`, `console = true`, `level = 19`), paths relative to the file's folder; an option "
     "on the command line overrides the file's"},
};
