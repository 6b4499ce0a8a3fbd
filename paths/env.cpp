// Environment variables for the process and for every runtime library that
// keeps an environment copy of its own.
#include "paths/env.h"

#include "report/fail.h"
#include "paths/append.h"
#include "runtime/rt.h"

#include <windows.h>

namespace {

constexpr size_t NAME_CHARS = 40;
constexpr size_t RUNTIME_NAME_CHARS = 64;
constexpr DWORD VALUE_CHARS = 32768;

// Runtime libraries whose environment copy is kept in step, when loaded.
const wchar_t* const RUNTIME_MODULES[] = {
    L"ucrtbase.dll", L"msvcrt.dll",   L"msvcr80.dll",  L"msvcr90.dll",
    L"msvcr100.dll", L"msvcr110.dll", L"msvcr120.dll",
};

typedef int(__cdecl* wputenv_function)(const wchar_t*);

constexpr size_t RUNTIME_MODULE_COUNT = sizeof RUNTIME_MODULES / sizeof RUNTIME_MODULES[0];

// Which runtime libraries are loaded, with their _wputenv, found once and
// kept until something that may load a library runs (forget_loaded_runtimes).
// Under Wine a lookup of a library that is not loaded searches the library
// path on disk, some hundred microseconds each, and six of the seven are
// absent; asking on every update made this the largest part of the
// launcher's own start-up work there.
struct LoadedRuntimes {
    bool known;
    wputenv_function wputenv[RUNTIME_MODULE_COUNT];
};
LoadedRuntimes loaded;

void find_loaded_runtimes() {
    for (size_t i = 0; i < RUNTIME_MODULE_COUNT; ++i) {
        // Only a library that is already loaded; none is loaded for this.
        HMODULE module = GetModuleHandleW(RUNTIME_MODULES[i]);
        // Through a plain function type: FARPROC names no signature.
        loaded.wputenv[i] = module == nullptr ? nullptr
            : reinterpret_cast<wputenv_function>(
                  reinterpret_cast<void (*)()>(GetProcAddress(module, "_wputenv")));
    }
    loaded.known = true;
}

// Widens an ASCII name one byte at a time through the runtime's conversion,
// so the result is what the runtime itself would make of the name.
size_t widen_name(const char* name, wchar_t* out, size_t capacity) {
    WideBuffer b = wide_buffer(out, capacity);
    for (const char* p = name; *p != 0; ++p) {
        const char single[2] = {*p, 0};
        wchar_t unit[2];
        if (rt_mbstowcs(unit, single, 2) != 1) fatal_stop();
        append_unit(&b, unit[0]);
    }
    return b.length;
}

void update_runtimes(const char* name, const wchar_t* value) {
    wchar_t wide_name[RUNTIME_NAME_CHARS];
    const size_t name_length = widen_name(name, wide_name, RUNTIME_NAME_CHARS);
    const size_t value_length = wide_length(value);

    // Handed to runtimes that may keep the pointer itself: never released.
    const size_t units = name_length + value_length + 2;
    wchar_t* assignment = static_cast<wchar_t*>(rt_alloc(units * sizeof(wchar_t)));
    if (assignment == nullptr) fatal_stop();
    WideBuffer b = wide_buffer(assignment, units);
    append_units(&b, wide_name, name_length);
    append_unit(&b, L'=');
    append_units(&b, value, value_length);

    // Our own runtime keeps no environment copy: its update is the process
    // environment itself, which is also how "NAME=" removes the variable there.
    rt_wputenv(assignment);

    if (!loaded.known) find_loaded_runtimes();
    for (wputenv_function wputenv : loaded.wputenv)
        if (wputenv != nullptr) wputenv(assignment);
}

}  // namespace

void forget_loaded_runtimes()
{
    loaded.known = false;
}

wchar_t* env_get_copy(const char* name)
{
    wchar_t wide_name[NAME_CHARS];
    widen_name(name, wide_name, NAME_CHARS);

    wchar_t value[VALUE_CHARS];
    const DWORD length = GetEnvironmentVariableW(wide_name, value, VALUE_CHARS);
    // 0: missing or empty. A success answer is below the capacity; anything
    // else is the size a longer value would need. (Wine 8 never gets here
    // with a longer value: it keeps at most 32,766 units of any value it is
    // given, so a 32,767-unit value reads back one unit short there.)
    if (length == 0 || length >= VALUE_CHARS) return nullptr;

    wchar_t* copy = static_cast<wchar_t*>(rt_alloc((length + 1) * sizeof(wchar_t)));
    if (copy == nullptr) return nullptr;
    for (DWORD i = 0; i < length; ++i) copy[i] = value[i];
    copy[length] = 0;
    return copy;
}

void env_set(const char* name, const wchar_t* value)
{
    wchar_t wide_name[NAME_CHARS];
    widen_name(name, wide_name, NAME_CHARS);
    SetEnvironmentVariableW(wide_name, value);
    update_runtimes(name, value);
}

void env_unset(const char* name)
{
    wchar_t wide_name[NAME_CHARS];
    widen_name(name, wide_name, NAME_CHARS);
    SetEnvironmentVariableW(wide_name, nullptr);
    update_runtimes(name, L"");
}
