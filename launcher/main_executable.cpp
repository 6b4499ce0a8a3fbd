/*
 * Zero-initialised as a global, so an empty string until filled.
 */
#include "launcher/main_executable.h"

wchar_t main_executable_path[PATH_CHARS];
