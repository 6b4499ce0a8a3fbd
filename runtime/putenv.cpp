// Environment assignment. This runtime keeps no environment copy of its own
// (no environ block as the C runtimes have), so its environment is the
// process environment and an assignment goes straight to the system.
#include "runtime/rt.h"

#include <windows.h>

namespace {

constexpr size_t NAME_UNITS = 256;

}  // namespace

int rt_wputenv(const wchar_t* assignment) {
    if (assignment == nullptr) return -1;
    size_t name_length = 0;
    while (assignment[name_length] != 0 && assignment[name_length] != L'=') name_length++;
    // No '=' at all, or an empty name: nothing to assign, as with _wputenv.
    if (assignment[name_length] != L'=' || name_length == 0) return -1;

    wchar_t local[NAME_UNITS];
    wchar_t* name = local;
    if (name_length >= NAME_UNITS) {
        name = static_cast<wchar_t*>(rt_alloc((name_length + 1) * sizeof(wchar_t)));
        if (name == nullptr) return -1;
    }
    for (size_t i = 0; i < name_length; i++) name[i] = assignment[i];
    name[name_length] = 0;

    const wchar_t* value = assignment + name_length + 1;
    int result = 0;
    if (*value == 0) {
        // Removing a variable that is not there is no failure.
        if (!SetEnvironmentVariableW(name, nullptr) && GetLastError() != ERROR_ENVVAR_NOT_FOUND)
            result = -1;
    } else if (!SetEnvironmentVariableW(name, value)) {
        result = -1;
    }
    if (name != local) rt_free(name);
    return result;
}
