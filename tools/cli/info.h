// `orvane-pack info`: what a launcher built by this packer holds, as text
// or as one JSON object.
#pragma once

#include <string>
#include <vector>

// The command line after `info`: LAUNCHER and --json; returns the exit code.
int run_info_command(const std::vector<std::string>& args);
