/*
 * Writes and recognises the suffix that ties a temporary name to one process. The process's own
 * tag is gathered on first use and kept, so each suffix it appends is the same. Parsing accepts
 * the form that appending produces and hands back the writer, which callers can then compare with
 * this process or look up in the system to learn whether it still runs.
 */
#include "payload/temporary_name.h"

#include <windows.h>

#include "format/process_id_text.h"
#include "runtime/rt.h"

namespace {

constexpr size_t SUFFIX_BYTES = 48;

WriterTag own_tag;
bool own_tag_known;

// FNV-1a over the name with ASCII folded to upper case: the name is the
// same machine's whatever case a lookup gives it in.
uint32_t machine_tag()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD units = MAX_COMPUTERNAME_LENGTH + 1;
    // A name that cannot be read hashes as empty, which leaves the tag at the starting value
    // 2166136261.
    if (!GetComputerNameW(name, &units)) units = 0;
    uint32_t hash = 2166136261u;
    for (DWORD i = 0; i < units; ++i) {
        wchar_t c = name[i];
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
        hash = (hash ^ static_cast<uint32_t>(c)) * 16777619u;
    }
    return hash;
}

uint64_t process_start(HANDLE process, bool* known)
{
    FILETIME created, exited, kernel, user;
    *known = GetProcessTimes(process, &created, &exited, &kernel, &user) != 0;
    return *known ? file_time_value(created.dwLowDateTime, created.dwHighDateTime) : 0;
}

int hex_value(wchar_t c)
{
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return -1;
}

// Exactly `digits` lower-case hexadecimal digits.
const wchar_t* parse_hex(const wchar_t* at, int digits, uint64_t* value)
{
    uint64_t v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = hex_value(at[i]);
        // The terminator is no hex digit, so a name that is too short stops here before anything
        // past its end is read.
        if (d < 0) return nullptr;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    *value = v;
    return at + digits;
}

// "<pid>.<start>.<machine>" and the end of the name.
bool parse_writer(const wchar_t* at, WriterTag* writer)
{
    // A leading zero is accepted only for the number 0 itself, so "0." passes and "007." does not.
    if (at[0] < L'0' || at[0] > L'9' || (at[0] == L'0' && at[1] != L'.')) return false;
    uint64_t pid = 0;
    for (; *at >= L'0' && *at <= L'9'; ++at) {
        pid = pid * 10 + static_cast<uint64_t>(*at - L'0');
        // Checked after each digit, so the 64-bit value cannot wrap: 4294967295 passes, 4294967296
        // fails.
        if (pid > 0xFFFFFFFFu) return false;
    }
    uint64_t start = 0, machine = 0;
    if (*at++ != L'.' || (at = parse_hex(at, 16, &start)) == nullptr) return false;
    if (*at++ != L'.' || (at = parse_hex(at, 8, &machine)) == nullptr) return false;
    if (*at != 0) return false;
    writer->pid = static_cast<uint32_t>(pid);
    writer->start = start;
    writer->machine = static_cast<uint32_t>(machine);
    return true;
}

bool is_tmp_at(const wchar_t* at)
{
    return at[0] == L'.' && at[1] == L't' && at[2] == L'm' && at[3] == L'p';
}

}  // namespace

uint64_t file_time_value(uint32_t low, uint32_t high)
{
    return (static_cast<uint64_t>(high) << 32) | low;
}

WriterTag own_writer_tag()
{
    if (!own_tag_known) {
        bool known = false;
        own_tag.pid = GetCurrentProcessId();
        own_tag.start = process_start(GetCurrentProcess(), &known);
        own_tag.machine = machine_tag();
        own_tag_known = true;
    }
    return own_tag;
}

void append_temporary_suffix(WideBuffer* path)
{
    const WriterTag own = own_writer_tag();
    wchar_t pid[PROCESS_ID_TEXT_CHARS];
    process_id_text(own.pid, pid);
    char rest[SUFFIX_BYTES];
    // The start time is printed as two 32-bit halves because unsigned long has 32 bits on Windows;
    // padding keeps each half at the 8 digits parse_hex counts on.
    rt_format(rest, sizeof rest, ".%08lx%08lx.%08lx", static_cast<unsigned long>(own.start >> 32),
              static_cast<unsigned long>(own.start & 0xFFFFFFFFu), static_cast<unsigned long>(own.machine));
    append_ascii(path, ".tmp");
    append_text(path, pid);
    append_ascii(path, rest);
}

bool is_temporary_name_of(const wchar_t* name, const wchar_t* base, size_t base_units, WriterTag* writer)
{
    // A name shorter than the base differs at its terminator, which ends the loop in time.
    for (size_t i = 0; i < base_units; ++i)
        if (name[i] != base[i]) return false;
    return is_tmp_at(name + base_units) && parse_writer(name + base_units + 4, writer);
}

size_t temporary_suffix_start(const wchar_t* name, WriterTag* writer)
{
    const size_t length = wide_length(name);
    // Searches backwards and lets the last ".tmp" decide. Index 0 is left out, since 0 means no
    // suffix and a name needs something before it.
    for (size_t i = length; i-- > 1;)
        if (is_tmp_at(name + i)) return parse_writer(name + i + 4, writer) ? i : 0;
    return 0;
}

bool is_own_writer(const WriterTag* writer)
{
    const WriterTag own = own_writer_tag();
    return writer->pid == own.pid && writer->start == own.start && writer->machine == own.machine;
}

bool local_writer_has_ended(const WriterTag* writer)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, writer->pid);
    // OpenProcess gives this error when no process has the id; others, such as denied access,
    // leave the writer counted as running.
    if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
    bool known = false;
    const uint64_t start = process_start(process, &known);
    DWORD code = 0;
    // An ended process can still be opened while someone holds a handle to it, so its exit code is
    // asked for as well.
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    if (!known) return false;
    return !running || start != writer->start;
}
