#include "payload/temporary_name.h"

#include <windows.h>

#include "runtime/rt.h"

constexpr size_t SUFFIX_UNITS = 32;

void append_temporary_suffix(WideBuffer* path)
{
    char text[SUFFIX_UNITS];
    rt_format(text, sizeof text, ".tmp%lu", static_cast<unsigned long>(GetCurrentProcessId()));
    text[SUFFIX_UNITS - 1] = 0;
    append_ascii(path, text);
}

bool is_temporary_name_of(const wchar_t* name, const wchar_t* base, size_t base_units, uint32_t* pid)
{
    for (size_t i = 0; i < base_units; ++i)
        if (name[i] != base[i]) return false;
    static const wchar_t TMP[] = L".tmp";
    const wchar_t* at = name + base_units;
    for (size_t i = 0; i < 4; ++i)
        if (at[i] != TMP[i]) return false;
    at += 4;
    if (at[0] < L'0' || at[0] > L'9' || (at[0] == L'0' && at[1] != 0)) return false;
    uint64_t value = 0;
    for (; *at != 0; ++at) {
        if (*at < L'0' || *at > L'9') return false;
        value = value * 10 + static_cast<uint64_t>(*at - L'0');
        if (value > 0xFFFFFFFFu) return false;
    }
    *pid = static_cast<uint32_t>(value);
    return true;
}

uint64_t file_time_value(uint32_t low, uint32_t high)
{
    return (static_cast<uint64_t>(high) << 32) | low;
}

// The id alone is not enough: ids are used again once a process has ended,
// so a leftover whose id now belongs to a later process is still a leftover.
// Both times come from the same system clock. Wine reports a folder's last
// change as its creation time, which is never earlier than the creation, so
// the rule keeps a live writer's folder there too.
bool left_by_ended_process(uint32_t pid, uint64_t made)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
    FILETIME created, exited, kernel, user;
    bool asked = GetProcessTimes(process, &created, &exited, &kernel, &user) != 0;
    DWORD code = 0;
    bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    if (!asked) return false;
    if (!running) return true;
    return file_time_value(created.dwLowDateTime, created.dwHighDateTime) > made;
}
