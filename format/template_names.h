// The variables of a path template, by name. The launcher expands them and
// the packer checks a cache spec against the same table, so a name is known
// to both or to neither. Names compare without regard to ASCII case. Pure.
#pragma once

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

struct TemplateVariableName {
    const char* name;
    TemplateVariable variable;
};

inline constexpr TemplateVariableName TEMPLATE_VARIABLES[] = {
    {"TEMP", VAR_TEMP},
    {"PROGRAM", VAR_PROGRAM},
    {"PROGRAM_BASE", VAR_PROGRAM_BASE},
    {"PROGRAM_DIR", VAR_PROGRAM_DIR},
    {"PID", VAR_PID},
    {"HOME", VAR_HOME},
    {"CACHE_DIR", VAR_CACHE_DIR},
    {"COMPANY", VAR_COMPANY},
    {"PRODUCT", VAR_PRODUCT},
    {"VERSION", VAR_VERSION},
    {"FILE_VERSION", VAR_FILE_VERSION},
    {"PRODUCT_VERSION", VAR_PRODUCT_VERSION},
    {"BUILD", VAR_BUILD},
    {"RANDOM", VAR_RANDOM},
    {"TIME_US", VAR_TIME_US},
    {"TIME", VAR_TIME},
};
