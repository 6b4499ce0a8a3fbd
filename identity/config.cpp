// The prebuilt image's configuration block: the magic, the layout version and
// zeros, in read-only data. It has a translation unit of its own so that no
// reader sees these values and folds them (the image is linked without LTO):
// every read goes to the block in the mapped image, which the packer has
// filled by then.
#include "identity/identity.h"

extern "C" const LauncherConfig LAUNCHER_CONFIG = {
    "\177ORVANE-CONFIG1", CONFIG_LAYOUT_VERSION, 0, 0, 0, {}, {}, {}, {}, {}, {}, {}};
