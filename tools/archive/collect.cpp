#include "tools/archive/collect.h"

#include <algorithm>
#include <unordered_map>

#include "format/archive.h"
#include "tools/archive/names.h"
#include "tools/archive/short_names.h"
#include "tools/support/utf.h"

bool main_name_from_argument(const std::string& rel, std::u16string* name, std::string* error) {
    if (!utf16_from_utf8(rel, name)) {
        *error = "--main " + rel + ": not valid UTF-8";
        return false;
    }
    std::replace(name->begin(), name->end(), u'/', u'\\');
    std::string reason;
    if (!check_archive_name(*name, &reason) || !check_root_name(*name, &reason)) {
        *error = "--main " + rel + ": " + reason;
        return false;
    }
    return true;
}

struct WalkState {
    std::vector<AppFile>* files;
    std::string* error;
    const std::u16string* main_name;
    bool main_found;
    CollectNotes* notes;
};

// A read that failed: the folder may be fine another time.
static bool fail_at(WalkState* w, const std::string& path, const std::string& reason) {
    *w->error = path + ": " + reason;
    return false;
}

// What the folder holds cannot be packed: the user has to change it.
static bool refuse_at(WalkState* w, const std::string& path, const std::string& reason) {
    w->notes->refused = true;
    return fail_at(w, path, reason);
}

struct Subdir {
    std::string leaf, path;
    std::u16string prefix;
};

// One entry of a directory: a file is added, a directory remembered for
// later; false with the error for anything else.
static bool visit_entry(WalkState* w, Directory* dir, const std::string& n, const std::string& dir_path,
                        const std::u16string& prefix, std::vector<Subdir>* subdirs) {
    std::string path = dir_path + PATH_SEPARATOR + n;
    std::u16string unit_name;
    std::string reason;
    if (!utf16_from_utf8(n, &unit_name)) return refuse_at(w, path, NAME_NOT_UNICODE);
    if (!check_name_component(unit_name, &reason)) return refuse_at(w, path, reason);
    if (prefix.empty() && !check_root_name(unit_name, &reason)) return refuse_at(w, path, reason);
    std::u16string name = prefix + unit_name;
    FileFacts facts;
    if (!directory_entry_facts(dir, n, &facts, &reason)) return fail_at(w, path, reason);
    if (facts.kind == FILE_KIND_LINK) return refuse_at(w, path, "symbolic links cannot be packed");
    if (facts.kind == FILE_KIND_DIRECTORY) {
        subdirs->push_back({n, path, name + u"\\"});
        return true;
    }
    if (facts.kind != FILE_KIND_REGULAR) return refuse_at(w, path, "not a regular file");
    if (!check_archive_name(name, &reason)) return refuse_at(w, path, reason);
    AppFile f{path, name, facts.size, facts};
    if (name == *w->main_name) {
        w->files->insert(w->files->begin(), f);
        w->main_found = true;
    } else {
        w->files->push_back(f);
    }
    return true;
}

// Each directory is opened through its parent and its entries are looked at
// through it, so deep trees cost no long path lookups and no path grows past
// the host's limit.
static bool walk_directory(WalkState* w, Directory* parent, const std::string& leaf,
                           const std::string& dir_path, const std::u16string& prefix) {
    std::string reason;
    Directory* d = open_directory(parent, leaf, dir_path, &reason);
    if (!d) return fail_at(w, dir_path, "cannot read directory: " + reason);
    std::vector<std::string> names;
    bool ok = list_directory(d, &names, &reason);
    if (!ok) fail_at(w, dir_path, "cannot read directory: " + reason);
    std::sort(names.begin(), names.end());
    std::vector<Subdir> subdirs;
    const size_t files_before = w->files->size(), empty_before = w->notes->empty_folders.size();
    for (size_t i = 0; ok && i < names.size(); i++) ok = visit_entry(w, d, names[i], dir_path, prefix, &subdirs);
    for (size_t i = 0; ok && i < subdirs.size(); i++)
        ok = walk_directory(w, d, subdirs[i].leaf, subdirs[i].path, subdirs[i].prefix);
    close_directory(d);
    // A folder without a file below it is named once, not each empty folder
    // inside it; the application folder itself is never one.
    if (ok && !prefix.empty() && w->files->size() == files_before) {
        w->notes->empty_folders.resize(empty_before);
        w->notes->empty_folders.push_back(dir_path);
    }
    return ok;
}

// Windows would merge names that differ only in case, and a file cannot
// share its name with a directory on the way to another file. Files come
// grouped by directory, so each directory's prefixes are listed once.
static bool check_case_clashes(const std::vector<AppFile>& files, std::string* error) {
    std::unordered_map<std::u16string, size_t> file_keys;
    std::unordered_map<std::u16string, size_t> dir_keys;   // to a file below it
    std::u16string last_dir;
    for (size_t i = 0; i < files.size(); i++) {
        std::u16string key = name_case_key(files[i].name);
        auto r = file_keys.emplace(key, i);
        if (!r.second) {
            *error = files[i].disk_path + ": name differs only in case from " +
                     files[r.first->second].disk_path;
            return false;
        }
        size_t slash = key.rfind(u'\\');
        if (slash == std::u16string::npos || key.compare(0, slash, last_dir) == 0) continue;
        last_dir = key.substr(0, slash);
        for (size_t at = key.find(u'\\'); at != std::u16string::npos; at = key.find(u'\\', at + 1))
            dir_keys.emplace(key.substr(0, at), i);
    }
    for (const auto& d : dir_keys) {
        auto hit = file_keys.find(d.first);
        if (hit != file_keys.end()) {
            *error = files[d.second].disk_path + ": a directory on its path has the name of the file " +
                     files[hit->second].disk_path + " on Windows";
            return false;
        }
    }
    return true;
}

// The file or folder that the first `units` units of an archive name name,
// as the user sees it under the application folder.
static std::string shown_path(const std::string& app_dir, const std::u16string& name, size_t units) {
    std::string rel = utf8_from_utf16(name.substr(0, units));
    std::replace(rel.begin(), rel.end(), '\\', PATH_SEPARATOR);
    return app_dir + PATH_SEPARATOR + rel;
}

static bool check_short_name_clashes(const std::string& app_dir, const std::vector<AppFile>& files,
                                     std::string* error) {
    std::vector<std::u16string> names;
    names.reserve(files.size());
    for (const AppFile& f : files) names.push_back(f.name);
    ShortNameClash c;
    if (!find_short_name_clash(names, &c)) return true;
    *error = shown_path(app_dir, names[c.alias_name], c.alias_units) + ": name can be the short (8.3) name of " +
             shown_path(app_dir, names[c.long_name], c.long_units) + " on Windows";
    return false;
}

// The extension of an archive name's last component, ASCII letters folded
// to lower case; empty when it has none.
static std::u16string extension_key(const std::u16string& name) {
    size_t start = name.rfind(u'\\');
    start = start == std::u16string::npos ? 0 : start + 1;
    size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos || dot < start) return u"";
    std::u16string key = name.substr(dot + 1);
    for (char16_t& c : key)
        if (c >= u'A' && c <= u'Z') c = (char16_t)(c + (u'a' - u'A'));
    return key;
}

// After the main executable, files of one kind side by side: zstd finds more
// of what they share within its window (a smaller stream than the order of
// the walk). By extension, then by name, in code units: the same order on
// every host.
static void order_for_compression(std::vector<AppFile>* files) {
    std::vector<std::pair<std::u16string, size_t>> keys;
    keys.reserve(files->size());
    for (size_t i = 1; i < files->size(); i++) keys.push_back({extension_key((*files)[i].name), i});
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return (*files)[a.second].name < (*files)[b.second].name;
    });
    std::vector<AppFile> ordered;
    ordered.reserve(files->size());
    if (!files->empty()) ordered.push_back((*files)[0]);
    for (const auto& k : keys) ordered.push_back((*files)[k.second]);
    files->swap(ordered);
}

bool collect_app_files(const std::string& app_dir_given, const std::u16string& main_name,
                       std::vector<AppFile>* files, std::string* error, CollectNotes* notes) {
    CollectNotes ignored;
    if (notes == nullptr) notes = &ignored;
    *notes = CollectNotes();
    files->clear();
    std::string app_dir = without_trailing_separators(app_dir_given);
    FileFacts top;
    std::string reason;
    if (!path_facts(app_dir, &top, &reason) || top.kind != FILE_KIND_DIRECTORY) {
        *error = app_dir + ": application folder not found";
        return false;
    }
    WalkState w{files, error, &main_name, false, notes};
    if (!walk_directory(&w, nullptr, app_dir, app_dir, u"")) return false;
    notes->refused = true;   // whatever is wrong from here on is what the folder holds
    if (!w.main_found) {
        *error = app_dir + PATH_SEPARATOR + utf8_from_utf16(main_name) + ": main executable not found";
        std::replace(error->begin() + (long)app_dir.size(), error->end(), '\\', PATH_SEPARATOR);
        return false;
    }
    if (!check_case_clashes(*files, error) || !check_short_name_clashes(app_dir, *files, error)) return false;
    order_for_compression(files);
    uint64_t table = file_table_bytes(*files);
    if (table > ARCHIVE_TABLE_LIMIT) {
        *error = app_dir + ": file table of " + std::to_string(table) +
                 " bytes exceeds the limit of " + std::to_string(ARCHIVE_TABLE_LIMIT) + " bytes";
        return false;
    }
    notes->refused = false;
    return true;
}

uint64_t file_table_bytes(const std::vector<AppFile>& files) {
    uint64_t total = 0;
    for (const AppFile& f : files) total += ENTRY_FIXED_BYTES + 2 * (uint64_t)f.name.size() + 2;
    return total;
}
