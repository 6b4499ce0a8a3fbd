// orvane-pack: builds payload archives and launcher images, and lists and verifies them.
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/cli/archive.h"
#include "tools/cli/build.h"
#include "tools/cli/list.h"
#include "tools/cli/usage.h"
#include "tools/cli/verify.h"
#include "tools/support/entry.h"

int packer_main(const std::vector<std::string>& all) {
    if (all.empty() || all[0] == "--help" || all[0] == "-h") {
        fputs(usage_text().c_str(), all.empty() ? stderr : stdout);
        return all.empty() ? 2 : 0;
    }
    const std::string& command = all[0];
    std::vector<std::string> args(all.begin() + 1, all.end());
    if (command == "archive") return run_archive_command(args);
    if (command == "build") return run_build_command(args);
    if ((command == "list" || command == "verify") && args.size() == 1)
        return command == "list" ? list_archive(args[0]) : verify_archive(args[0]);
    fputs(usage_text().c_str(), stderr);
    return 2;
}
