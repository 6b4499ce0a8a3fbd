// Fixed build values for test programs, which are not made by the packer: a
// filled configuration block without an archive (payload RVA 0).
#include "identity/identity.h"

extern "C" const LauncherConfig LAUNCHER_CONFIG = {
    "\177ORVANE-CONFIG1", CONFIG_LAYOUT_VERSION, 0, 0, 0,
    L"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}", L"Brindlewick", L"Quillfen",
    L"0.1.1.0", L"0.1.1.0", L"0.1.1.0", L"b7kq2mxa4rtd"};
