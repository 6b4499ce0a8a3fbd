// snprintf for the conversions the launcher's messages use. Pure code: no
// system call, so it behaves the same wherever it is linked.
#include "runtime/rt.h"

#include <limits.h>

namespace {

constexpr size_t MAX_WIDTH = 100000;

struct Sink {
    char* buf;
    size_t cap;
    size_t length;   // the full length, also past the capacity
};

void put_byte(Sink* s, char c) {
    if (s->length + 1 < s->cap) s->buf[s->length] = c;
    s->length++;
}

void put_repeat(Sink* s, char c, size_t count) {
    for (size_t i = 0; i < count; i++) put_byte(s, c);
}

size_t narrow_length(const char* text) {
    size_t n = 0;
    while (text[n] != 0) n++;
    return n;
}

// Writes one code point as UTF-8 into out; returns the byte count.
size_t encode_utf8(uint32_t cp, char out[4]) {
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// Reads the code point at text[*i] and moves past it; an unpaired surrogate
// reads as U+FFFD.
uint32_t next_code_point(const wchar_t* text, size_t* i) {
    uint32_t unit = uint16_t(text[*i]);
    (*i)++;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        uint32_t low = uint16_t(text[*i]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            (*i)++;
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        return 0xFFFD;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) return 0xFFFD;
    return unit;
}

size_t wide_utf8_length(const wchar_t* text) {
    size_t n = 0;
    char bytes[4];
    for (size_t i = 0; text[i] != 0;) n += encode_utf8(next_code_point(text, &i), bytes);
    return n;
}

void put_narrow(Sink* s, const char* text, size_t width) {
    if (text == nullptr) text = "(null)";
    size_t n = narrow_length(text);
    if (width > n) put_repeat(s, ' ', width - n);
    for (size_t i = 0; i < n; i++) put_byte(s, text[i]);
}

void put_wide(Sink* s, const wchar_t* text, size_t width) {
    if (text == nullptr) {
        put_narrow(s, nullptr, width);
        return;
    }
    size_t n = wide_utf8_length(text);
    if (width > n) put_repeat(s, ' ', width - n);
    char bytes[4];
    for (size_t i = 0; text[i] != 0;) {
        size_t count = encode_utf8(next_code_point(text, &i), bytes);
        for (size_t k = 0; k < count; k++) put_byte(s, bytes[k]);
    }
}

void put_number(Sink* s, unsigned long long magnitude, bool negative, unsigned base,
                size_t width, bool zero_pad) {
    char digits[24];
    size_t n = 0;
    do {
        unsigned d = unsigned(magnitude % base);
        digits[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
        magnitude /= base;
    } while (magnitude != 0);
    size_t total = n + (negative ? 1 : 0);
    size_t pad = width > total ? width - total : 0;
    if (!zero_pad) put_repeat(s, ' ', pad);
    if (negative) put_byte(s, '-');
    if (zero_pad) put_repeat(s, '0', pad);
    while (n > 0) put_byte(s, digits[--n]);
}

void put_signed(Sink* s, long long value, size_t width, bool zero_pad) {
    // Negated in unsigned arithmetic, so LLONG_MIN has a magnitude too.
    unsigned long long magnitude = value < 0 ? 0ULL - (unsigned long long)value
                                             : (unsigned long long)value;
    put_number(s, magnitude, value < 0, 10, width, zero_pad);
}

}  // namespace

int rt_vformat(char* buf, size_t cap, const char* fmt, va_list ap) {
    Sink s = {buf, cap, 0};
    for (size_t i = 0; fmt[i] != 0;) {
        if (fmt[i] != '%') {
            put_byte(&s, fmt[i++]);
            continue;
        }
        size_t start = i++;
        bool zero_pad = false;
        while (fmt[i] == '0') {
            zero_pad = true;
            i++;
        }
        size_t width = 0;
        while (fmt[i] >= '0' && fmt[i] <= '9') {
            // Kept bounded; no message of the launcher asks for a wide field.
            if (width < MAX_WIDTH) width = width * 10 + size_t(fmt[i] - '0');
            i++;
        }
        int longs = 0;
        while (fmt[i] == 'l' && longs < 2) {
            longs++;
            i++;
        }
        char conversion = fmt[i];
        if (conversion != 0) i++;
        switch (conversion) {
        case '%':
            put_byte(&s, '%');
            break;
        case 'c':
            put_repeat(&s, ' ', width > 1 ? width - 1 : 0);
            put_byte(&s, char(va_arg(ap, int)));
            break;
        case 's':
            if (longs == 1) put_wide(&s, va_arg(ap, const wchar_t*), width);
            else put_narrow(&s, va_arg(ap, const char*), width);
            break;
        case 'd':
        case 'i':
            if (longs == 2) put_signed(&s, va_arg(ap, long long), width, zero_pad);
            else if (longs == 1) put_signed(&s, va_arg(ap, long), width, zero_pad);
            else put_signed(&s, va_arg(ap, int), width, zero_pad);
            break;
        case 'u':
        case 'x': {
            unsigned base = conversion == 'u' ? 10 : 16;
            unsigned long long value;
            if (longs == 2) value = va_arg(ap, unsigned long long);
            else if (longs == 1) value = va_arg(ap, unsigned long);
            else value = va_arg(ap, unsigned);
            put_number(&s, value, false, base, width, zero_pad);
            break;
        }
        default:
            // Not a conversion this formatter knows: written as it stands,
            // and no argument is taken.
            for (size_t k = start; k < i; k++) put_byte(&s, fmt[k]);
            break;
        }
    }
    if (cap > 0) buf[s.length < cap ? s.length : cap - 1] = 0;
    return s.length > size_t(INT_MAX) ? -1 : int(s.length);
}

int rt_format(char* buf, size_t cap, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = rt_vformat(buf, cap, fmt, ap);
    va_end(ap);
    return n;
}
