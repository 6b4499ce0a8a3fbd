/*
 * Expands a cache specification with the values of an imagined Windows user, without asking the
 * machine it runs on. Both public functions go through typical_expansion, which calls value_text
 * for each variable. They differ in the user name and in `longest`, which turns run-dependent
 * values into filler for measuring or leaves them in braces for display.
 */
#include "tools/cli/typical_path.h"

#include <string.h>

#include "format/process_id_text.h"
#include "format/template_names.h"
#include "tools/archive/digest.h"
#include "tools/cli/build_inputs.h"
#include "tools/support/utf.h"

static size_t units_of(const std::string& utf8) {
    std::u16string wide;
    utf16_from_utf8(utf8, &wide);
    return wide.size();
}

// What a variable gives on the typical machine; a value that varies from
// run to run ({PID}, {RANDOM}, {TIME}, {TIME_US}, and {BUILD} unless known)
// as the variable itself, or with `longest` as that many units of its
// longest value.
static std::string value_text(TemplateVariable v, const TypicalValues& values, const std::string& user,
                              bool longest) {
    const std::string home = "C:\\Users\\" + user;
    const std::string program = home + "\\Downloads\\" + values.launcher_name;
    const TemplateVariableName* row = template_variable_row(v);
    auto varying = [&](size_t units) { return longest ? std::string(units, 'x') : "{" + std::string(row->name) + "}"; };
    switch (v) {
    case VAR_HOME: return home;
    case VAR_CACHE_DIR: return home + "\\AppData\\Local";
    case VAR_TEMP: return home + "\\AppData\\Local\\Temp";
    case VAR_PROGRAM: return program;
    case VAR_PROGRAM_BASE: return program.size() >= 4 ? program.substr(0, program.size() - 4) : program;
    case VAR_PROGRAM_DIR: return home + "\\Downloads";
    case VAR_PID: return varying(PROCESS_ID_DIGITS_MAX);
    case VAR_RANDOM:
    case VAR_TIME_US: return varying(row->fixed_units);
    case VAR_TIME: return varying(19);
    case VAR_COMPANY: return values.company;
    case VAR_PRODUCT: return values.product;
    case VAR_VERSION: return values.version;
    case VAR_FILE_VERSION: return values.file_version;
    case VAR_PRODUCT_VERSION: return values.product_version;
    // A known build text is used in both modes; an empty one means unknown.
    case VAR_BUILD: return values.build.empty() ? varying(ARCHIVE_DIGEST_CHARS) : values.build;
    case VAR_UNKNOWN: break;
    }
    return "";
}

static std::string typical_expansion(const std::string& cache_spec, const TypicalValues& values,
                                     const std::string& user, bool longest) {
    // The specification has passed check_cache_spec: braces pair up.
    std::string text;
    // For `{HOME}/x`, close is 5, the name is the 4 characters from 1, and i moves to 5 so that
    // the loop goes on at the slash, which becomes a backslash. Slashes inside a variable's value
    // are left as they are.
    for (size_t i = 0; i < cache_spec.size(); i++) {
        if (cache_spec[i] != '{') {
            text.push_back(cache_spec[i] == '/' ? '\\' : cache_spec[i]);
            continue;
        }
        const size_t close = cache_spec.find('}', i);
        text += value_text(template_variable_named(cache_spec.substr(i + 1, close - i - 1)), values, user, longest);
        i = close;
    }
    return text;
}

size_t typical_main_path_units(const std::string& cache_spec, const TypicalValues& values,
                               const std::u16string& main_name) {
    const std::string user(TYPICAL_USER_NAME_UNITS, 'u');
    // `{HOME}\A` with main name `b.exe` gives 9 + 20 units for the home folder, 2 for `\A`, 1 for
    // the joining backslash and 5 for the name: 37.
    return units_of(typical_expansion(cache_spec, values, user, true)) + 1 + main_name.size();
}

std::string typical_cache_folder(const std::string& cache_spec, const TypicalValues& values) {
    return typical_expansion(cache_spec, values, "<user>", false);
}
