// Rules for archive names: a name is joined by the launcher to its target
// directory unchanged, so the packer only lets through names that stay inside
// that directory and that Windows can create as ordinary files.
#pragma once

#include <stdint.h>
#include <string>

#include "format/path_chars.h"

// The launcher's path buffers hold PATH_CHARS units with the terminator,
// and the longest temporary path it writes is the target path plus
// TEMP_SUFFIX_CHARS. The rest must hold the target directory and its
// backslash; 512 units leave room for a local application-data folder under
// a long or redirected profile and long company, product and version values.
// A name above this limit (3,543 units) cannot be placed on an ordinary
// machine; a name of 4,095 units could never be.
constexpr uint32_t LAUNCHER_PATH_UNITS = PATH_CHARS - 1;
constexpr uint32_t TARGET_DIR_RESERVE_UNITS = 512;
constexpr uint32_t NAME_UNITS_LIMIT = LAUNCHER_PATH_UNITS - TEMP_SUFFIX_CHARS - TARGET_DIR_RESERVE_UNITS;
static_assert(NAME_UNITS_LIMIT == 3543, "the name limit that users and tests know");

// A name with backslash separators; false with a short reason when the
// launcher could not place it safely.
bool check_archive_name(const std::u16string& name, std::string* reason);

// A name (backslash separators) whose first component is not reserved for
// the launcher; false with the reason when it is.
bool check_root_name(const std::u16string& name, std::string* reason);

// One component of a name as it is found on disk; it must not contain a
// backslash, which would split it on Windows.
bool check_name_component(const std::u16string& component, std::string* reason);

// The key under which Windows would treat two names as the same file.
std::u16string name_case_key(const std::u16string& name);
