#include "tools/cli/usage.h"

#include <stdio.h>
#include <string.h>

const char PACKER_VERSION[] = "0.2.0";

struct CommandSynopsis {
    const char* command;
    const char* arguments;   // lines after the first start with CONTINUATION
    const char* options;     // what `orvane-pack COMMAND --help` adds
};

static const char CONTINUATION[] = "\n      ";

static const char PACK_OPTIONS[] =
    "  --app-dir DIR        the application folder: every file in it is packed\n"
    "  --main REL           its main executable, relative to DIR (\"bin/App.exe\", \"./App.exe\");\n"
    "                       it is started by the launcher and must be a Windows x86-64 or x86 program\n"
    "  -o, --output FILE    where to write the result\n"
    "  --level N            zstd level, default 19\n"
    "  --threads N          compression threads, default: every core\n";

static const CommandSynopsis COMMANDS[] = {
    {"archive", "--app-dir DIR --main REL -o FILE [--level N] [--threads N]", PACK_OPTIONS},
    {"build",
     "(--app-dir DIR --main REL | --archive FILE) -o OUT.exe\n"
     "      --company S --product S --version V [--file-version V] [--product-version S]\n"
     "      [--icon FILE] [--cache-spec SPEC] [--remove-older-versions] [--remove-after-run]\n"
     "      [--no-kill-with-launcher] [--description S] [--copyright S] [--console]\n"
     "      [--level N] [--threads N]",
     "  --archive FILE       an archive made by `orvane-pack archive`, instead of --app-dir and --main\n"
     "  --company S          company name for the version block and {COMPANY}\n"
     "  --product S          product name for the version block and {PRODUCT}\n"
     "  --version V          one to four numbers (4.0.2 is 4.0.2.0): {VERSION} and the file version\n"
     "  --file-version V     the file version, default --version\n"
     "  --product-version S  free text such as 1.2.3-beta, default --version; the fixed field\n"
     "                       takes its leading numbers\n"
     "  --icon FILE          an .ico, or a square PNG of at most 256 pixels; default\n"
     "                       DIR/assets/<main name>.ico when present\n"
     "  --cache-spec SPEC    where the launcher unpacks, default {CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION};\n"
     "                       {VERSION}-{BUILD} in the last part gives every build a folder of its own\n"
     "  --remove-older-versions  after a start that unpacked, remove the sibling folders of the cache\n"
     "                       folder that carry this product's marker .orvane-cache (same company and\n"
     "                       product), whose names have the shape of the cache specification's last\n"
     "                       part ({VERSION} and {FILE_VERSION} four numbers, {BUILD} 12 characters\n"
     "                       of a-z and 2-7, {COMPANY}, {PRODUCT} and the text equal) and that nothing\n"
     "                       uses. Each is first moved away in one rename, then deleted; a folder\n"
     "                       that something uses is left where it is, and a later start of the new\n"
     "                       version removes it. Nothing else is touched: no plain file, no folder\n"
     "                       without the marker or of another product, nothing above the parent.\n"
     "                       Folders made by launchers from before this release carry no marker and\n"
     "                       are never removed: delete them by hand once.\n"
     "                       The last part may hold no other variable; the parent must hold {PRODUCT},\n"
     "                       lie two folders below its root and be no shared folder (as the default)\n"
     "  --remove-after-run   remove the cache folder after each run (with {PID}, {RANDOM}, {TIME})\n"
     "  --no-kill-with-launcher  the application runs on when the launcher is killed\n"
     "                       (by default it ends with the launcher)\n"
     "  --description S      FileDescription, default \"<product> Launcher\"\n"
     "  --copyright S        LegalCopyright, default empty\n"
     "  --console            the console-subsystem launcher, for a command-line program\n"
     "  --app-dir, --main, -o, --level, --threads: as for `orvane-pack archive`\n"},
    {"list", "FILE      (an archive or a launcher exe)", "  prints the file table: flags, checksum, size, name\n"},
    {"verify", "FILE    (an archive or a launcher exe)",
     "  decodes every file and checks its size and checksum\n"},
};

static const CommandSynopsis* find_command(const char* command) {
    for (const CommandSynopsis& c : COMMANDS)
        if (strcmp(c.command, command) == 0) return &c;
    return nullptr;
}

std::string usage_text() {
    std::string text = "usage:\n";
    for (const CommandSynopsis& c : COMMANDS)
        text += std::string("  orvane-pack ") + c.command + " " + c.arguments + "\n";
    text += "  orvane-pack --version\n"
            "`orvane-pack COMMAND --help` describes the command's options.\n";
    return text;
}

std::string command_usage(const char* command) {
    const CommandSynopsis* c = find_command(command);
    if (c == nullptr) return "usage: orvane-pack " + std::string(command);
    std::string line = std::string("usage: orvane-pack ") + c->command + " " + c->arguments;
    for (size_t at; (at = line.find(CONTINUATION)) != std::string::npos;)
        line.replace(at, sizeof CONTINUATION - 1, " ");
    return line;
}

std::string command_help(const char* command) {
    const CommandSynopsis* c = find_command(command);
    if (c == nullptr) return usage_text();
    return std::string("usage: orvane-pack ") + c->command + " " + c->arguments + "\n\n" + c->options +
           "\nExit codes: 0 done, 1 failed, 2 usage error (each failure is one line on standard error).\n";
}

bool asks_for_help(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") return true;
    return false;
}

void print_error(const std::string& text) { fprintf(stderr, "orvane-pack: %s\n", text.c_str()); }
