// Replaces a function that the test program imports by name, in its own
// import table, so that a test can count, record or fail system calls made by
// the launcher code linked into it. The replacement stays until the guard
// goes out of scope. A function looked up at run time through GetProcAddress
// (the shell's, which the launcher loads itself) is replaced there too.
#pragma once

struct ImportHook {
    void** slots[8];
    void* original;
    int count;
    bool looked_up_too;

    ImportHook(const char* function, void* replacement);
    ~ImportHook();
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;
};

template <typename F>
F original_of(const ImportHook& hook) {
    return reinterpret_cast<F>(hook.original);
}
