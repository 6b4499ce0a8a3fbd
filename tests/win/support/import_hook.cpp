#include "tests/win/support/import_hook.h"

#include <windows.h>

#include <string.h>

static void write_slot(void** slot, void* value)
{
    DWORD old = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    *slot = value;
    VirtualProtect(slot, sizeof *slot, old, &old);
}

// Functions the launcher looks up at run time (the shell's, which it loads
// itself) are substituted where it looks them up: its GetProcAddress.
namespace {

struct LookedUp {
    const ImportHook* owner;
    const char* function;
    void* replacement;
};
LookedUp looked_up[8];
int looked_up_count;
ImportHook* lookup_hook;

FARPROC WINAPI substitute_lookup(HMODULE module, LPCSTR name)
{
    if (reinterpret_cast<ULONG_PTR>(name) > 0xFFFF)
        for (int i = looked_up_count - 1; i >= 0; --i)
            if (strcmp(looked_up[i].function, name) == 0)
                return reinterpret_cast<FARPROC>(looked_up[i].replacement);
    return original_of<FARPROC(WINAPI*)(HMODULE, LPCSTR)>(*lookup_hook)(module, name);
}

}  // namespace

ImportHook::ImportHook(const char* function, void* replacement)
    : slots{}, original(nullptr), count(0), looked_up_too(false)
{
    if (strcmp(function, "GetProcAddress") != 0 && looked_up_count < 8) {
        looked_up[looked_up_count++] = {this, function, replacement};
        looked_up_too = true;
        if (lookup_hook == nullptr)
            lookup_hook = new ImportHook("GetProcAddress", reinterpret_cast<void*>(substitute_lookup));
    }

    BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
    for (; desc->Name != 0; ++desc) {
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->OriginalFirstThunk);
        auto* slots_here = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots_here) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(by_name->Name), function) != 0) continue;
            void** slot = reinterpret_cast<void**>(&slots_here->u1.Function);
            if (original == nullptr) original = *slot;
            if (count < 8) slots[count++] = slot;
            write_slot(slot, replacement);
        }
    }
}

ImportHook::~ImportHook()
{
    for (int i = 0; i < count; ++i) write_slot(slots[i], original);
    if (!looked_up_too) return;
    int kept = 0;
    for (int i = 0; i < looked_up_count; ++i)
        if (looked_up[i].owner != this) looked_up[kept++] = looked_up[i];
    looked_up_count = kept;
    if (looked_up_count == 0 && lookup_hook != nullptr) {
        ImportHook* hook = lookup_hook;
        lookup_hook = nullptr;
        delete hook;
    }
}
