#include "payload/linked_folders.h"

#include <windows.h>

#include "paths/append.h"
#include "paths/target_path.h"

static wchar_t passed_folder[PATH_CHARS];
static size_t passed_units;
static wchar_t probe_path[PATH_CHARS];

static size_t folder_units_of(const wchar_t* path)
{
    size_t folder = 0;
    for (size_t i = 0; path[i] != 0; ++i)
        if (path[i] == L'\\') folder = i;
    return folder;
}

void forget_passed_folders()
{
    passed_folder[0] = 0;
    passed_units = 0;
}

// Only folders below the target directory are looked at: the directory
// itself and what lies above it are the user's to arrange (a profile moved
// to another drive through a junction is common).
bool folders_below_target_are_real(const wchar_t* target_path)
{
    const size_t folder = folder_units_of(target_path);
    const size_t base = wide_length(target_directory);
    if (folder <= base) return true;

    // The part already passed: the longest run of whole folders shared with
    // the folder that passed last.
    size_t shared = 0;
    while (shared < folder && shared < passed_units && target_path[shared] == passed_folder[shared]) ++shared;
    if (!(shared == passed_units && (shared == folder || target_path[shared] == L'\\')))
        while (shared > 0 && target_path[shared] != L'\\') --shared;
    size_t from = shared > base ? shared : base;

    for (size_t i = 0; i < from; ++i) probe_path[i] = target_path[i];
    for (size_t end = from + 1; end <= folder; ++end) {
        probe_path[end - 1] = target_path[end - 1];
        if (end != folder && target_path[end] != L'\\') continue;
        probe_path[end] = 0;
        const DWORD attributes = GetFileAttributesW(probe_path);
        // A missing folder has no folders below it: they are all made new.
        if (attributes == INVALID_FILE_ATTRIBUTES) break;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
    }
    for (size_t i = 0; i < folder; ++i) passed_folder[i] = target_path[i];
    passed_folder[folder] = 0;
    passed_units = folder;
    return true;
}
