// orvane-pack: builds payload archives and launcher images, and lists and verifies them.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "tools/cli/archive.h"
#include "tools/cli/build.h"
#include "tools/cli/list.h"
#include "tools/cli/usage.h"
#include "tools/cli/verify.h"

int main(int argc, char** argv) {
    if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
        fputs(usage_text().c_str(), argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "archive") return run_archive_command(args);
    if (command == "build") return run_build_command(args);
    if ((command == "list" || command == "verify") && args.size() == 1)
        return command == "list" ? list_archive(args[0]) : verify_archive(args[0]);
    fputs(usage_text().c_str(), stderr);
    return 2;
}
