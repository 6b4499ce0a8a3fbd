// A library planted under a system library's name beside a launcher or in
// its current directory: loading it runs its entry, which leaves a mark, a
// file named after its own path with ".loaded" added. It imports KERNEL32
// alone (always loaded before any program code), so nothing it needs can
// be missing when it is loaded in place of another library.
#include <windows.h>

extern "C" BOOL WINAPI planted_entry(HINSTANCE self, DWORD reason, void*)
{
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t mark[MAX_PATH + 8];
    const DWORD length = GetModuleFileNameW(self, mark, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TRUE;
    static const wchar_t SUFFIX[] = L".loaded";
    for (DWORD i = 0; i < sizeof SUFFIX / sizeof SUFFIX[0]; ++i) mark[length + i] = SUFFIX[i];
    const HANDLE file = CreateFileW(mark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return TRUE;
}
