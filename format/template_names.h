// The variables of a path template, by name. The launcher expands them and
// the packer checks a cache spec against the same table, so a name is known
// to both or to neither. Names compare without regard to ASCII case. Pure.
#pragma once

#include <stddef.h>

enum TemplateVariable {
    VAR_UNKNOWN,
    VAR_TEMP,
    VAR_PROGRAM,
    VAR_PROGRAM_BASE,
    VAR_PROGRAM_DIR,
    VAR_PID,
    VAR_HOME,
    VAR_CACHE_DIR,
    VAR_COMPANY,
    VAR_PRODUCT,
    VAR_VERSION,
    VAR_FILE_VERSION,
    VAR_PRODUCT_VERSION,
    VAR_BUILD,
    VAR_RANDOM,
    VAR_TIME_US,
    VAR_TIME,
};

// What a variable's value is: a full path of the user's machine (every
// cache spec starts with one), unique to each run (a per-run folder holds
// one), and how many units it has when that does not depend on the machine
// or the build (0 otherwise).
struct TemplateVariableName {
    const char* name;
    TemplateVariable variable;
    bool full_path;
    bool unique_per_run;
    unsigned fixed_units;
};

// {BUILD}: this many characters of a-z and 2-7.
inline constexpr unsigned BUILD_TEXT_UNITS = 12;

inline constexpr TemplateVariableName TEMPLATE_VARIABLES[] = {
    {"TEMP", VAR_TEMP, true, false, 0},
    {"PROGRAM", VAR_PROGRAM, true, false, 0},
    {"PROGRAM_BASE", VAR_PROGRAM_BASE, true, false, 0},
    {"PROGRAM_DIR", VAR_PROGRAM_DIR, true, false, 0},
    {"PID", VAR_PID, false, true, 0},
    {"HOME", VAR_HOME, true, false, 0},
    {"CACHE_DIR", VAR_CACHE_DIR, true, false, 0},
    {"COMPANY", VAR_COMPANY, false, false, 0},
    {"PRODUCT", VAR_PRODUCT, false, false, 0},
    {"VERSION", VAR_VERSION, false, false, 0},
    {"FILE_VERSION", VAR_FILE_VERSION, false, false, 0},
    {"PRODUCT_VERSION", VAR_PRODUCT_VERSION, false, false, 0},
    {"BUILD", VAR_BUILD, false, false, BUILD_TEXT_UNITS},
    {"RANDOM", VAR_RANDOM, false, true, 11},
    {"TIME_US", VAR_TIME_US, false, true, 6},
    {"TIME", VAR_TIME, false, true, 0},
};

// The table's row for a name of `units` units (any 8- or 16-bit unit type),
// compared without regard to ASCII case and nothing else; null when none.
template <typename Unit>
inline const TemplateVariableName* template_variable_row(const Unit* name, size_t units)
{
    for (const TemplateVariableName& v : TEMPLATE_VARIABLES) {
        size_t i = 0;
        for (; i < units && v.name[i] != 0; ++i) {
            unsigned u = static_cast<unsigned>(name[i]) & 0xFFFF;
            if (u >= 'a' && u <= 'z') u = u - 'a' + 'A';
            if (u != static_cast<unsigned char>(v.name[i])) break;
        }
        if (i == units && v.name[i] == 0) return &v;
    }
    return nullptr;
}

template <typename Unit>
inline TemplateVariable template_variable_named(const Unit* name, size_t units)
{
    const TemplateVariableName* row = template_variable_row(name, units);
    return row != nullptr ? row->variable : VAR_UNKNOWN;
}

inline const TemplateVariableName* template_variable_row(TemplateVariable variable)
{
    for (const TemplateVariableName& v : TEMPLATE_VARIABLES)
        if (v.variable == variable) return &v;
    return nullptr;
}
