// Capacity of every fixed path buffer, in UTF-16 units with the terminator.
#pragma once

#include "format/process_id_text.h"

constexpr unsigned PATH_CHARS = 4096;
// The program path and the launcher directory hold one unit more.
constexpr unsigned PROGRAM_PATH_CHARS = PATH_CHARS + 1;
// Room kept after a target path for the temporary suffix: ".tmp", a process
// id, ".", 16 digits of its start time, "." and 8 digits of its machine.
// The packer bounds names with it.
constexpr unsigned TEMP_SUFFIX_CHARS = 4 + PROCESS_ID_DIGITS_MAX + 1 + 16 + 1 + 8;

// Windows documents MAX_PATH (260 units with the terminator) as the limit of
// the module name that process creation starts; the long-path opt-in that
// the manifest declares (longPathAware, for the files in the cache) is
// documented for file and directory functions, not for process creation.
// The launcher shortens a longer main executable's path; the packer warns
// when a typical one would need it.
constexpr unsigned CHILD_IMAGE_CHARS = 260;
