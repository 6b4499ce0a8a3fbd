// The child's command line: the launcher's own path, then the launcher's
// arguments, each re-quoted so that the child's parsing gives them back.
#include "launcher/command_line.h"

#include "report/fail.h"
#include "launcher/quote.h"
#include "paths/append.h"
#include "format/path_chars.h"

#include "runtime/system_library.h"

#include <windows.h>

// Writable: process creation may write into the line it is given.
static wchar_t command_line[CMDLINE_CHARS];
static wchar_t launcher_path[PATH_CHARS];

wchar_t* build_child_command_line()
{
    int count = 0;
    // The vector is never released; the process ends soon after its child.
    wchar_t** arguments = shell_split_command_line(GetCommandLineW(), &count);
    if (arguments == nullptr) fatal_stop();

    WideBuffer line = wide_buffer(command_line, CMDLINE_CHARS);

    if (launcher_path[0] == 0) {
        const DWORD length = GetModuleFileNameW(nullptr, launcher_path, PATH_CHARS);
        // An answer that fills the whole buffer is a path the system cut to
        // fit; the child must not be handed a wrong program name.
        if (length == 0 || length >= PATH_CHARS) fatal_stop();
    }

    // Windows documents 32,767 units with the terminator as the longest line
    // a process can be given, so the longest line built here may be refused
    // at process creation; Wine 8 starts the child with its first 32,766.
    for (int i = 0; i < count; ++i) {
        if (i > 0) append_unit(&line, L' ');
        append_quoted_argument(&line, i == 0 ? launcher_path : arguments[i]);
    }
    return command_line;
}
