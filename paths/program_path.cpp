// The launcher's own path: the directory in its short form, so that it
// survives tools that split on blanks, and the file name as it is.
#include "paths/program_path.h"

#include "report/fail.h"
#include "paths/append.h"
#include "format/path_chars.h"
#include "runtime/rt.h"

#include <windows.h>

static wchar_t program_path[PROGRAM_PATH_CHARS];

static wchar_t* copy_text(const wchar_t* text, size_t length)
{
    wchar_t* copy = static_cast<wchar_t*>(rt_alloc((length + 1) * sizeof(wchar_t)));
    if (copy == nullptr) fatal_stop();
    for (size_t i = 0; i < length; ++i) copy[i] = text[i];
    copy[length] = 0;
    return copy;
}

const wchar_t* get_program_path()
{
    if (program_path[0] != 0) return program_path;

    const DWORD answer = GetModuleFileNameW(nullptr, program_path, PROGRAM_PATH_CHARS);
    // No path at all, or one the system cut to fit the buffer: neither names
    // the launcher.
    if (answer == 0 || answer >= PROGRAM_PATH_CHARS) fatal_stop();
    WideBuffer path = wide_buffer_continue(program_path, PROGRAM_PATH_CHARS);

    wchar_t* file_name = nullptr;
    for (size_t i = path.length; i > 0; --i) {
        if (program_path[i - 1] == L'\\') {
            file_name = copy_text(program_path + i, path.length - i);
            truncate_to(&path, i - 1);
            break;
        }
    }

    const DWORD needed = GetShortPathNameW(program_path, nullptr, 0);
    if (needed != 0) {
        wchar_t* short_form = static_cast<wchar_t*>(rt_alloc((needed + 1) * sizeof(wchar_t)));
        if (short_form == nullptr) fatal_stop();
        short_form[0] = 0;
        short_form[needed] = 0;
        const DWORD written = GetShortPathNameW(program_path, short_form, needed);
        if (written > needed) fatal_stop();
        // A directory gone between the two calls keeps the form the system
        // first gave.
        if (written != 0) {
            path = wide_buffer(program_path, PROGRAM_PATH_CHARS);
            append_text(&path, short_form);
        }
        rt_free(short_form);
    }

    if (file_name != nullptr) {
        append_unit(&path, L'\\');
        append_text(&path, file_name);
        rt_free(file_name);
    }
    return program_path;
}
