#include "launcher/folder_pin.h"

#include <windows.h>

#include "paths/append.h"
#include "format/path_chars.h"
#include "paths/target_path.h"
#include "payload/cache_marker.h"

namespace {

// A removal holds a marker for the length of a check; a launcher that meets
// it waits this many times a millisecond, then goes on unpinned.
constexpr int PIN_TRIES = 200;

// Null while nothing is held: zero-initialized, so the image needs no
// initialized data section (a page of its own) for it.
HANDLE pin;
wchar_t pin_path[PATH_CHARS];

bool marker_path_of(const wchar_t* folder)
{
    WideBuffer b = wide_buffer(pin_path, PATH_CHARS);
    return try_append_text(&b, folder) && try_append_unit(&b, L'\\') && try_append_text(&b, CACHE_MARKER_NAME);
}

}  // namespace

bool pin_cache_folder()
{
    if (pin != nullptr || !marker_path_of(target_directory)) return true;
    for (int i = 0; i < PIN_TRIES; ++i) {
        HANDLE held = CreateFileW(pin_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (held != INVALID_HANDLE_VALUE) {
            pin = held;
            return true;
        }
        if (GetLastError() != ERROR_SHARING_VIOLATION) break;
        Sleep(1);
    }
    return GetFileAttributesW(target_directory) != INVALID_FILE_ATTRIBUTES;
}

void unpin_cache_folder()
{
    if (pin == nullptr) return;
    CloseHandle(pin);
    pin = nullptr;
}

bool cache_folder_is_unpinned(const wchar_t* folder)
{
    if (!marker_path_of(folder)) return false;
    HANDLE marker = CreateFileW(pin_path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (marker == INVALID_HANDLE_VALUE) return false;
    CloseHandle(marker);
    return true;
}
