// `orvane-pack build`: validates the inputs, packs (or takes) the archive,
// generates the build's constants and resources and links the launcher.
#pragma once

#include <string>
#include <vector>

int run_build_command(const std::vector<std::string>& args);
