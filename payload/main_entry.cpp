#include "payload/main_entry.h"

#include "paths/target_path.h"

bool main_executable_of(const ArchiveView* view, wchar_t out[PATH_CHARS])
{
    FileEntry entry;
    if (view->table_start == view->table_end || !read_file_entry(view, view->table_start, &entry)) return false;
    return make_target_path(entry.name, entry.name_units * 2, out);
}
