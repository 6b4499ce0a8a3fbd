#include "paths/target_path.h"

#include "report/fail.h"
#include "paths/append.h"
#include "format/name_rules.h"

#include <windows.h>

wchar_t target_directory[PATH_CHARS];

static bool is_separator(wchar_t unit)
{
    return unit == L'\\' || unit == L'/';
}

// The position after the component that starts at `at` and its separator.
static size_t after_component(const wchar_t* path, size_t length, size_t at)
{
    while (at < length && !is_separator(path[at])) ++at;
    return at < length ? at + 1 : length;
}

// Units of the root a full path starts with, its closing separator
// included: 3 for C:\x, 15 for \\server\share\x, 7 for \\?\C:\x,
// the same for \\?\UNC\server\share\ and \\.\ paths, 1 for \x.
static size_t root_units(const wchar_t* path, size_t length)
{
    if (length >= 3 && path[1] == L':' && is_separator(path[2])) return 3;
    if (length == 0 || !is_separator(path[0])) return 0;
    if (length == 1 || !is_separator(path[1])) return 1;
    if (length >= 4 && (path[2] == L'?' || path[2] == L'.') && is_separator(path[3])) {
        const bool unc = length >= 8 && (path[4] | 0x20) == L'u' && (path[5] | 0x20) == L'n' &&
                         (path[6] | 0x20) == L'c' && is_separator(path[7]);
        if (unc) return after_component(path, length, after_component(path, length, 8));
        return after_component(path, length, 4);
    }
    return after_component(path, length, after_component(path, length, 2));
}

// A closing separator names the same folder as none, but a staging folder
// would then go inside it (dir\.tmp<pid>), so it is dropped; a
// root keeps its own, without which it would name something else ("C:" is
// the current directory of drive C).
void make_absolute_target_dir()
{
    wchar_t full[PATH_CHARS];
    DWORD length = GetFullPathNameW(target_directory, PATH_CHARS, full, nullptr);
    // Above PATH_CHARS - 1 the answer is the size a longer path would need.
    if (length == 0 || length > PATH_CHARS - 1) fatal_stop();
    const size_t root = root_units(full, length);
    while (length > root && is_separator(full[length - 1])) --length;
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
