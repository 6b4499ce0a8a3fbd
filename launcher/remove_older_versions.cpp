// The packer allows the flag only for a cache specification whose last
// component holds {VERSION} or {BUILD} and whose parent lies at least two
// folders below its first variable, so the siblings are this product's other
// builds. Only folders are removed, never plain files, and never anything
// above the parent.
#include "launcher/remove_older_versions.h"

#include <windows.h>

#include "build/config_block.h"
#include "build/identity.h"
#include "paths/append.h"
#include "paths/path_chars.h"
#include "paths/remove_unused_folder.h"
#include "paths/target_path.h"
#include "payload/temporary_name.h"

namespace {

wchar_t sibling_path[PATH_CHARS];

// Length of the parent part of target_directory, 0 when the parent is a
// root ("C:\", "\\server\share\") or there is none.
size_t parent_length(size_t target_length)
{
    size_t cut = target_length;
    while (cut > 0 && target_directory[cut - 1] != L'\\') --cut;
    if (cut <= 1) return 0;
    size_t separators = 0;
    for (size_t i = 0; i + 1 < cut; ++i)
        if (target_directory[i] == L'\\') ++separators;
    // "C:\x\" has one separator before its last; a UNC share root has three.
    const bool unc = target_directory[0] == L'\\' && target_directory[1] == L'\\';
    if (separators < (unc ? 4u : 1u)) return 0;
    return cut - 1;
}

bool same_name(const wchar_t* a, const wchar_t* b)
{
    return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

// "<name>.tmp<pid>": another launcher's staging folder, which the
// extraction's own clean-up of leftovers handles; removing one that is still
// being filled would break that launcher's first start.
bool is_temporary_name(const wchar_t* name)
{
    uint32_t pid = 0;
    for (size_t base = wide_length(name); base-- > 0;)
        if (name[base] == L'.') return is_temporary_name_of(name, name, base, &pid);
    return false;
}

}  // namespace

void remove_older_versions()
{
    if ((BUILD_FLAGS & CONFIG_FLAG_REMOVE_OLDER_VERSIONS) == 0) return;
    size_t target_length = wide_length(target_directory);
    while (target_length > 0 && target_directory[target_length - 1] == L'\\') --target_length;
    const size_t parent = parent_length(target_length);
    if (parent == 0) return;

    wchar_t own_name[PATH_CHARS];
    WideBuffer own = wide_buffer(own_name, PATH_CHARS);
    append_units(&own, target_directory + parent + 1, target_length - parent - 1);

    WideBuffer b = wide_buffer(sibling_path, PATH_CHARS);
    append_units(&b, target_directory, parent);
    append_ascii(&b, "\\*");
    WIN32_FIND_DATAW found;
    HANDLE listing = FindFirstFileExW(sibling_path, FindExInfoBasic, &found, FindExSearchNameMatch,
                                      nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (listing == INVALID_HANDLE_VALUE) return;
    do {
        const wchar_t* name = found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
        if ((name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) ||
            same_name(name, own_name) || is_temporary_name(name))
            continue;
        truncate_to(&b, parent + 1);
        bool fits = true;
        for (const wchar_t* p = name; *p != 0 && fits; ++p) fits = try_append_unit(&b, *p);
        if (fits) remove_unused_folder(sibling_path);
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
}
