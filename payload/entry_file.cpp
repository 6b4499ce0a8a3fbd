#include "payload/entry_file.h"

#include <windows.h>
#include <zlib.h>

#include "report/fail.h"
#include "payload/checksum.h"
#include "format/checksum_rule.h"
#include "payload/extract.h"
#include "payload/progress.h"
#include "payload/stamp.h"
#include "payload/write_piece.h"

constexpr DWORD NOT_A_PLAIN_FILE = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

static uint8_t chunk[CHUNK_BYTES];

// A file whose size and stamp already show the entry's checksum is kept as it
// is: not opened, not read, not restamped, so a repair touches only what it
// repairs. Otherwise, if its content is right it gets a fresh stamp, through
// the same handle where the file lets itself be opened for that too. A size
// that differs settles it without opening the file. A file that can only be
// read (on a read-only volume, say) is still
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
bool keep_if_current(const wchar_t* path, const FileEntry* entry)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return false;
    if (data.dwFileAttributes & NOT_A_PLAIN_FILE) return false;
    uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (size != entry->size) return false;
    const uint64_t last_write = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32)
                                | data.ftLastWriteTime.dwLowDateTime;
    if (carries_checksum_stamp(last_write, entry->checksum)) return true;
    HANDLE file = CreateFileW(path, GENERIC_READ | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (file_checksum(path) != entry->checksum) return false;
        stamp_file(path, entry->checksum);
        progress_advance(entry->size);
        return true;
    }
    bool same = checksum_of_open_file(file) == entry->checksum;
    if (same) stamp_open_file(file, entry->checksum);
    CloseHandle(file);
    if (same) progress_advance(entry->size);
    return same;
}

// Copies the entry's data to the file and checks it against the entry's
// checksum on the way: data that decodes cleanly can still be wrong (a
// damaged stream without a content checksum, a damaged size or checksum in
// the table), and a file under its final name with the stamp of a checksum
// it does not have would pass every later cache check. Such a file is never
// put in place.
void copy_to_file(StreamReader* reader, void* file, const FileEntry* entry)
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
        progress_advance(n);
    }
    uint32_t sum = checksum_from_crc(static_cast<uint32_t>(crc));
    if (entry->checksum != 0 && sum != entry->checksum) fail_decode();
}

