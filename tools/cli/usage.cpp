#include "tools/cli/usage.h"

#include <stdio.h>
#include <string.h>

struct CommandSynopsis {
    const char* command;
    const char* arguments;   // lines after the first start with CONTINUATION
};

static const char CONTINUATION[] = "\n      ";

static const CommandSynopsis COMMANDS[] = {
    {"archive", "--app-dir DIR --main REL -o FILE [--level N] [--threads N]"},
    {"build",
     "(--app-dir DIR --main REL | --archive FILE) -o OUT.exe\n"
     "      --company S --product S --version S [--file-version S] [--product-version S]\n"
     "      [--icon FILE.ico] [--cache-spec SPEC] [--description S] [--copyright S]\n"
     "      [--level N] [--threads N]"},
    {"list", "FILE      (an archive or a launcher exe)"},
    {"verify", "FILE    (an archive or a launcher exe)"},
};

std::string usage_text() {
    std::string text = "usage:\n";
    for (const CommandSynopsis& c : COMMANDS)
        text += std::string("  orvane-pack ") + c.command + " " + c.arguments + "\n";
    return text;
}

std::string command_usage(const char* command) {
    for (const CommandSynopsis& c : COMMANDS) {
        if (strcmp(c.command, command) != 0) continue;
        std::string line = std::string("usage: orvane-pack ") + c.command + " " + c.arguments;
        for (size_t at; (at = line.find(CONTINUATION)) != std::string::npos;)
            line.replace(at, sizeof CONTINUATION - 1, " ");
        return line;
    }
    return "usage: orvane-pack " + std::string(command);
}

void print_error(const std::string& text) { fprintf(stderr, "orvane-pack: %s\n", text.c_str()); }
