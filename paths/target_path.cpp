#include "paths/target_path.h"

#include "launcher/fail.h"
#include "paths/append.h"
#include "paths/name_rules.h"

#include <windows.h>

wchar_t target_directory[PATH_CHARS];

void make_absolute_target_dir()
{
    wchar_t full[PATH_CHARS];
    const DWORD length = GetFullPathNameW(target_directory, PATH_CHARS, full, nullptr);
    // Above PATH_CHARS - 1 the answer is the size a longer path would need.
    if (length == 0 || length > PATH_CHARS - 1) fatal_stop();
    for (DWORD i = 0; i < length; ++i) target_directory[i] = full[i];
    target_directory[length] = 0;
}

bool make_target_path(const uint8_t* name, uint32_t name_bytes, wchar_t out[PATH_CHARS])
{
    WideBuffer path = wide_buffer(out, PATH_CHARS);
    append_text(&path, target_directory);
    append_unit(&path, L'\\');

    const size_t units = name_bytes / 2;
    if (path.length + units + 1 > PATH_CHARS) return false;
    // The archive's names are UTF-16LE at any alignment, taken as they are.
    for (size_t i = 0; i < units; ++i)
        out[path.length + i] = static_cast<wchar_t>(name[2 * i] | (name[2 * i + 1] << 8));
    out[path.length + units] = 0;
    // The packer never stores such a name, but the archive is taken as it
    // comes: a damaged or hand-made one must not place a file outside the
    // target directory, in a device or in a stream, nor under a name that
    // Windows would change, nor over the launcher's own marker.
    if (archive_name_fault(out + path.length, units) != NAME_FITS || names_launcher_file(out + path.length, units)) {
        truncate_to(&path, path.length);
        return false;
    }
    return true;
}
