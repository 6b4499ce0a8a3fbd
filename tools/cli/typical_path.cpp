#include "tools/cli/typical_path.h"

#include <string.h>

#include "format/template_names.h"
#include "tools/archive/digest.h"
#include "tools/cli/build_inputs.h"
#include "tools/support/utf.h"

static size_t units_of(const std::string& utf8) {
    std::u16string wide;
    utf16_from_utf8(utf8, &wide);
    return wide.size();
}

static size_t value_units(TemplateVariable v, const TypicalValues& values) {
    const size_t home = strlen("C:\\Users\\") + TYPICAL_USER_NAME_UNITS;
    const size_t program = home + strlen("\\Downloads\\") + units_of(values.launcher_name);
    switch (v) {
    case VAR_HOME: return home;
    case VAR_CACHE_DIR: return home + strlen("\\AppData\\Local");
    case VAR_TEMP: return home + strlen("\\AppData\\Local\\Temp");
    case VAR_PROGRAM: return program;
    case VAR_PROGRAM_BASE: return program >= 4 ? program - 4 : program;
    case VAR_PROGRAM_DIR: return home + strlen("\\Downloads");
    case VAR_PID: return 10;
    case VAR_RANDOM:
    case VAR_TIME_US: return template_variable_row(v)->fixed_units;
    case VAR_TIME: return 19;
    case VAR_COMPANY: return units_of(values.company);
    case VAR_PRODUCT: return units_of(values.product);
    case VAR_VERSION: return units_of(values.version);
    case VAR_FILE_VERSION: return units_of(values.file_version);
    case VAR_PRODUCT_VERSION: return units_of(values.product_version);
    case VAR_BUILD: return ARCHIVE_DIGEST_CHARS;
    case VAR_UNKNOWN: break;
    }
    return 0;
}

size_t typical_main_path_units(const std::string& cache_spec, const TypicalValues& values,
                               const std::u16string& main_name) {
    // The specification has passed check_cache_spec: braces pair up.
    size_t total = 0;
    std::string literal;
    for (size_t i = 0; i < cache_spec.size(); i++) {
        if (cache_spec[i] != '{') {
            literal.push_back(cache_spec[i]);
            continue;
        }
        const size_t close = cache_spec.find('}', i);
        total += value_units(template_variable_named(cache_spec.substr(i + 1, close - i - 1)), values);
        i = close;
    }
    return total + units_of(literal) + 1 + main_name.size();
}
