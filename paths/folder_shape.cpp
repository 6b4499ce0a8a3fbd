#include "paths/folder_shape.h"

#include <stdint.h>

#include "format/process_id_text.h"
#include "format/template_names.h"

namespace {

constexpr size_t VARIABLE_NAME_CHARS = 32;
constexpr int TIME_DIGITS_MAX = 20;
constexpr int VERSION_PART_DIGITS_MAX = 5;

wchar_t fold(wchar_t c)
{
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

int fixed_units_of(TemplateVariable v) { return static_cast<int>(template_variable_row(v)->fixed_units); }

bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool is_build_char(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'2' && c <= L'7'); }
bool is_random_char(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || is_digit(c) || c == L'-' || c == L'_';
}

struct Matcher {
    const wchar_t* component;
    size_t component_units;
    const ShapeValues* values;
};

bool match_from(const Matcher* m, const wchar_t* name, size_t at);

// Every way a run of `min`..`max` units of class `is` can start the rest.
bool match_run(const Matcher* m, const wchar_t* name, size_t at, bool (*is)(wchar_t), int min, int max)
{
    int n = 0;
    while (n < max && name[n] != 0 && is(name[n])) ++n;
    for (; n >= min && n > 0; --n)
        if (match_from(m, name + n, at)) return true;
    return false;
}

bool match_value(const Matcher* m, const wchar_t* name, size_t at, const wchar_t* value)
{
    if (value == nullptr || value[0] == 0) return false;
    size_t i = 0;
    for (; value[i] != 0; ++i)
        if (fold(name[i]) != fold(value[i])) return false;
    return match_from(m, name + i, at);
}

bool match_version(const Matcher* m, const wchar_t* name, size_t at, int parts)
{
    int digits = 0;
    uint32_t value = 0;
    for (; digits < VERSION_PART_DIGITS_MAX && is_digit(name[digits]); ++digits)
        value = value * 10 + static_cast<uint32_t>(name[digits] - L'0');
    if (digits == 0 || value > 0xFFFF || (digits > 1 && name[0] == L'0')) return false;
    if (parts == 1) return match_from(m, name + digits, at);
    return name[digits] == L'.' && match_version(m, name + digits + 1, at, parts - 1);
}

bool match_variable(const Matcher* m, const wchar_t* name, size_t after, TemplateVariable v)
{
    switch (v) {
    case VAR_COMPANY: return match_value(m, name, after, m->values->company);
    case VAR_PRODUCT: return match_value(m, name, after, m->values->product);
    case VAR_VERSION:
    case VAR_FILE_VERSION: return match_version(m, name, after, 4);
    case VAR_BUILD: return match_run(m, name, after, is_build_char, BUILD_TEXT_UNITS, BUILD_TEXT_UNITS);
    case VAR_PID: return match_run(m, name, after, is_digit, 1, PROCESS_ID_DIGITS_MAX);
    case VAR_RANDOM: return match_run(m, name, after, is_random_char, fixed_units_of(VAR_RANDOM), fixed_units_of(VAR_RANDOM));
    case VAR_TIME: return match_run(m, name, after, is_digit, 1, TIME_DIGITS_MAX);
    case VAR_TIME_US: return match_run(m, name, after, is_digit, fixed_units_of(VAR_TIME_US), fixed_units_of(VAR_TIME_US));
    default: return false;
    }
}

bool match_from(const Matcher* m, const wchar_t* name, size_t at)
{
    if (at == m->component_units) return name[0] == 0;
    const wchar_t unit = m->component[at];
    if (unit != L'{') return fold(name[0]) == fold(unit) && name[0] != 0 && match_from(m, name + 1, at + 1);
    size_t close = at + 1;
    while (close < m->component_units && m->component[close] != L'}') ++close;
    if (close == m->component_units || close - at - 1 > VARIABLE_NAME_CHARS) return false;
    return match_variable(m, name, close + 1, template_variable_named(m->component + at + 1, close - at - 1));
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

bool name_has_shape(const wchar_t* name, const wchar_t* component, size_t component_units,
                    const ShapeValues* values)
{
    const Matcher m = {component, component_units, values};
    return name[0] != 0 && match_from(&m, name, 0);
}

bool last_component_of(const wchar_t* cache_spec, size_t* start, size_t* units)
{
    size_t end = 0;
    while (cache_spec[end] != 0) ++end;
    while (end > 0 && is_separator(cache_spec[end - 1])) --end;
    size_t begin = end;
    while (begin > 0 && !is_separator(cache_spec[begin - 1])) --begin;
    if (begin == 0 || begin == end) return false;
    *start = begin;
    *units = end - begin;
    return true;
}
