// Standard output and standard error. A console gets UTF-16 through
// WriteConsoleW, so that text outside the console's code page shows right;
// a file or pipe gets the UTF-8 bytes. A stream that is not connected, or a
// write that fails, is ignored: a GUI process started from the desktop has
// no standard handles and its output simply goes nowhere.
#include "runtime/rt.h"

#include <windows.h>

namespace {

constexpr size_t STDOUT_BUFFER_BYTES = 4096;
constexpr size_t STDERR_LINE_BYTES = 1024;
constexpr size_t CONSOLE_CHUNK_UNITS = 512;

struct Stream {
    bool known;
    bool console;
    HANDLE handle;   // null when there is none
};

Stream g_stdout;
Stream g_stderr;
char g_stdout_buffer[STDOUT_BUFFER_BYTES];
size_t g_stdout_used;

void find_stream(Stream* s, DWORD which) {
    if (s->known) return;
    s->known = true;
    HANDLE h = GetStdHandle(which);
    if (h == INVALID_HANDLE_VALUE) h = nullptr;
    DWORD mode;
    s->handle = h;
    s->console = h != nullptr && GetConsoleMode(h, &mode) != 0;
}

void write_bytes(HANDLE h, const char* bytes, size_t length) {
    while (length > 0) {
        DWORD chunk = length > 0x40000000 ? 0x40000000 : DWORD(length);
        DWORD written = 0;
        if (!WriteFile(h, bytes, chunk, &written, nullptr) || written == 0) return;
        bytes += written;
        length -= written;
    }
}

// Length of the UTF-8 sequence that starts with lead, 0 for a byte that
// cannot start one.
size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Decodes the sequence at bytes[*i] and moves past it; a malformed one reads
// as U+FFFD and moves one byte on.
uint32_t next_code_point(const char* bytes, size_t length, size_t* i) {
    unsigned char lead = (unsigned char)bytes[*i];
    size_t n = sequence_length(lead);
    if (n == 1) {
        (*i)++;
        return lead;
    }
    uint32_t cp = n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
    if (n == 0 || *i + n > length) {
        (*i)++;
        return 0xFFFD;
    }
    for (size_t k = 1; k < n; k++) {
        unsigned char c = (unsigned char)bytes[*i + k];
        if ((c & 0xC0) != 0x80) {
            (*i)++;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        (*i)++;
        return 0xFFFD;
    }
    *i += n;
    return cp;
}

void write_console(HANDLE h, const char* bytes, size_t length) {
    wchar_t units[CONSOLE_CHUNK_UNITS];
    size_t used = 0;
    for (size_t i = 0; i < length;) {
        uint32_t cp = next_code_point(bytes, length, &i);
        if (cp >= 0x10000) {
            units[used++] = wchar_t(0xD800 + ((cp - 0x10000) >> 10));
            units[used++] = wchar_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            units[used++] = wchar_t(cp);
        }
        if (used + 2 > CONSOLE_CHUNK_UNITS || i == length) {
            DWORD written = 0;
            if (!WriteConsoleW(h, units, DWORD(used), &written, nullptr)) return;
            used = 0;
        }
    }
}

void write_stream(const Stream* s, const char* bytes, size_t length) {
    if (s->handle == nullptr || length == 0) return;
    if (s->console) write_console(s->handle, bytes, length);
    else write_bytes(s->handle, bytes, length);
}

}  // namespace

void rt_stdout_flush() {
    find_stream(&g_stdout, STD_OUTPUT_HANDLE);
    size_t used = g_stdout_used;
    g_stdout_used = 0;
    write_stream(&g_stdout, g_stdout_buffer, used);
}

void rt_stdout_write(const char* text, size_t length) {
    find_stream(&g_stdout, STD_OUTPUT_HANDLE);
    if (g_stdout.handle == nullptr) return;
    if (g_stdout.console) {
        write_stream(&g_stdout, text, length);
        return;
    }
    if (g_stdout_used + length > STDOUT_BUFFER_BYTES) {
        rt_stdout_flush();
        if (length > STDOUT_BUFFER_BYTES) {
            write_stream(&g_stdout, text, length);
            return;
        }
    }
    for (size_t i = 0; i < length; i++) g_stdout_buffer[g_stdout_used + i] = text[i];
    g_stdout_used += length;
}

void rt_stdout_line(const char* text) {
    size_t length = 0;
    while (text[length] != 0) length++;
    rt_stdout_write(text, length);
    rt_stdout_write("\n", 1);
}

void rt_stderr_format(const char* fmt, ...) {
    find_stream(&g_stderr, STD_ERROR_HANDLE);
    if (g_stderr.handle == nullptr) return;
    char line[STDERR_LINE_BYTES];
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    int n = rt_vformat(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_end(again);
        return;
    }
    // A line with a long path is formatted again into a block of its own
    // size, so that it goes out whole in one write.
    char* text = line;
    size_t length = size_t(n);
    if (length >= sizeof line) {
        char* block = static_cast<char*>(rt_alloc(length + 1));
        if (block != nullptr) {
            rt_vformat(block, length + 1, fmt, again);
            text = block;
        } else {
            length = sizeof line - 1;
        }
    }
    va_end(again);
    write_stream(&g_stderr, text, length);
    if (text != line) rt_free(text);
}
