// Path templates: literal text and {NAME} variables. The grammar and the
// value forms live here; every system lookup is in template_sources.cpp or
// shell_folder.cpp.
#include "paths/template.h"

#include "identity/identity.h"
#include "report/fail.h"
#include "paths/append.h"
#include "paths/env.h"
#include "paths/random_text.h"
#include "format/process_id_text.h"
#include "format/template_names.h"
#include "paths/template_sources.h"
#include "runtime/rt.h"

namespace {

constexpr size_t NAME_CHARS = 1024;
constexpr size_t TIME_TEXT_CHARS = 1024;
constexpr int CSIDL_PROFILE_FOLDER = 0x28;
constexpr int CSIDL_LOCAL_APPDATA_FOLDER = 0x1C;

using Variable = TemplateVariable;

wchar_t ascii_upper(wchar_t unit)
{
    return unit >= L'a' && unit <= L'z' ? static_cast<wchar_t>(unit - L'a' + L'A') : unit;
}

Variable find_variable(const wchar_t* name)
{
    return template_variable_named(name, wide_length(name));
}

size_t remaining(const WideBuffer* o)
{
    return o->capacity - o->length;
}

// Over the whole output, not just the value last inserted.
void remove_trailing_backslashes(WideBuffer* o)
{
    size_t length = o->length;
    while (length > 0 && o->units[length - 1] == L'\\') --length;
    truncate_to(o, length);
}

// A temporary folder the system cannot give (TMP and TEMP over its limit,
// for one) is a failure like any other variable without a value: inserting
// nothing would leave the rest of the template relative to the current
// directory, where anyone may have made folders. One that does not fit the
// output is a capacity stop, as for every other value.
bool append_temp_path(WideBuffer* o)
{
    const uint32_t room = static_cast<uint32_t>(remaining(o));
    const uint32_t answer = template_temp_path(o->units + o->length, room);
    if (answer == 0) {
        o->units[o->length] = 0;
        return false;
    }
    if (answer >= room) fatal_stop();
    if (o->units[o->length + answer] != 0) {
        o->units[o->length] = 0;
        return false;
    }
    o->length += answer;
    return true;
}

bool append_program(WideBuffer* o)
{
    const uint32_t answer = template_program_path(o->units + o->length, remaining(o));
    if (answer == 0) {
        o->units[o->length] = 0;
        return false;
    }
    // An answer that fills the space is a path the system cut to fit: a
    // wrong path, not a shorter one.
    if (answer >= remaining(o)) {
        o->units[o->length] = 0;
        return false;
    }
    o->length += answer;
    o->units[o->length] = 0;
    return true;
}

// The nested "{PROGRAM}" expansion in the free part of the output; the
// start of the inserted path goes to *start.
bool append_nested_program(WideBuffer* o, size_t* start)
{
    *start = o->length;
    if (!expand_path_template(o->units + o->length, L"{PROGRAM}",
                              static_cast<uint32_t>(remaining(o))))
        return false;
    o->length += wide_length(o->units + o->length);
    return true;
}

bool ends_with_exe(const WideBuffer* o, size_t start)
{
    if (o->length - start < 4) return false;
    const wchar_t* tail = o->units + o->length - 4;
    return tail[0] == L'.' && ascii_upper(tail[1]) == L'E' && ascii_upper(tail[2]) == L'X' &&
           ascii_upper(tail[3]) == L'E';
}

void cut_at_last_backslash(WideBuffer* o, size_t start)
{
    for (size_t i = o->length; i > start; --i) {
        if (o->units[i - 1] == L'\\') {
            truncate_to(o, i - 1);
            return;
        }
    }
}

void append_pid(WideBuffer* o)
{
    const wchar_t* parent = env_get_copy("ORVANE_ONEFILE_PARENT");
    if (parent != nullptr) {
        for (const wchar_t* p = parent; *p != 0; ++p)
            if (!rt_iswdigit(*p)) fatal_stop();
        append_text(o, parent);
        return;
    }
    wchar_t text[PROCESS_ID_TEXT_CHARS];
    process_id_text(template_process_id(), text);
    append_text(o, text);
}

void compute_time_us(wchar_t* out)
{
    const int64_t t = template_system_time();
    char text[TIME_TEXT_CHARS];
    rt_format(text, sizeof text, "%06ld", static_cast<long>((t / 10) % 1000000));
    WideBuffer b = wide_buffer(out, TIME_TEXT_CHARS);
    append_ascii(&b, text);
}

void compute_time(wchar_t* out)
{
    const int64_t t = template_system_time();
    char text[TIME_TEXT_CHARS];
    rt_format(text, sizeof text, "%lld", static_cast<long long>(t));
    WideBuffer b = wide_buffer(out, TIME_TEXT_CHARS);
    append_ascii(&b, text);
}

// A value already in the memo variable is used as it stands; otherwise it is
// computed once and stored, so later expansions and the child see the same.
void append_memo(WideBuffer* o, Variable variable)
{
    const char* memo = variable == VAR_RANDOM    ? "ORVANE_ONEFILE_RANDOM"
                       : variable == VAR_TIME_US ? "ORVANE_ONEFILE_TIME_US"
                                                 : "ORVANE_ONEFILE_START";
    const wchar_t* stored = env_get_copy(memo);
    if (stored != nullptr) {
        append_text(o, stored);
        return;
    }
    wchar_t random[RANDOM_TEXT_UNITS + 1];
    wchar_t time[TIME_TEXT_CHARS];
    const wchar_t* value = time;
    if (variable == VAR_RANDOM) {
        random_text(template_random_seed(), random);
        value = random;
    } else if (variable == VAR_TIME_US) {
        compute_time_us(time);
    } else {
        compute_time(time);
    }
    env_set(memo, value);
    append_text(o, value);
}

// The values fixed when packing; null for a variable of the machine or the run.
const wchar_t* packed_value(Variable variable)
{
    switch (variable) {
    case VAR_COMPANY: return BUILD_COMPANY;
    case VAR_PRODUCT: return BUILD_PRODUCT;
    case VAR_VERSION: return BUILD_VERSION;
    case VAR_FILE_VERSION: return BUILD_FILE_VERSION;
    case VAR_PRODUCT_VERSION: return BUILD_PRODUCT_VERSION;
    case VAR_BUILD: return BUILD_DIGEST;
    default: return nullptr;
    }
}

bool append_variable(WideBuffer* o, const wchar_t* name)
{
    size_t start = 0;
    const Variable variable = find_variable(name);
    switch (variable) {
    case VAR_UNKNOWN:
        return false;
    case VAR_TEMP:
        if (!append_temp_path(o)) return false;
        remove_trailing_backslashes(o);
        return true;
    case VAR_PROGRAM:
        return append_program(o);
    case VAR_PROGRAM_BASE:
        if (!append_nested_program(o, &start)) return false;
        if (ends_with_exe(o, start)) truncate_to(o, o->length - 4);
        return true;
    case VAR_PROGRAM_DIR:
        if (!append_nested_program(o, &start)) return false;
        cut_at_last_backslash(o, start);
        return true;
    case VAR_PID:
        append_pid(o);
        return true;
    case VAR_HOME:
    case VAR_CACHE_DIR: {
        const int csidl = variable == VAR_HOME ? CSIDL_PROFILE_FOLDER
                                                          : CSIDL_LOCAL_APPDATA_FOLDER;
        if (!append_shell_folder(o->units, csidl, static_cast<uint32_t>(o->capacity)))
            return false;
        o->length += wide_length(o->units + o->length);
        remove_trailing_backslashes(o);
        return true;
    }
    case VAR_COMPANY:
    case VAR_PRODUCT:
    case VAR_VERSION:
    case VAR_FILE_VERSION:
    case VAR_PRODUCT_VERSION:
    case VAR_BUILD:
        append_text(o, packed_value(variable));
        return true;
    case VAR_RANDOM:
    case VAR_TIME_US:
    case VAR_TIME:
        append_memo(o, variable);
        return true;
    }
    return false;
}

}  // namespace

bool expand_path_template(wchar_t* out, const wchar_t* tmpl, uint32_t capacity)
{
    WideBuffer o = wide_buffer(out, capacity);
    wchar_t name_units[NAME_CHARS];
    WideBuffer name = wide_buffer(name_units, NAME_CHARS);
    bool inside = false;
    // A name too long for its buffer can name no variable.
    bool name_too_long = false;

    for (const wchar_t* p = tmpl; *p != 0; ++p) {
        const wchar_t unit = *p;
        if (unit == L'{') {
            name = wide_buffer(name_units, NAME_CHARS);
            name_too_long = false;
            inside = true;
        } else if (inside && unit == L'}') {
            inside = false;
            if (name_too_long || !append_variable(&o, name.units)) return false;
        } else if (inside) {
            if (!try_append_unit(&name, unit)) name_too_long = true;
        } else if (!try_append_unit(&o, unit)) {
            return false;
        }
    }
    return true;
}
