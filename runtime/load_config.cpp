// The image's load-configuration directory. Windows (10 1607 and later)
// applies its DependentLoadFlags to the libraries that the static imports
// pull in, before any code of ours runs: those come from the system folder
// only. Newer linkers point the image's entry at _load_config_used
// themselves; binutils 2.40 does not, so the build's step does after the
// link (tools/load_config/).
#include "format/load_config.h"

#include <windows.h>

static_assert(LOAD_CONFIG_DEPENDENT_LOAD_FLAGS == LOAD_LIBRARY_SEARCH_SYSTEM32, "the system's value");

// Named by the linker, kept by the launcher's link (-u _load_config_used).
extern "C" const LoadConfigDirectory64 _load_config_used = launcher_load_config();
