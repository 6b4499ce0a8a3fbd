// The packer allows the flag only for a cache spec whose parent is this
// product's own folder ({PRODUCT} above the last component, two folders or
// more below the root, no shared folder) and whose last component has a
// shape the launcher can tell.
#include "launcher/remove_older_versions.h"

#include <windows.h>

#include "format/config_block.h"
#include "identity/identity.h"
#include "launcher/sweep_siblings.h"
#include "paths/append.h"
#include "format/path_chars.h"
#include "paths/target_path.h"
#include "payload/cache_marker.h"

static wchar_t pending_path[PATH_CHARS];

static bool set_pending_path()
{
    WideBuffer b = wide_buffer(pending_path, PATH_CHARS);
    return try_append_text(&b, target_directory) && try_append_unit(&b, L'\\') &&
           try_append_text(&b, REMOVAL_PENDING_NAME);
}

bool older_versions_to_remove(bool unpacked)
{
    if ((BUILD_FLAGS & CONFIG_FLAG_REMOVE_OLDER_VERSIONS) == 0) return false;
    return unpacked || (set_pending_path() && GetFileAttributesW(pending_path) != INVALID_FILE_ATTRIBUTES);
}

void remove_older_versions()
{
    const bool left = sweep_siblings(OTHER_VERSIONS);
    if (!set_pending_path()) return;
    if (!left) {
        DeleteFileW(pending_path);
        return;
    }
    HANDLE mark = CreateFileW(pending_path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
}
