#include "paths/append.h"

#include "report/fail.h"

WideBuffer wide_buffer(wchar_t* storage, size_t capacity)
{
    if (capacity == 0) fatal_stop();
    storage[0] = 0;
    return WideBuffer{storage, capacity, 0};
}

WideBuffer wide_buffer_continue(wchar_t* storage, size_t capacity)
{
    size_t length = 0;
    while (length < capacity && storage[length] != 0) ++length;
    if (length == capacity) fatal_stop();
    return WideBuffer{storage, capacity, length};
}

bool try_append_unit(WideBuffer* b, wchar_t unit)
{
    // Room for the unit and the terminator: length + 1 <= capacity - 1.
    if (b->length + 1 >= b->capacity) return false;
    b->units[b->length++] = unit;
    b->units[b->length] = 0;
    return true;
}

bool try_append_text(WideBuffer* b, const wchar_t* text)
{
    for (; *text != 0; ++text)
        if (!try_append_unit(b, *text)) return false;
    return true;
}

void append_unit(WideBuffer* b, wchar_t unit)
{
    if (!try_append_unit(b, unit)) fatal_stop();
}

void append_units(WideBuffer* b, const wchar_t* units, size_t count)
{
    for (size_t i = 0; i < count; ++i) append_unit(b, units[i]);
}

void append_text(WideBuffer* b, const wchar_t* text)
{
    while (*text != 0) append_unit(b, *text++);
}

void append_ascii(WideBuffer* b, const char* text)
{
    while (*text != 0) append_unit(b, static_cast<wchar_t>(static_cast<unsigned char>(*text++)));
}

void truncate_to(WideBuffer* b, size_t length)
{
    if (length > b->length) return;
    b->length = length;
    b->units[length] = 0;
}

size_t wide_length(const wchar_t* text)
{
    size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}
