#include "tools/cli/build_inputs.h"

#include <stdint.h>
#include <string.h>
#include <strings.h>

#include "paths/template_names.h"
#include "tools/support/version.h"

bool check_version_text(const std::string& s, std::string* reason) {
    uint32_t ms, ls;
    if (parse_four_part_version(s, &ms, &ls)) return true;
    *reason = "'" + s + "' is not a version of four numbers from 0 to 65535 (like 1.2.3.4)";
    return false;
}

static bool is_template_variable(const std::string& name) {
    for (const TemplateVariableName& v : TEMPLATE_VARIABLES)
        if (strcasecmp(v.name, name.c_str()) == 0 && name.size() == strlen(v.name)) return true;
    return false;
}

bool check_cache_spec(const std::string& s, std::string* reason) {
    if (s.empty()) {
        *reason = "the cache specification is empty";
        return false;
    }
    size_t open = std::string::npos;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '{') {
            if (open != std::string::npos) {
                *reason = "cache specification '" + s + "': '{' inside a variable (unbalanced brace)";
                return false;
            }
            open = i;
        } else if (s[i] == '}') {
            if (open == std::string::npos) {
                *reason = "cache specification '" + s + "': '}' without '{' (unbalanced brace)";
                return false;
            }
            std::string name = s.substr(open + 1, i - open - 1);
            if (!is_template_variable(name)) {
                *reason = "cache specification '" + s + "': unknown variable {" + name + "}";
                return false;
            }
            open = std::string::npos;
        }
    }
    if (open != std::string::npos) {
        *reason = "cache specification '" + s + "': '{' without '}' (unbalanced brace)";
        return false;
    }
    return true;
}
