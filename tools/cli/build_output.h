// Where `build` and `archive` may write their output: checked before any
// work, so a mistaken -o costs nothing and destroys nothing.
#pragma once

#include <string>
#include <vector>

#include "tools/archive/collect.h"

// A file the run reads besides the application folder's: what it is to the
// user ("the --icon file") and its path.
struct RunInput {
    std::string what;
    std::string path;
};

// Whether `folder` is `top` or lies below it, by the file system's identity
// of each folder on the way up (links and other spellings of a path count).
bool lies_inside(const std::string& folder, const std::string& top);

// The output is no folder, its folder takes files, and it lies outside
// app_dir when one is given (`product` is what the next pack of that folder
// would swallow). False with one line naming the problem.
bool check_output_place(const std::string& output, const std::string& app_dir, const char* product,
                        std::string* error);

// The output is no file that the run reads, by file identity with links
// followed: a file of the application folder, one of `inputs`, or the
// running packer. False with one line naming the clash.
bool check_output_not_input(const std::string& output, const std::vector<AppFile>& files,
                            const std::vector<RunInput>& inputs, std::string* error);
