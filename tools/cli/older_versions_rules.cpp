#include "tools/cli/older_versions_rules.h"

#include <vector>

#include "format/template_names.h"
#include "tools/archive/names.h"
#include "tools/cli/build_inputs.h"
#include "tools/support/utf.h"

namespace {

// Folders in which other programs keep folders of their own, under the
// folder variable they lie in. A cache folder's parent must be none of
// them: whatever the launcher's own checks, a folder of another program
// must never be a sibling it even looks at. {CACHE_DIR} is {HOME}'s
// AppData\Local, so a row of either root matches the same folder written
// under the other; below {TEMP} only {TEMP} itself is shared, and the depth
// rule already keeps the parent below it.
struct SharedFolder {
    TemplateVariable root;   // VAR_HOME, VAR_CACHE_DIR or VAR_TEMP
    const char* below;       // "" for the root itself
};

const SharedFolder SHARED_FOLDERS[] = {
    {VAR_HOME, "AppData"},
    {VAR_HOME, "AppData\\Local"},
    {VAR_HOME, "AppData\\LocalLow"},
    {VAR_HOME, "AppData\\Roaming"},
    {VAR_HOME, "AppData\\Local\\Temp"},
    {VAR_HOME, "AppData\\Local\\Programs"},
    {VAR_HOME, "AppData\\Local\\Packages"},
    {VAR_HOME, "AppData\\Local\\Microsoft"},
    {VAR_HOME, "AppData\\Roaming\\Microsoft"},
    {VAR_HOME, "Desktop"},
    {VAR_HOME, "Documents"},
    {VAR_HOME, "Downloads"},
    {VAR_HOME, "Music"},
    {VAR_HOME, "Pictures"},
    {VAR_HOME, "Videos"},
    {VAR_HOME, "Favorites"},
    {VAR_HOME, "Links"},
    {VAR_HOME, "Saved Games"},
    {VAR_HOME, "OneDrive"},
    {VAR_CACHE_DIR, "Temp"},
    {VAR_CACHE_DIR, "Programs"},
    {VAR_CACHE_DIR, "Packages"},
    {VAR_CACHE_DIR, "Microsoft"},
    {VAR_CACHE_DIR, "Microsoft\\Windows"},
    {VAR_CACHE_DIR, "Microsoft\\WindowsApps"},
    {VAR_TEMP, ""},
};

// The variables the launcher can match in a sibling's name: the build's
// names by value, a version (four numbers) and a digest (12 characters of
// a-z and 2-7) by shape. Any other would let a name of any shape through.
const TemplateVariable MATCHABLE_IN_LAST[] = {VAR_COMPANY, VAR_PRODUCT, VAR_VERSION, VAR_FILE_VERSION,
                                              VAR_BUILD};

struct Piece {
    bool is_variable;
    TemplateVariable variable;   // for a variable; VAR_UNKNOWN for a name the launcher lacks
    std::string text;            // for literal text
};

// A component as literal text and variables, in order; an unclosed brace is
// text (a checked cache spec has none).
std::vector<Piece> pieces_of(const std::string& component) {
    std::vector<Piece> pieces;
    size_t at = 0;
    while (at < component.size()) {
        const size_t open = component.find('{', at);
        const size_t close = open == std::string::npos ? std::string::npos : component.find('}', open);
        if (close == std::string::npos) {
            pieces.push_back({false, VAR_UNKNOWN, component.substr(at)});
            break;
        }
        if (open > at) pieces.push_back({false, VAR_UNKNOWN, component.substr(at, open - at)});
        pieces.push_back({true, template_variable_named(component.substr(open + 1, close - open - 1)), ""});
        at = close + 1;
    }
    return pieces;
}

bool matchable_in_last(const Piece& p) {
    if (!p.is_variable) return true;
    for (TemplateVariable v : MATCHABLE_IN_LAST)
        if (p.variable == v) return true;
    return false;
}

// Windows drops the trailing dots and blanks of a folder's name.
std::string as_folder_name(const std::string& name) {
    const size_t end = name.find_last_not_of(". ");
    return end == std::string::npos ? "" : name.substr(0, end + 1);
}

// The folder a component names with this build's company and product, as
// Windows makes the name; false when it holds another variable. No other
// value can give a shared folder's name: versions, process ids and times
// hold digits, a digest has 12 characters, a path variable separators.
bool folder_of_component(const std::string& component, const BuildFolderNames& names, std::string* folder) {
    std::string text;
    for (const Piece& p : pieces_of(component)) {
        if (!p.is_variable) text += p.text;
        else if (p.variable == VAR_COMPANY) text += names.company;
        else if (p.variable == VAR_PRODUCT) text += names.product;
        else return false;
    }
    *folder = as_folder_name(text);
    return true;
}

// \\server\share is two components of the split; a drive or a folder
// variable is one.
size_t root_components(const std::string& cache_spec) {
    const bool unc = cache_spec.size() >= 2 && (cache_spec[0] == '\\' || cache_spec[0] == '/') &&
                     (cache_spec[1] == '\\' || cache_spec[1] == '/');
    return unc ? 2 : 1;
}

// The folder variable that the first component is, alone; VAR_UNKNOWN for a
// drive, a share or a component with more in it.
TemplateVariable root_variable(const std::string& first) {
    const std::vector<Piece> pieces = pieces_of(as_folder_name(first));
    return pieces.size() == 1 && pieces[0].is_variable ? pieces[0].variable : VAR_UNKNOWN;
}

std::string root_text(TemplateVariable root) {
    return root == VAR_HOME ? "{HOME}" : root == VAR_CACHE_DIR ? "{CACHE_DIR}" : "{TEMP}";
}

// The key under which a folder below a root compares: {CACHE_DIR} written as
// {HOME}\AppData\Local, every unit in the file system's upper case.
std::u16string shared_key(TemplateVariable root, const std::string& below) {
    std::string path = root == VAR_TEMP ? "{TEMP}" : "{HOME}";
    if (root == VAR_CACHE_DIR) path += "\\AppData\\Local";
    if (!below.empty()) path += "\\" + below;
    std::u16string units;
    utf16_from_utf8(path, &units);
    return name_case_key(units);
}

// The shared folder that the parent (components after the root up to the
// one before the last) is, as "{HOME}\AppData\Local"; empty when it is none.
std::string shared_parent(const std::vector<std::string>& parts, size_t root_count,
                          const BuildFolderNames& names) {
    const TemplateVariable root = root_count == 1 ? root_variable(parts[0]) : VAR_UNKNOWN;
    if (root != VAR_HOME && root != VAR_CACHE_DIR && root != VAR_TEMP) return "";
    std::string below;
    for (size_t i = root_count; i + 1 < parts.size(); i++) {
        std::string folder;
        if (!folder_of_component(parts[i], names, &folder)) return "";
        below += (below.empty() ? "" : "\\") + folder;
    }
    const std::u16string key = shared_key(root, below);
    for (const SharedFolder& s : SHARED_FOLDERS)
        if (shared_key(s.root, s.below) == key) return root_text(root) + (below.empty() ? "" : "\\" + below);
    return "";
}

}  // namespace

bool check_remove_older_versions(const std::string& cache_spec, const BuildFolderNames& names,
                                 std::string* reason) {
    const std::vector<std::string> parts = cache_spec_components(cache_spec);
    const std::string what = "--remove-older-versions needs a cache specification ";
    const std::string given = " (given '" + cache_spec + "')";
    const char* like = ", like {CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}";
    if (has_dots_component(parts)) {
        *reason = what + "without '.' or '..' components" + given;
        return false;
    }
    if (parts.empty() || (!holds_variable(parts.back(), "VERSION") && !holds_variable(parts.back(), "BUILD"))) {
        *reason = what + "whose last component holds {VERSION} or {BUILD}" + given;
        return false;
    }
    for (const Piece& p : pieces_of(parts.back())) {
        if (matchable_in_last(p)) continue;
        *reason = what + "whose last component holds no variables but {COMPANY}, {PRODUCT}, {VERSION}, "
                         "{FILE_VERSION} and {BUILD}" + given;
        return false;
    }
    bool product_above = false;
    for (size_t i = 0; i + 1 < parts.size(); i++)
        if (holds_variable(parts[i], "PRODUCT")) product_above = true;
    if (!product_above) {
        *reason = what + "whose parent folder holds {PRODUCT}, so that no other product's folders lie beside "
                         "the cache folder" + like + given;
        return false;
    }
    const size_t root_count = root_components(cache_spec);
    if (parts.size() < root_count + 3) {
        *reason = what + "whose parent folder lies at least two folders below its root (a folder variable, "
                         "a drive or \\\\server\\share)" + like + given;
        return false;
    }
    const std::string shared = shared_parent(parts, root_count, names);
    if (!shared.empty()) {
        *reason = what + "whose parent folder is not one that other programs share, as " + shared + " is" + given;
        return false;
    }
    return true;
}
