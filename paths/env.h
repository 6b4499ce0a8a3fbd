// Environment variables kept in step for the process and every loaded runtime
// library. Names are ASCII constants of at most 39 characters.
#pragma once

// A heap copy of the value, or null when the variable is missing, empty or
// longer than 32,767 units. The copy is never released.
wchar_t* env_get_copy(const char* name);
void env_set(const char* name, const wchar_t* value);
void env_unset(const char* name);

// The updates hand each change to the runtime libraries loaded at the time;
// which ones are loaded is looked up once and kept. Whatever may load a
// library (the shell folder lookup, say) calls this afterwards, so that the
// next update looks again.
void forget_loaded_runtimes();
