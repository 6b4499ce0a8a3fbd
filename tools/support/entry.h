// The process entry is the host's (entry_posix.cpp: main; entry_windows.cpp:
// wmain, with the arguments taken as UTF-16); both hand the arguments after
// the program's name, as UTF-8, to the packer's own main.
#pragma once

#include <string>
#include <vector>

int packer_main(const std::vector<std::string>& args);
