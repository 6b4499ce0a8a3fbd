// How long the main executable's path would be on a typical machine, for a
// warning before a build that would not start there.
#pragma once

#include "format/path_chars.h"

#include <stddef.h>

#include <string>

// The profile of a typical user: "C:\Users\" + 20 units ("{HOME}"), its
// "\AppData\Local" ({CACHE_DIR}) and "\AppData\Local\Temp" ({TEMP}); the
// launcher in that user's Downloads folder ({PROGRAM}...).
constexpr size_t TYPICAL_USER_NAME_UNITS = 20;

// Windows starts an image whose name has at most MAX_PATH - 1 units; the
// launcher shortens a longer one where the volume has short names.
constexpr size_t CHILD_IMAGE_UNITS_LIMIT = CHILD_IMAGE_CHARS - 1;

struct TypicalValues {
    std::string company, product, version, file_version, product_version;
    std::string launcher_name;   // the output's file name
    std::string build;           // the text of {BUILD} when known
};

// UTF-16 units of the expansion of cache_spec on the typical machine, a
// backslash and the main name; variables whose values vary ({PID},
// {RANDOM}, {TIME}, {TIME_US}) count at their longest.
size_t typical_main_path_units(const std::string& cache_spec, const TypicalValues& values,
                               const std::u16string& main_name);

// The cache folder as the launcher would make it for a user named <user> on
// the typical machine, for `info`; a value that varies from run to run
// stays as its variable ({PID}).
std::string typical_cache_folder(const std::string& cache_spec, const TypicalValues& values);
