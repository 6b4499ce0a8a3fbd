/*
 * Writes and reads the text record that marks a cache folder. To write, the text is composed twice
 * through Text, once to count its units and once to fill a buffer of that size, then saved under a
 * temporary name and moved over the marker, with overwriting in place as the fallback. To read,
 * the file is loaded whole, its head lines are matched in their fixed order, and the heap text
 * passes to the caller, who steps through the file names and then releases it. Both directions
 * share the static path buffers, so calls must not overlap.
 */
#include "payload/cache_marker.h"

#include <windows.h>

#include "identity/identity.h"
#include "paths/append.h"
#include "format/path_chars.h"
#include "runtime/rt.h"

namespace {

constexpr char MARKER_FIRST_LINE[] = "orvane-cache 1";
// A marker larger than this is not one of ours.
constexpr DWORD MARKER_BYTES_LIMIT = 0x4000000;

wchar_t marker_path[PATH_CHARS];
wchar_t marker_temporary[PATH_CHARS];

struct Text {
    wchar_t* units;
    size_t capacity;
    size_t length;
};

// Counts a unit even when there is no room for it, so length ends as the size the text needs; with
// capacity 0 the null units pointer is never touched.
void put_unit(Text* t, wchar_t unit)
{
    if (t->length < t->capacity) t->units[t->length] = unit;
    ++t->length;
}

void put_ascii(Text* t, const char* text)
{
    for (; *text != 0; ++text) put_unit(t, static_cast<wchar_t>(static_cast<unsigned char>(*text)));
}

void put_wide(Text* t, const wchar_t* text)
{
    for (; *text != 0; ++text) put_unit(t, *text);
}

void put_line(Text* t, const char* key, const wchar_t* value)
{
    put_ascii(t, key);
    put_unit(t, L' ');
    put_wide(t, value);
    put_unit(t, L'\n');
}

// The whole marker; with t->capacity 0 only its length is counted.
void compose(Text* t, const ArchiveView* view)
{
    // The reader finds the head lines by position, so their order is part of the format. Both
    // passes must also come out equally long: the buffer has the first pass's length, and the
    // second pass's length is what gets written.
    put_ascii(t, MARKER_FIRST_LINE);
    put_unit(t, L'\n');
    put_line(t, "company", BUILD_COMPANY);
    put_line(t, "product", BUILD_PRODUCT);
    put_line(t, "build", BUILD_DIGEST);
    wchar_t writer[64];
    WideBuffer w = wide_buffer(writer, 64);
    append_temporary_suffix(&w);
    put_line(t, "writer", writer + 4);   // the suffix without ".tmp"
    TableWalk walk = walk_table(view);
    FileEntry entry;
    while (next_entry(&walk, &entry)) {
        put_ascii(t, "file ");
        for (uint32_t i = 0; i < entry.name_units; ++i)
            put_unit(t, static_cast<wchar_t>(read_u16le(entry.name + 2 * i)));
        put_unit(t, L'\n');
    }
}

bool set_path(wchar_t* out, const wchar_t* folder, bool temporary)
{
    WideBuffer b = wide_buffer(out, PATH_CHARS);
    if (!try_append_text(&b, folder) || !try_append_unit(&b, L'\\') || !try_append_text(&b, CACHE_MARKER_NAME))
        return false;
    if (temporary) {
        if (b.length + TEMP_SUFFIX_CHARS >= PATH_CHARS) return false;
        append_temporary_suffix(&b);
    }
    return true;
}

// Goes out in pieces of at most 1 MiB: 1,500,000 units are 3,000,000 bytes, written as 1,048,576
// twice and then 902,848.
bool write_whole(HANDLE file, const wchar_t* units, size_t count)
{
    const uint8_t* at = reinterpret_cast<const uint8_t*>(units);
    size_t left = count * sizeof(wchar_t);
    while (left > 0) {
        const DWORD piece = left > 0x100000 ? 0x100000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file, at, piece, &written, nullptr)) return false;
        // WriteFile reported success here, so an error is set by hand for the caller to pick up.
        if (written != piece) {
            SetLastError(ERROR_DISK_FULL);   // a short write is a full disk
            return false;
        }
        at += piece;
        left -= piece;
    }
    return true;
}

bool file_exists(const wchar_t* path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// Opens only an existing marker, and a link itself rather than its target. SetEndOfFile cuts what
// a longer old text leaves: 300 new bytes over 500 old ones end the file at 300.
bool write_in_place(const wchar_t* units, size_t count)
{
    HANDLE file = CreateFileW(marker_path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool written = write_whole(file, units, count) && SetEndOfFile(file);
    CloseHandle(file);
    return written;
}

// Whether the line at `at` is "key value" with this value; the value is
// compared exactly.
bool line_is(const wchar_t* at, const wchar_t* end, const char* key, const wchar_t* value)
{
    for (; *key != 0; ++key, ++at)
        if (at >= end || *at != static_cast<wchar_t>(*key)) return false;
    if (at >= end || *at++ != L' ') return false;
    for (; *value != 0; ++value, ++at)
        if (at >= end || *at != *value) return false;
    // The line must end right here: value 12 against the line "build 123" matches up to the 2 and
    // then fails on the 3.
    return at < end && *at == L'\n';
}

const wchar_t* next_line(const wchar_t* at, const wchar_t* end)
{
    while (at < end && *at != L'\n') ++at;
    // An unfinished last line gives end, and end gives end again, so calls can be chained past a
    // short text.
    return at < end ? at + 1 : end;
}

bool parse_writer_line(const wchar_t* at, const wchar_t* end, WriterTag* writer)
{
    static const wchar_t KEY[] = L"writer ";
    for (size_t i = 0; KEY[i] != 0; ++i, ++at)
        if (at >= end || *at != KEY[i]) return false;
    // The value is a temporary suffix without its ".tmp": give it one back.
    wchar_t name[64] = L"x.tmp";
    // Filling resumes after the five units of "x.tmp". The suffix must then start at index 1, just
    // behind the x, and a value that runs to the end without a line feed is refused.
    size_t n = 5;
    while (at < end && *at != L'\n' && n < 63) name[n++] = *at++;
    name[n] = 0;
    return at < end && temporary_suffix_start(name, writer) == 1;
}

}  // namespace

bool write_cache_marker(const wchar_t* folder, const ArchiveView* view)
{
    Text count = {nullptr, 0, 0};
    compose(&count, view);
    Text t = {static_cast<wchar_t*>(rt_alloc(count.length * sizeof(wchar_t))), count.length, 0};
    if (t.units == nullptr) return false;
    compose(&t, view);
    bool written = false;
    DWORD error = ERROR_FILENAME_EXCED_RANGE;
    if (set_path(marker_path, folder, false) && set_path(marker_temporary, folder, true)) {
        HANDLE file = CreateFileW(marker_temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_HIDDEN, nullptr);
        error = GetLastError();
        if (file != INVALID_HANDLE_VALUE) {
            written = write_whole(file, t.units, t.length);
            // Saved at once, because CloseHandle and DeleteFileW may change the last error.
            if (!written) error = GetLastError();
            // Closed before the move: the handle shares nothing, so the rename would fail while it
            // is open.
            CloseHandle(file);
            if (written && !MoveFileExW(marker_temporary, marker_path, MOVEFILE_REPLACE_EXISTING)) {
                error = GetLastError();
                written = false;
            }
            if (!written) DeleteFileW(marker_temporary);
        }
        // A marker that launchers hold open cannot be replaced: it is
        // written over in place, its lines of who made it first.
        if (!written && file_exists(marker_path)) written = write_in_place(t.units, t.length);
    }
    rt_free(t.units);
    // The failure the caller reports is the first one met.
    if (!written) SetLastError(error);
    return written;
}

bool read_cache_marker(const wchar_t* folder, CacheMarker* marker)
{
    if (!set_path(marker_path, folder, false)) return false;
    // Sharing reads only makes the open fail while another handle has write access, so a marker
    // half overwritten in place is not read.
    HANDLE file = CreateFileW(marker_path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    wchar_t* text = nullptr;
    DWORD got = 0;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < MARKER_BYTES_LIMIT &&
        size.QuadPart % 2 == 0) {
        const DWORD bytes = static_cast<DWORD>(size.QuadPart);
        text = static_cast<wchar_t*>(rt_alloc(bytes + sizeof(wchar_t)));
        if (text != nullptr && (!ReadFile(file, text, bytes, &got, nullptr) || got != bytes)) {
            rt_free(text);
            text = nullptr;
        }
    }
    CloseHandle(file);
    if (text == nullptr) return false;
    const size_t units = got / sizeof(wchar_t);
    text[units] = 0;
    const wchar_t* end = text + units;

    const wchar_t* at = text;
    bool is_marker = true;
    for (size_t i = 0; MARKER_FIRST_LINE[i] != 0; ++i, ++at)
        if (at >= end || *at != static_cast<wchar_t>(MARKER_FIRST_LINE[i])) is_marker = false;
    is_marker = is_marker && at < end && *at == L'\n';
    at = next_line(at, end);
    const wchar_t* company = at;
    const wchar_t* product = next_line(company, end);
    const wchar_t* build = next_line(product, end);
    const wchar_t* writer = next_line(build, end);
    marker->ours = is_marker && line_is(company, end, "company", BUILD_COMPANY) &&
                   line_is(product, end, "product", BUILD_PRODUCT);
    marker->same_build = marker->ours && line_is(build, end, "build", BUILD_DIGEST);
    // Another product's marker still reads as true, with ours false; only a wrong first line or
    // writer line fails here. The text is freed, so a false result leaves nothing to release.
    if (!is_marker || !parse_writer_line(writer, end, &marker->writer)) {
        rt_free(text);
        return false;
    }
    marker->text = text;
    marker->units = units;
    return true;
}

void release_cache_marker(CacheMarker* marker)
{
    rt_free(marker->text);
    marker->text = nullptr;
}

bool next_marked_file(const CacheMarker* marker, size_t* cursor, const wchar_t** name, size_t* units)
{
    static const wchar_t KEY[] = L"file ";
    const wchar_t* end = marker->text + marker->units;
    const wchar_t* at = marker->text + *cursor;
    while (at < end) {
        // Head lines are passed over because they lack the key. A line "file a.txt" at offset 100
        // gives the name at 105, 5 units, and the cursor 111.
        const wchar_t* line = at;
        at = next_line(at, end);
        bool is_file = true;
        for (size_t i = 0; KEY[i] != 0 && is_file; ++i) is_file = line + i < end && line[i] == KEY[i];
        // A last line without its line feed may hold a cut name and is skipped.
        if (!is_file || (at == end && *(at - 1) != L'\n')) continue;
        *name = line + 5;
        *units = static_cast<size_t>(at - 1 - *name);
        *cursor = static_cast<size_t>(at - marker->text);
        if (*units > 0) return true;
    }
    *cursor = marker->units;
    return false;
}
