// Libraries the launcher loads itself, and the library search it allows.
// The image imports KERNEL32 alone: a library that Windows would find beside
// the launcher (a Downloads folder) or in the current directory must never be
// loaded into it, so the shell is loaded here, from the system folder only.
#pragma once

#include <windows.h>

// The first call of the image entry: every later load searches the system
// folder only. Where the system lacks SetDefaultDllDirectories (Windows 7
// without its 2011 loader update), the current directory is taken out of the
// search instead and the shell is loaded by its full system-folder path.
void restrict_library_search();

// A library of the system folder by its file name ("user32.dll"), searched
// there only; null when it cannot be loaded.
HMODULE load_system_library(const wchar_t* name);

// The shell's SHGetFolderPathW; E_FAIL when the shell cannot be loaded.
HRESULT shell_folder_path(int csidl, DWORD flags, wchar_t folder[MAX_PATH]);

// The shell's CommandLineToArgvW; null when the shell cannot be loaded or
// the line cannot be split.
wchar_t** shell_split_command_line(const wchar_t* line, int* count);
