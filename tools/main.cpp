// orvane-pack: builds payload archives and launcher images, and lists and verifies them.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "tools/build_command.h"
#include "tools/list_verify.h"
#include "tools/pack_archive.h"

static const char USAGE[] =
    "usage:\n"
    "  orvane-pack archive --app-dir DIR --main REL -o FILE [--level N] [--threads N]\n"
    "  orvane-pack build (--app-dir DIR --main REL | --archive FILE) -o OUT.exe\n"
    "      --company S --product S --version S [--file-version S] [--product-version S]\n"
    "      [--icon FILE.ico] [--cache-spec SPEC] [--description S] [--copyright S]\n"
    "      [--level N] [--threads N]\n"
    "  orvane-pack list FILE      (an archive or a launcher exe)\n"
    "  orvane-pack verify FILE    (an archive or a launcher exe)\n";

int main(int argc, char** argv) {
    if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
        fputs(USAGE, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "archive") return run_archive_command(args);
    if (command == "build") return run_build_command(args);
    if ((command == "list" || command == "verify") && args.size() == 1)
        return command == "list" ? list_archive(args[0]) : verify_archive(args[0]);
    fputs(USAGE, stderr);
    return 2;
}
