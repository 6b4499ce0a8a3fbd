// Capacity of every fixed path buffer, in UTF-16 units with the terminator.
#pragma once

constexpr unsigned PATH_CHARS = 4096;
// The program path and the launcher directory hold one unit more.
constexpr unsigned PROGRAM_PATH_CHARS = PATH_CHARS + 1;
