#include "launcher/sweep_siblings.h"

#include <windows.h>

#include "identity/identity.h"
#include "launcher/retire_folder.h"
#include "paths/append.h"
#include "paths/dot_entry.h"
#include "paths/folder_shape.h"
#include "format/path_chars.h"
#include "paths/remove_tree.h"
#include "paths/target_path.h"
#include "payload/cache_marker.h"
#include "payload/leftovers.h"
#include "payload/temporary_name.h"

namespace {

wchar_t sibling_path[PATH_CHARS];

struct Sweep {
    SiblingRule rule;
    const wchar_t* component;
    size_t component_units;
    ShapeValues values;
    size_t parent;   // units of the parent part of target_directory
    bool left_in_use;
};

// Length of the parent part of the target directory (of `length` units),
// 0 when the parent is a root ("C:\", "\\server\share\") or there is none.
size_t parent_length(size_t length)
{
    size_t cut = length;
    while (cut > 0 && target_directory[cut - 1] != L'\\') --cut;
    if (cut <= 1) return 0;
    size_t separators = 0;
    for (size_t i = 0; i + 1 < cut; ++i)
        if (target_directory[i] == L'\\') ++separators;
    const bool unc = target_directory[0] == L'\\' && target_directory[1] == L'\\';
    if (separators < (unc ? 4u : 1u)) return 0;
    return cut - 1;
}

bool has_shape(const Sweep* s, const wchar_t* name)
{
    return name_has_shape(name, s->component, s->component_units, &s->values);
}

// The marker of the folder at sibling_path, when it is this product's.
bool marked_ours(CacheMarker* marker)
{
    if (!read_cache_marker(sibling_path, marker)) return false;
    if (marker->ours) return true;
    release_cache_marker(marker);
    return false;
}

// A sibling "<shape><suffix>": a tree some launcher was moving away, or a
// staging folder; the suffix, which names its writer's process and start
// time, shows it is a launcher's. Once that writer is gone it goes, also
// when a removal cut short left it without its marker.
void sweep_moved_tree(Sweep* s, const wchar_t* name)
{
    WriterTag writer;
    const size_t suffix = temporary_suffix_start(name, &writer);
    if (suffix == 0 || suffix >= PATH_CHARS) return;
    wchar_t base[PATH_CHARS];
    for (size_t i = 0; i < suffix; ++i) base[i] = name[i];
    base[suffix] = 0;
    if (!has_shape(s, base) || is_own_writer(&writer)) return;
    if (!leftover_is_abandoned(&writer, sibling_path, true)) {
        s->left_in_use = true;
        return;
    }
    if (!remove_tree(sibling_path, REMOVE_ONLY_IF_UNUSED)) s->left_in_use = true;
}

void sweep_sibling(Sweep* s, const wchar_t* name)
{
    if (!has_shape(s, name)) {
        sweep_moved_tree(s, name);
        return;
    }
    CacheMarker marker;
    if (!marked_ours(&marker)) return;
    const bool ended = s->rule == OTHER_VERSIONS || leftover_is_abandoned(&marker.writer, sibling_path, true);
    release_cache_marker(&marker);
    if (!ended) return;
    if (retire_folder(sibling_path) == IN_USE) s->left_in_use = true;
}

}  // namespace

bool sweep_siblings(SiblingRule rule)
{
    Sweep s = {rule, nullptr, 0, {BUILD_COMPANY, BUILD_PRODUCT}, 0, false};
    size_t start = 0;
    if (!last_component_of(CACHE_SPEC, &start, &s.component_units)) return false;
    s.component = CACHE_SPEC + start;

    size_t length = wide_length(target_directory);
    while (length > 0 && target_directory[length - 1] == L'\\') --length;
    s.parent = parent_length(length);
    if (s.parent == 0) return false;
    wchar_t own_name[PATH_CHARS];
    WideBuffer own = wide_buffer(own_name, PATH_CHARS);
    append_units(&own, target_directory + s.parent + 1, length - s.parent - 1);
    // A folder name its own cache spec does not give: the shape is not understood.
    if (!has_shape(&s, own_name)) return false;

    WideBuffer b = wide_buffer(sibling_path, PATH_CHARS);
    append_units(&b, target_directory, s.parent);
    append_ascii(&b, "\\*");
    WIN32_FIND_DATAW found;
    HANDLE listing = FindFirstFileExW(sibling_path, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                      FIND_FIRST_EX_LARGE_FETCH);
    if (listing == INVALID_HANDLE_VALUE) return false;
    do {
        const wchar_t* name = found.cFileName;
        const DWORD attributes = found.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            continue;
        if (is_dot_name(name) || CompareStringOrdinal(name, -1, own_name, -1, TRUE) == CSTR_EQUAL) continue;
        truncate_to(&b, s.parent + 1);
        if (try_append_text(&b, name)) sweep_sibling(&s, name);
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
    return s.left_in_use;
}
