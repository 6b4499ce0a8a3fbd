// The launcher's own small C runtime. The launcher image links no runtime of
// the platform, so every runtime service its code uses is declared here.
// These services sit on KERNEL32 only (the shell is loaded from the system
// folder when first needed, system_library.h), so test programs built on the
// toolchain's ordinary runtime can link them too; the standard-name shims
// that the zstd decoder needs (malloc, memcpy, ...) and the image entry live
// in separate files that only the launcher image links.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

// Exit status of the immediate stop. Never 2, so that a capacity stop can be
// told from a reported failure; 3 is what the usual Windows runtimes give for
// abort().
constexpr unsigned RT_STOP_STATUS = 3;

// The wide argument vector of the process, split once by CommandLineToArgvW
// on first use; null when the system cannot split it.
int rt_argc();
wchar_t** rt_argv();

// Formats like snprintf into buf (capacity cap, always zero-terminated when
// cap > 0). Conversions: %s %ls %c %d %i %u %x %ld %lu %lx %lld %llu, with a
// width and the 0 flag (%06ld). %ls writes UTF-16 as UTF-8; an unpaired
// surrogate becomes U+FFFD. Returns the length the full text would have.
int rt_vformat(char* buf, size_t cap, const char* fmt, va_list ap);
int rt_format(char* buf, size_t cap, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Standard output: buffered when it is not a console, written out when the
// buffer fills and by rt_exit. rt_stdout_line writes the text and a newline.
void rt_stdout_write(const char* text, size_t length);
void rt_stdout_line(const char* text);
void rt_stdout_flush();

// Standard error: the formatted text is written out whole before the call
// returns. On a console both streams are written as UTF-16 (WriteConsoleW);
// elsewhere as the UTF-8 bytes. A missing handle or a failed write is ignored.
void rt_stderr_format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Normal exit: exit handlers in reverse order of registration, then standard
// output is flushed, then the process ends with the status. rt_atexit takes
// up to 32 handlers and returns 0, or -1 when they are full.
int rt_atexit(void (*handler)());
[[noreturn]] void rt_exit(unsigned status);

// Immediate stop: no handlers, no flush, status RT_STOP_STATUS.
[[noreturn]] void rt_stop();

// Process heap. rt_alloc returns null on failure.
void* rt_alloc(size_t size);
void rt_free(void* block);

// Multibyte to wide in the default ("C") locale, where every byte is the
// UTF-16 unit of the same value. Same contract as mbstowcs.
size_t rt_mbstowcs(wchar_t* dst, const char* src, size_t count);

// Wide digit test with the platform's Unicode classification: ASCII digits
// and the other digits the system knows (superscripts U+00B2, U+00B3, U+00B9,
// other scripts' digits).
int rt_iswdigit(wchar_t c);

// Applies "NAME=VALUE" to the runtime's environment; "NAME=" removes NAME.
// This runtime keeps no environment copy of its own, so its environment is
// the process environment itself. Returns 0 on success, -1 on failure.
int rt_wputenv(const wchar_t* assignment);
