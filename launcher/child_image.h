// The name of the child's image as process creation is given it.
#pragma once

#include "format/path_chars.h"

// The main executable's path when it is shorter than CHILD_IMAGE_CHARS; otherwise
// its folder in the volume's short (8.3) form with the long file name, or
// else the whole path's short form. Where no form fits, the run ends with
// fail_launch_child and ERROR_FILENAME_EXCED_RANGE, before the system is
// asked to start it.
const wchar_t* child_image_name(const wchar_t* main_executable_path);
