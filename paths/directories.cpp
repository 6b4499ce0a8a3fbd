// Directory creation, with a list of directories known to exist so that the
// extraction's call before every file costs no system call after the first
// file of a directory.
#include "paths/directories.h"

#include "report/fail.h"
#include "paths/append.h"
#include "format/path_chars.h"
#include "paths/template.h"
#include "runtime/rt.h"

#include <windows.h>

static const wchar_t* known_directories[KNOWN_DIRECTORIES_MAX];
static unsigned known_count;

static const wchar_t* heap_copy(const wchar_t* text)
{
    const size_t length = wide_length(text);
    wchar_t* copy = static_cast<wchar_t*>(rt_alloc((length + 1) * sizeof(wchar_t)));
    if (copy == nullptr) fatal_stop();
    for (size_t i = 0; i <= length; ++i) copy[i] = text[i];
    return copy;
}

static bool same_text(const wchar_t* a, const wchar_t* b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

static void remember_directory(const wchar_t* path)
{
    if (known_count < KNOWN_DIRECTORIES_MAX) known_directories[known_count++] = heap_copy(path);
}

bool ensure_directory(const wchar_t* path)
{
    // The profile folder is taken as existing, so no climb goes above it.
    if (known_count == 0) {
        static const wchar_t HOME_TEMPLATE[] = L"{HOME}";
        wchar_t home[PATH_CHARS];
        if (!expand_path_template(home, HOME_TEMPLATE, PATH_CHARS)) fail_expand_spec(HOME_TEMPLATE);
        remember_directory(home);
    }

    // Exact comparison: another way of writing a directory costs one call.
    for (unsigned i = 0; i < known_count; ++i)
        if (same_text(path, known_directories[i])) return true;

    // A drive designator such as C: needs no creating.
    if (path[0] != 0 && path[1] == L':' && path[2] == 0) return true;

    if (!CreateDirectoryW(path, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    remember_directory(path);
    return true;
}

// The last backslash before length, never the first unit; 0 when none.
static size_t last_separator(const wchar_t* path, size_t length)
{
    for (size_t i = length; i > 1; --i)
        if (path[i - 1] == L'\\') return i - 1;
    return 0;
}

// Nearest parent first, climbing only while a parent is missing, then back
// down making each level: the order of the recursive walk, in a loop over one
// buffer, so that a deep path cannot exhaust the stack.
bool create_parent_directories(const wchar_t* file_path)
{
    if (file_path == nullptr) fatal_stop();
    wchar_t path[PATH_CHARS];
    WideBuffer copy = wide_buffer(path, PATH_CHARS);
    append_text(&copy, file_path);

    size_t length = copy.length;
    unsigned climbed = 0;
    bool found = false;
    for (;;) {
        const size_t cut = last_separator(path, length);
        if (cut == 0) break;
        path[cut] = 0;
        length = cut;
        ++climbed;
        if (ensure_directory(path)) {
            found = true;
            break;
        }
    }
    if (climbed == 0) return true;   // no parent to make
    if (found && climbed == 1) return true;

    // A level without a parent of its own is tried again, as the top of the
    // climb; every level below is then made in turn.
    bool answer = found ? true : ensure_directory(path);
    while (climbed > 1) {
        path[length] = L'\\';
        length += wide_length(path + length);
        --climbed;
        answer = ensure_directory(path);
    }
    return answer;
}
