#include "payload/main_entry.h"

#include "paths/target_path.h"

bool main_executable_of(const ArchiveView* view, wchar_t out[PATH_CHARS])
{
    TableWalk walk = walk_table(view);
    FileEntry entry;
    if (!next_entry(&walk, &entry)) return false;
    return make_target_path(entry.name, entry.name_units * 2, out);
}
