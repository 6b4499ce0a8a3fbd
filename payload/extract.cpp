#include "payload/extract.h"

#include <windows.h>
#include <zlib.h>

#include "launcher/fail.h"
#include "launcher/main_executable.h"
#include "paths/append.h"
#include "paths/directories.h"
#include "paths/target_path.h"
#include "payload/checksum.h"
#include "payload/checksum_rule.h"
#include "payload/stamp.h"
#include "payload/stream_reader.h"
#include "payload/write_piece.h"
#include "runtime/rt.h"

constexpr size_t SUFFIX_UNITS = 32;
constexpr DWORD NOT_A_PLAIN_FILE = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

static uint8_t chunk[CHUNK_BYTES];
static wchar_t target_path[PATH_CHARS];
static wchar_t temporary_path[PATH_CHARS];

// Whether the file at the path already holds the entry's content; if so it
// gets a fresh stamp, through the same handle where the file lets itself be
// opened for that too. A size that differs settles it without opening the
// file. A file that can only be read (on a read-only volume, say) is still
// kept when it is right; it just stays unstamped.
//
// A reparse point (a symbolic link, say) is never kept, even when what it
// points to is identical: the cache check rejects it on every launch, and
// stamping it would change the time of a file outside the target directory.
// It is written like a missing file, and the move replaces the link itself,
// not what it points to, so nothing outside the target directory changes.
// Wine shows a Unix symbolic link to a file as a plain file (only links to
// directories carry the reparse attribute there), so under Wine such a link
// is followed like a file.
static bool keep_if_current(const wchar_t* path, const FileEntry* entry)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return false;
    if (data.dwFileAttributes & NOT_A_PLAIN_FILE) return false;
    uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (size != entry->size) return false;
    HANDLE file = CreateFileW(path, GENERIC_READ | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (file_checksum(path) != entry->checksum) return false;
        stamp_file(path, entry->checksum);
        return true;
    }
    bool same = checksum_of_open_file(file) == entry->checksum;
    if (same) stamp_open_file(file, entry->checksum);
    CloseHandle(file);
    return same;
}

// Copies the entry's data to the file and checks it against the entry's
// checksum on the way: data that decodes cleanly can still be wrong (a
// damaged stream without a content checksum, a damaged size or checksum in
// the table), and a file under its final name with the stamp of a checksum
// it does not have would pass every later cache check. Such a file is never
// put in place.
static void copy_to_file(StreamReader* reader, HANDLE file, const FileEntry* entry)
{
    uLong crc = 0;
    uint64_t size = entry->size;
    while (size > 0) {
        uint32_t n = size < CHUNK_BYTES ? static_cast<uint32_t>(size) : static_cast<uint32_t>(CHUNK_BYTES);
        const uint8_t* piece = stream_take(reader, chunk, n);
        uint32_t written = 0;
        if (!write_piece(file, piece, n, &written)) fail_unpack_file();
        if (written != n) {
            // Success with a short count: the system gives no error code.
            // On a file this means the volume ran out of room (Wine passes on
            // the short write that Linux makes on a full file system), and a
            // truncated file must never be put in place.
            SetLastError(ERROR_DISK_FULL);
            fail_unpack_file();
        }
        crc = crc32(crc, piece, n);
        size -= n;
    }
    uint32_t sum = checksum_from_crc(static_cast<uint32_t>(crc));
    if (entry->checksum != 0 && sum != entry->checksum) fail_decode();
}

// Writes the entry to a temporary file beside the target and moves it over
// the target in one step, so no reader ever sees a partial file under the
// target's name. The stamp goes on through the write handle before the move,
// which keeps the time.
static void write_through_temporary(StreamReader* reader, const FileEntry* entry, const wchar_t* suffix)
{
    create_parent_directories(target_path);
    WideBuffer temporary = wide_buffer(temporary_path, PATH_CHARS);
    append_text(&temporary, target_path);
    append_unit(&temporary, L'.');
    append_text(&temporary, suffix);
    HANDLE file = CreateFileW(temporary_path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail_open_for_writing(temporary_path);
    copy_to_file(reader, file, entry);
    stamp_open_file(file, entry->checksum);
    CloseHandle(file);
    if (MoveFileExW(temporary_path, target_path, MOVEFILE_REPLACE_EXISTING)) return;
    // Another launcher may have put the same file there first, or the file
    // is in use and identical: either way it is right.
    DeleteFileW(temporary_path);
    if (entry->checksum == 0 || !keep_if_current(target_path, entry)) fail_open_for_writing(target_path);
}

void extract_payload(const ArchiveView* view)
{
    StreamReader reader;
    stream_reader_open(&reader, view->stream_start, view->stream_size);

    // ".tmp" and the process id, the same for every file of this run.
    char suffix_text[SUFFIX_UNITS];
    rt_format(suffix_text, sizeof suffix_text, "tmp%lu", static_cast<unsigned long>(GetCurrentProcessId()));
    suffix_text[SUFFIX_UNITS - 1] = 0;
    wchar_t suffix[SUFFIX_UNITS];
    WideBuffer suffix_buffer = wide_buffer(suffix, SUFFIX_UNITS);
    append_ascii(&suffix_buffer, suffix_text);

    // Without a flag-4 entry the walk runs into the table end, which
    // read_file_entry reports as a violation.
    const uint8_t* at = view->table_start;
    while (view->table_start != view->table_end) {
        FileEntry entry;
        if (!read_file_entry(view, at, &entry)) fail_find_header();
        if (!make_target_path(entry.name, entry.name_units * 2, target_path)) fail_find_header();
        if (main_executable_path[0] == 0) {
            WideBuffer main_path = wide_buffer(main_executable_path, PATH_CHARS);
            append_text(&main_path, target_path);
        }
        if (entry.flags & ENTRY_FLAG_EXTRA_STRING) fail_find_header();

        if (entry.checksum != 0 && keep_if_current(target_path, &entry)) {
            stream_skip(&reader, entry.size);
        } else {
            write_through_temporary(&reader, &entry, suffix);
        }

        at = entry.next;
        if (entry_ends_walk(&entry)) break;
    }
    if (!walk_ends_at_table_end(view, at)) fail_find_header();
    stream_reader_close(&reader);
}
