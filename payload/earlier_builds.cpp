#include "payload/earlier_builds.h"

#include <windows.h>

#include "paths/remove_tree.h"
#include "paths/target_path.h"
#include "payload/cache_marker.h"
#include "payload/linked_folders.h"

static wchar_t retired_path[PATH_CHARS];

static wchar_t ascii_folded(wchar_t c)
{
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// Whether the table holds the name; ASCII case aside, as the file system
// sees names. A table that cannot be walked holds every name, so nothing
// is removed on its word.
static bool table_holds(const ArchiveView* view, const wchar_t* name, size_t units)
{
    TableWalk walk = walk_table(view);
    FileEntry entry;
    while (next_entry(&walk, &entry)) {
        if (entry.name_units == units) {
            size_t i = 0;
            while (i < units && ascii_folded(static_cast<wchar_t>(read_u16le(entry.name + 2 * i))) ==
                                    ascii_folded(name[i]))
                ++i;
            if (i == units) return true;
        }
    }
    return walk.broken != WALK_UNBROKEN;
}

void retire_earlier_build_files(const ArchiveView* view)
{
    CacheMarker marker;
    if (!read_cache_marker(target_directory, &marker)) return;
    if (!marker.ours || marker.same_build) {
        release_cache_marker(&marker);
        return;
    }
    forget_passed_folders();
    size_t cursor = 0;
    const wchar_t* name = nullptr;
    size_t units = 0;
    while (next_marked_file(&marker, &cursor, &name, &units)) {
        if (table_holds(view, name, units)) continue;
        // The same rules as a table name: nothing outside the folder.
        if (!make_target_path(reinterpret_cast<const uint8_t*>(name), static_cast<uint32_t>(units * 2), retired_path))
            continue;
        if (!folders_below_target_are_real(retired_path)) continue;
        const DWORD attributes = GetFileAttributesW(retired_path);
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        delete_file_itself(retired_path);
    }
    release_cache_marker(&marker);
    write_cache_marker(target_directory, view);
}
