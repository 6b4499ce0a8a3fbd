// `orvane-pack build --config FILE`: build's options from a project file
// (TOML), merged under those of the command line.
//
// The keys are the long names of build's options in the option table,
// without "--"; a value's type follows from the option's row: a flag takes
// a boolean, a value named N an integer, any other value a string, and a
// value named DIR or FILE is a path taken relative to the file's folder.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/support/options.h"

// Where each option that the project file gave (and the command line did
// not override) stands in the file, for a refusal of its value.
struct ProjectFileOrigin {
    std::string file;                   // as given to --config
    std::map<std::string, long> lines;  // "--version" -> its line
    std::map<std::string, std::string> values;   // what the file's line made of it
};

// build's command line, and the file that --config names under it. False
// with one line: the command line's own error, or "<file>:<line>: <key>:
// <reason>" for an unknown key, a value of the wrong type or a file that is
// not TOML.
bool read_build_options(const std::vector<std::string>& args, ParsedOptions* p, ProjectFileOrigin* origin,
                        std::string* error);

// error, a refusal of build's, said of the file's line when it is about a
// value the file gave: it starts with the option's name ("--version '1.x'
// ...") or with the path the file's value became.
std::string said_of_project_file(const ProjectFileOrigin& origin, const std::string& error);
