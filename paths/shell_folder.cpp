#include "paths/append.h"
#include "paths/env.h"
#include "paths/template.h"
#include "runtime/system_library.h"

#include <windows.h>
#include <shlobj.h>

bool append_shell_folder(wchar_t* out, int csidl, uint32_t capacity)
{
    // The call requires a MAX_PATH buffer; no creation flag, so a missing
    // folder is not made.
    wchar_t folder[MAX_PATH];
    const HRESULT answer = shell_folder_path(csidl, SHGFP_TYPE_CURRENT, folder);
    forget_loaded_runtimes();   // the shell may have loaded libraries for it
    if (answer != S_OK) return false;
    const WideBuffer found = wide_buffer_continue(folder, MAX_PATH);
    WideBuffer b = wide_buffer_continue(out, capacity);
    append_units(&b, found.units, found.length);
    return true;
}
