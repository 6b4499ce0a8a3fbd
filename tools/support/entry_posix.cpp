#include "tools/support/entry.h"

int main(int argc, char** argv) { return packer_main(std::vector<std::string>(argv + 1, argv + argc)); }
