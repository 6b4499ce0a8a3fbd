// orvane-pack: builds payload archives and launcher images, lists and verifies them, and tells what a
// launcher holds.
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/cli/archive.h"
#include "tools/cli/build.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/info.h"
#include "tools/cli/list.h"
#include "tools/cli/notices.h"
#include "tools/cli/usage.h"
#include "tools/cli/verify.h"
#include "tools/support/entry.h"
#include "tools/support/file_system.h"

// all is the command line without the program's name, as all[0] is taken as the command. Each
// branch returns an exit code, and the order matters: general help and version come first, then
// help for a known command, then the commands themselves.
int packer_main(const std::vector<std::string>& all) {
    if (all.empty()) {
        fputs(usage_text().c_str(), stderr);
        return EXIT_USAGE;
    }
    const std::string& command = all[0];
    std::vector<std::string> args(all.begin() + 1, all.end());
    if (command == "--help" || command == "-h" || command == "help") {
        fputs((args.empty() ? usage_text() : command_help(args[0].c_str())).c_str(), stdout);
        return EXIT_OK;
    }
    if (command == "--version") {
        printf("orvane-pack %s\n", PACKER_VERSION);
        return EXIT_OK;
    }
    // With further arguments --notices is not taken here and goes on to the tests below.
    if (command == "--notices" && args.empty()) return print_notices();
    bool known = is_command(command);
    // Asked before dispatch, so a command line such as build --help prints help and starts no
    // build.
    if (known && asks_for_help(args)) {
        fputs(command_help(command.c_str()).c_str(), stdout);
        return EXIT_OK;
    }
    if (command == "archive") return run_archive_command(args);
    if (command == "build") return run_build_command(args);
    if (command == "list") return run_list_command(args);
    if (command == "info") return run_info_command(args);
    if (command == "verify") {
        ParsedOptions p;
        if (!read_file_command(args, 0, "verify", &p)) return EXIT_USAGE;
        return verify_archive(p.positional[0]);
    }
    // A name that is_command accepts but no branch above handles gets its usage text as the error.
    if (known) print_error(command_usage(command.c_str()));
    else print_error("unknown command '" + command + "'; orvane-pack --help lists the commands");
    return EXIT_USAGE;
}
