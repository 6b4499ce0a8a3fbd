// Every option of the packer's commands: its name, kind, default and help
// text. The parser, `--help` and the README's option table all read it.
#pragma once

#include <vector>

#include "tools/support/options.h"

// The commands that take options, as the bits of OptionEntry::commands.
enum PackerCommand : unsigned {
    COMMAND_ARCHIVE = 1,
    COMMAND_BUILD = 2,
    COMMAND_LIST = 4,
    COMMAND_INFO = 8,
};

extern const std::vector<OptionEntry> PACKER_OPTIONS;
