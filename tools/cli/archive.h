// `orvane-pack archive`: an application folder into a payload archive file.
#pragma once

#include <string>
#include <vector>

#include "tools/archive/writer.h"
#include "tools/support/options.h"

// The option names that `archive` and `build` share for packing.
extern const std::vector<OptionSpec> PACK_OPTION_SPECS;

// Reads --level and --threads (defaults: DEFAULT_LEVEL, every core).
bool pack_settings_from_options(const ParsedOptions& p, PackSettings* s, std::string* error);

// Collects app_dir and writes the archive to out_path.
bool pack_app_dir(const std::string& app_dir, const std::string& main_rel,
                  const std::string& out_path, const PackSettings& s, std::string* error);

int run_archive_command(const std::vector<std::string>& args);
