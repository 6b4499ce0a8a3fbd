#include "tools/build_command.h"
int run_build_command(const std::vector<std::string>&) { return 3; }
