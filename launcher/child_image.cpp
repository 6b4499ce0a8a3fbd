/*
 * Fits an over-long executable path under the process creation limit by building shorter
 * candidates in the static buffer child_image. The result points either to the caller's own string
 * or to that buffer, which the next shortening overwrites.
 */
#include "launcher/child_image.h"

#include "report/fail.h"
#include "paths/append.h"
#include "format/path_chars.h"

#include <windows.h>

static wchar_t child_image[PATH_CHARS];

static size_t text_length(const wchar_t* text)
{
    size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

// The short form of the first `length` units of the main executable's path
// into child_image; its length, or 0 when the system gives none that fits.
static size_t short_form(const wchar_t* main_executable_path, size_t length)
{
    wchar_t long_form[PATH_CHARS];
    for (size_t i = 0; i < length; ++i) long_form[i] = main_executable_path[i];
    long_form[length] = 0;
    const DWORD answer = GetShortPathNameW(long_form, child_image, PATH_CHARS);
    // When the buffer is too small, the call returns the size it needs, terminator included, not a
    // text length.
    return answer == 0 || answer >= PATH_CHARS ? 0 : answer;
}

const wchar_t* child_image_name(const wchar_t* main_executable_path)
{
    const size_t length = text_length(main_executable_path);
    // The limit counts the terminator, so 259 units pass and 260 do not.
    if (length < CHILD_IMAGE_CHARS) return main_executable_path;

    size_t folder = length;
    while (folder > 0 && main_executable_path[folder - 1] != L'\\') --folder;
    if (folder > 1) {
        const size_t shortened = short_form(main_executable_path, folder - 1);
        // The 1 is for the backslash: a folder shortened to 40 units and a 30-unit file name make
        // 71.
        if (shortened != 0 && shortened + (length - folder) + 1 < CHILD_IMAGE_CHARS) {
            WideBuffer image = wide_buffer_continue(child_image, PATH_CHARS);
            append_text(&image, main_executable_path + folder - 1);
            return child_image;
        }
    }
    const size_t whole = short_form(main_executable_path, length);
    if (whole != 0 && whole < CHILD_IMAGE_CHARS) return child_image;
    fail_launch_child(ERROR_FILENAME_EXCED_RANGE);
}
