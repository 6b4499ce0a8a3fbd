#include "payload/staging.h"

#include <windows.h>

#include "report/fail.h"
#include "paths/append.h"
#include "paths/directories.h"
#include "paths/remove_tree.h"
#include "paths/target_path.h"
#include "payload/cache_marker.h"
#include "payload/entry_file.h"
#include "payload/move_folder.h"
#include "payload/stamp.h"
#include "payload/stream_reader.h"
#include "payload/table_check.h"
#include "payload/temporary_name.h"
#include "payload/undo_on_failure.h"

static wchar_t staging_folder[PATH_CHARS];
static wchar_t staged_path[PATH_CHARS];
static wchar_t target_path[PATH_CHARS];

bool target_directory_exists()
{
    if (GetFileAttributesW(target_directory) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// The entry's target path and the same path inside the staging folder. The
// target path's own checks decide what is written; the staged path only
// swaps its start.
static void form_paths(const FileEntry* entry)
{
    if (!make_target_path(entry->name, entry->name_units * 2, target_path)) fail_find_header();
    WideBuffer staged = wide_buffer(staged_path, PATH_CHARS);
    append_text(&staged, staging_folder);
    append_text(&staged, target_path + wide_length(target_directory));
}

// The folder is new and this process's own, so each file is created
// directly under its name, with no look-up before it, no temporary name and
// no move, and stamped through its write handle.
static void write_staged_files(const ArchiveView* view)
{
    StreamReader reader;
    stream_reader_open(&reader, view->stream_start, view->stream_size);
    TableWalk walk = walk_table(view);
    FileEntry entry;
    while (next_entry(&walk, &entry)) {
        form_paths(&entry);
        create_parent_directories(staged_path);
        HANDLE file = CreateFileW(staged_path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_NEW, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) fail_open_for_writing(staged_path);
        undo_on_failure_close_file(file, nullptr);
        copy_to_file(&reader, file, &entry);
        stamp_open_file(file, entry.checksum);
        CloseHandle(file);
        undo_on_failure_forget_file();
    }
    stream_reader_close(&reader);
}

// When the folder cannot be moved whole (a scanner holding one of its
// files, say), each file goes over on its own, as the per-file path puts
// its temporary files in place.
static void move_staged_files(const ArchiveView* view)
{
    TableWalk walk = walk_table(view);
    FileEntry entry;
    while (next_entry(&walk, &entry)) {
        form_paths(&entry);
        create_parent_directories(target_path);
        if (!MoveFileExW(staged_path, target_path, MOVEFILE_REPLACE_EXISTING)
            && (entry.checksum == 0 || !keep_if_current(target_path, &entry)))
            fail_open_for_writing(target_path);
    }
}

// This process's staging folder goes; while any of it is left, a failure
// later in the run tries again.
static void remove_staging_folder()
{
    if (remove_tree(staging_folder, REMOVE_WHAT_CAN_GO)) undo_on_failure_forget_folder();
}

bool extract_into_staging_folder(const ArchiveView* view)
{
    require_intact_archive(view);
    WideBuffer staging = wide_buffer(staging_folder, PATH_CHARS);
    append_text(&staging, target_directory);
    append_temporary_suffix(&staging);
    create_parent_directories(staging_folder);
    // An existing folder of this name was left by an ended process with the
    // same id; it is not reused, and a later start removes it.
    if (!CreateDirectoryW(staging_folder, nullptr)) return false;
    undo_on_failure_remove_folder(staging_folder);

    // First, so that the folder is known as this launcher's from its start.
    if (!write_cache_marker(staging_folder, view)) fail_unpack_file();
    write_staged_files(view);
    if (move_folder(staging_folder, target_directory)) {
        undo_on_failure_forget_folder();
        return true;
    }

    // Another launcher won the race: its tree is there, this one goes.
    if (target_directory_exists()) {
        remove_staging_folder();
        return false;
    }
    move_staged_files(view);
    remove_staging_folder();
    return true;
}
