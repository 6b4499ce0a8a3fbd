// orvane-pack: builds payload archives and launcher images, and lists and verifies them.
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/cli/archive.h"
#include "tools/cli/build.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/list.h"
#include "tools/cli/usage.h"
#include "tools/cli/verify.h"
#include "tools/support/entry.h"
#include "tools/support/file_system.h"

// A file to inspect that is not there is a usage error, found before any
// work; one that cannot be read or is damaged is a failure.
static bool is_file_to_inspect(const std::string& path) {
    FileFacts facts;
    std::string reason;
    if (!path_facts(path, &facts, &reason)) {
        print_error(path + ": file not found");
        return false;
    }
    if (facts.kind == FILE_KIND_DIRECTORY) {
        print_error(path + ": is a folder, not an archive or a launcher");
        return false;
    }
    return true;
}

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
    bool known = is_command(command);
    if (known && asks_for_help(args)) {
        fputs(command_help(command.c_str()).c_str(), stdout);
        return EXIT_OK;
    }
    if (command == "archive") return run_archive_command(args);
    if (command == "build") return run_build_command(args);
    if ((command == "list" || command == "verify") && args.size() == 1) {
        if (!is_file_to_inspect(args[0])) return EXIT_USAGE;
        return command == "list" ? list_archive(args[0]) : verify_archive(args[0]);
    }
    if (known) print_error(command_usage(command.c_str()));
    else print_error("unknown command '" + command + "'; orvane-pack --help lists the commands");
    return EXIT_USAGE;
}
