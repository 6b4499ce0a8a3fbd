#include "tools/archive/names.h"

#include "format/name_rules.h"

#include "tools/support/text_case.h"

bool check_name_component(const std::u16string& c, std::string* reason) {
    if (c.find(u'\\') != std::u16string::npos) {
        *reason = "a backslash inside a file or directory name";
        return false;
    }
    return true;
}

bool check_root_name(const std::u16string& name, std::string* reason) {
    if (!names_launcher_file(name.data(), name.size())) return true;
    *reason = std::string("a top-level name beginning '") + RESERVED_ROOT_PREFIX +
              "' is reserved for the launcher's own files";
    return false;
}

// The shared rules (paths/name_rules.h) say what Windows would read as
// something other than a plain relative file; the length bound is the
// packer's own.
bool check_archive_name(const std::u16string& name, std::string* reason) {
    const NameFault fault = archive_name_fault(name.data(), name.size());
    const bool whole_name_fault = fault == NAME_EMPTY || fault == NAME_ROOTED || fault == NAME_DRIVE;
    if (!whole_name_fault && name.size() > NAME_UNITS_LIMIT) {
        *reason = "name longer than " + std::to_string(NAME_UNITS_LIMIT) +
                  " UTF-16 units, too long for the launcher's path bound";
        return false;
    }
    if (fault == NAME_FITS) return true;
    *reason = name_fault_text(fault);
    return false;
}

// Windows compares names by upper-casing each unit.
std::u16string name_case_key(const std::u16string& name) {
    std::u16string key = name;
    for (char16_t& u : key) u = upper_case_unit(u);
    return key;
}
