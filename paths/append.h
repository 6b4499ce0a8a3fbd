// Bounded appending into fixed UTF-16 buffers. A unit is appended only if the
// length then stays at most capacity - 1, so the terminator still fits; the
// first unit that does not fit ends the launcher with fatal_stop. The buffer
// is kept zero-terminated after every append.
#pragma once

#include <stddef.h>

struct WideBuffer {
    wchar_t* units;
    size_t capacity;   // units, terminator included
    size_t length;     // units before the terminator
};

// Starts an empty buffer over storage of the given capacity (at least 1).
WideBuffer wide_buffer(wchar_t* storage, size_t capacity);
// Continues a buffer that already holds a zero-terminated text; fatal_stop
// when no terminator lies within the capacity.
WideBuffer wide_buffer_continue(wchar_t* storage, size_t capacity);

void append_unit(WideBuffer* b, wchar_t unit);
void append_units(WideBuffer* b, const wchar_t* units, size_t count);
void append_text(WideBuffer* b, const wchar_t* text);   // zero-terminated
void append_ascii(WideBuffer* b, const char* text);     // bytes widened as is
// Like append_unit, but reports false instead of stopping.
bool try_append_unit(WideBuffer* b, wchar_t unit);
// Likewise for a zero-terminated text; on false, the part that fitted stays.
bool try_append_text(WideBuffer* b, const wchar_t* text);
// Cuts the text back to a shorter length.
void truncate_to(WideBuffer* b, size_t length);

size_t wide_length(const wchar_t* text);
