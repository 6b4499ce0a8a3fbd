#include "payload/extract.h"

#include <windows.h>

#include "report/fail.h"
#include "paths/append.h"
#include "paths/directories.h"
#include "paths/target_path.h"
#include "payload/cache_marker.h"
#include "payload/earlier_builds.h"
#include "payload/entry_file.h"
#include "payload/leftovers.h"
#include "payload/linked_folders.h"
#include "payload/stamp.h"
#include "payload/stream_reader.h"
#include "payload/table_check.h"
#include "payload/temporary_name.h"
#include "payload/undo_on_failure.h"

static wchar_t target_path[PATH_CHARS];
static wchar_t temporary_path[PATH_CHARS];

// Writes the entry to a temporary file beside the target and moves it over
// the target in one step, so no reader ever sees a partial file under the
// target's name. The stamp goes on through the write handle before the move,
// which keeps the time. Temporary files of this name that ended launchers
// left behind go first.
static void write_through_temporary(StreamReader* reader, const FileEntry* entry)
{
    create_parent_directories(target_path);
    remove_leftover_files_of(target_path);
    WideBuffer temporary = wide_buffer(temporary_path, PATH_CHARS);
    append_text(&temporary, target_path);
    append_temporary_suffix(&temporary);
    HANDLE file = CreateFileW(temporary_path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail_open_for_writing(temporary_path);
    undo_on_failure_close_file(file, temporary_path);
    copy_to_file(reader, file, entry);
    stamp_open_file(file, entry->checksum);
    CloseHandle(file);
    undo_on_failure_forget_file();
    if (MoveFileExW(temporary_path, target_path, MOVEFILE_REPLACE_EXISTING)) return;
    // Another launcher may have put the same file there first, or the file
    // is in use and identical: either way it is right.
    DeleteFileW(temporary_path);
    if (entry->checksum == 0 || !keep_if_current(target_path, entry)) fail_open_for_writing(target_path);
}

// The data of files kept in place is not decoded until a later file needs
// writing, so decoding ends with the last file written and a repair of an
// early file decodes only the start of the stream.
//
// A folder below the target directory that is a link ends the run before
// anything is kept, written or stamped through it: the link is not removed
// either, since Wine's RemoveDirectoryW on a Unix link to an empty folder
// removes the folder it points to.
void extract_payload(const ArchiveView* view, uint32_t first_stale)
{
    require_intact_archive(view);
    const bool fresh = GetFileAttributesW(target_directory) == INVALID_FILE_ATTRIBUTES;
    if (!fresh) retire_earlier_build_files(view);
    StreamReader reader;
    stream_reader_open(&reader, view->stream_start, view->stream_size);
    forget_passed_folders();
    uint64_t undecoded = 0;

    // The table was checked whole: every entry reads, names a path that
    // fits and ends the walk where the checks found its end.
    TableWalk walk = walk_table(view);
    FileEntry entry;
    for (uint32_t index = 0; next_entry(&walk, &entry); ++index) {
        if (index < first_stale) {
            undecoded += entry.size;
            continue;
        }
        make_target_path(entry.name, entry.name_units * 2, target_path);
        if (!folders_below_target_are_real(target_path)) fail_open_for_writing(target_path);

        if (entry.checksum != 0 && keep_if_current(target_path, &entry)) {
            undecoded += entry.size;
        } else {
            stream_skip(&reader, undecoded);
            undecoded = 0;
            write_through_temporary(&reader, &entry);
        }
    }
    stream_reader_close(&reader);
    // A folder this run made gets its marker; a failed write leaves it
    // unmarked, which only means no later start will ever remove it.
    if (fresh) write_cache_marker(target_directory, view);
}
