// Properties of the template grammar over any template and capacity: the
// output stays within the capacity and terminated whatever the outcome,
// a template without braces is copied or refused exactly, and a second
// expansion gives the same result. System lookups answer fixed values.
// fuzz-sources: paths/template.cpp paths/append.cpp paths/random_text.cpp runtime/format.cpp
#include "paths/template.h"

#include "identity/identity.h"
#include "paths/append.h"
#include "paths/env.h"
#include "paths/template_sources.h"
#include "runtime/rt.h"
#include "tests/fuzz/fuzz_stop.h"

#include <stdlib.h>
#include <string.h>

static_assert(sizeof(wchar_t) == 2, "build with -fshort-wchar");

jmp_buf fuzz_stop_point;
bool fuzz_stopped;

void fatal_stop()
{
    fuzz_stopped = true;
    longjmp(fuzz_stop_point, 1);
}

extern "C" const LauncherConfig LAUNCHER_CONFIG = {
    "\177ORVANE-CONFIG1", CONFIG_LAYOUT_VERSION, 0, 0, 0, u"", u"Brindlewick", u"Quillfen",
    u"0.1.1.0", u"0.1.1.0", u"0.1.1.0", u"b7kq2mxa4rtd"};

namespace {

size_t units_of(const wchar_t* text)
{
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// A handful of variables in fixed storage: nothing is allocated per input,
// so the leak check sees only real leaks.
struct FakeVariable {
    const char* name;
    wchar_t value[64];
};

FakeVariable variables[] = {
    {"ORVANE_ONEFILE_RANDOM", {}},
    {"ORVANE_ONEFILE_TIME_US", {}},
    {"ORVANE_ONEFILE_START", {}},
    {"ORVANE_ONEFILE_PARENT", {}},
};

FakeVariable* find_fake(const char* name)
{
    for (FakeVariable& v : variables)
        if (strcmp(v.name, name) == 0) return &v;
    abort();   // the expander asks only for these
}

void copy_value(wchar_t* out, size_t capacity, const wchar_t* value)
{
    size_t n = 0;
    for (; value[n] != 0 && n + 1 < capacity; ++n) out[n] = value[n];
    out[n] = 0;
}

// The system's answer for a lookup that writes in place: the length when it
// fits, else the size needed, with nothing written.
uint32_t write_in_place(wchar_t* out, uint32_t capacity, const wchar_t* value)
{
    const uint32_t length = static_cast<uint32_t>(units_of(value));
    if (length + 1 > capacity) return length + 1;
    for (uint32_t i = 0; i <= length; ++i) out[i] = value[i];
    return length;
}

}  // namespace

wchar_t* env_get_copy(const char* name)
{
    FakeVariable* v = find_fake(name);
    return v->value[0] == 0 ? nullptr : v->value;
}

void env_set(const char* name, const wchar_t* value)
{
    copy_value(find_fake(name)->value, 64, value);
}

void env_unset(const char* name)
{
    find_fake(name)->value[0] = 0;
}

size_t rt_mbstowcs(wchar_t* dst, const char* src, size_t count)
{
    size_t n = 0;
    for (; n < count; ++n) {
        dst[n] = static_cast<wchar_t>(static_cast<unsigned char>(src[n]));
        if (src[n] == 0) return n;
    }
    return n;
}

int rt_iswdigit(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || c == 0xB2 || c == 0xB3 || c == 0xB9;
}

uint32_t template_temp_path(wchar_t* out, uint32_t capacity)
{
    return write_in_place(out, capacity, L"C:\\T\\");
}

uint32_t template_program_path(wchar_t* out, uint32_t capacity)
{
    // Cut to fit as the system cuts: the buffer filled, its size answered.
    static const wchar_t PROGRAM[] = L"C:\\Apps\\Tool.EXE";
    const uint32_t length = static_cast<uint32_t>(units_of(PROGRAM));
    const uint32_t kept = length < capacity ? length : capacity - 1;
    for (uint32_t i = 0; i < kept; ++i) out[i] = PROGRAM[i];
    out[kept] = 0;
    return length < capacity ? length : capacity;
}

uint32_t template_process_id()
{
    return 1234;
}

int64_t template_system_time()
{
    return 134100000001234567LL;
}

uint32_t template_random_seed()
{
    return 1;
}

bool append_shell_folder(wchar_t* out, int csidl, uint32_t capacity)
{
    if (csidl != 0x28 && csidl != 0x1C) return false;
    WideBuffer b = wide_buffer_continue(out, capacity);
    append_text(&b, csidl == 0x28 ? L"C:\\Users\\u\\" : L"C:\\Users\\u\\AppData\\Local");
    return true;
}

namespace {

struct Outcome {
    bool stopped;
    bool result;
};

Outcome expand_once(wchar_t* out, const wchar_t* tmpl, uint32_t capacity)
{
    static volatile bool result;
    fuzz_stopped = false;
    result = false;
    if (setjmp(fuzz_stop_point) == 0) result = expand_path_template(out, tmpl, capacity);
    return {fuzz_stopped, result};
}

bool terminated_within(const wchar_t* out, uint32_t capacity)
{
    for (uint32_t i = 0; i < capacity; ++i)
        if (out[i] == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    const uint32_t capacity = 1 + (data[0] | (data[1] << 8)) % 600;
    // The parent variable: absent, digits, or a non-digit (a stop).
    const uint8_t parent = data[2] % 3;
    static const wchar_t* const PARENTS[] = {L"", L"4321", L"12a4"};
    for (FakeVariable& v : variables) v.value[0] = 0;
    copy_value(find_fake("ORVANE_ONEFILE_PARENT")->value, 64, PARENTS[parent]);

    const size_t units = (size - 3) / 2;
    wchar_t* tmpl = static_cast<wchar_t*>(malloc((units + 1) * sizeof(wchar_t)));
    bool braces = false;
    size_t n = 0;
    for (size_t i = 0; i < units; ++i) {
        const wchar_t u = static_cast<wchar_t>(data[3 + 2 * i] | (data[4 + 2 * i] << 8));
        if (u == 0) break;
        if (u == L'{' || u == L'}') braces = true;
        tmpl[n++] = u;
    }
    tmpl[n] = 0;

    // Exactly the capacity, so that any write past it is caught.
    wchar_t* first = static_cast<wchar_t*>(malloc(capacity * sizeof(wchar_t)));
    wchar_t* second = static_cast<wchar_t*>(malloc(capacity * sizeof(wchar_t)));
    const Outcome a = expand_once(first, tmpl, capacity);
    if (!terminated_within(first, capacity)) abort();

    if (!braces) {
        // Literal text: copied whole when it fits, else refused with the part
        // that fits, never a stop.
        if (a.stopped) abort();
        const bool fits = n + 1 <= capacity;
        if (a.result != fits) abort();
        const size_t kept = fits ? n : capacity - 1;
        if (units_of(first) != kept || memcmp(first, tmpl, kept * sizeof(wchar_t)) != 0) abort();
    }

    // The memo values now set make a second expansion give the same.
    const Outcome b = expand_once(second, tmpl, capacity);
    if (!terminated_within(second, capacity)) abort();
    if (a.stopped != b.stopped) abort();
    if (!a.stopped && (a.result != b.result || units_of(first) != units_of(second) ||
                       memcmp(first, second, units_of(first) * sizeof(wchar_t)) != 0))
        abort();

    free(first);
    free(second);
    free(tmpl);
    return 0;
}
