#include "tools/archive/collect.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>

#include "payload/archive.h"
#include "tools/archive/names.h"
#include "tools/support/utf.h"

bool main_name_from_argument(const std::string& rel, std::u16string* name, std::string* error) {
    if (!utf16_from_utf8(rel, name)) {
        *error = "--main " + rel + ": not valid UTF-8";
        return false;
    }
    std::replace(name->begin(), name->end(), u'/', u'\\');
    std::string reason;
    if (!check_archive_name(*name, &reason)) {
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
};

static bool fail_at(WalkState* w, const std::string& path, const std::string& reason) {
    *w->error = path + ": " + reason;
    return false;
}

struct Subdir {
    std::string leaf, path;
    std::u16string prefix;
};

// One entry of a directory: a file is added, a directory remembered for
// later; false with the error for anything else.
static bool visit_entry(WalkState* w, int dir_fd, const std::string& n, const std::string& dir,
                        const std::u16string& prefix, std::vector<Subdir>* subdirs) {
    std::string path = dir + "/" + n;
    std::u16string unit_name;
    std::string reason;
    if (!utf16_from_utf8(n, &unit_name)) return fail_at(w, path, "file name is not valid UTF-8");
    if (!check_name_component(unit_name, &reason)) return fail_at(w, path, reason);
    std::u16string name = prefix + unit_name;
    struct stat st;
    if (fstatat(dir_fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_at(w, path, strerror(errno));
    if (S_ISLNK(st.st_mode)) return fail_at(w, path, "symbolic links cannot be packed");
    if (S_ISDIR(st.st_mode)) {
        subdirs->push_back({n, path, name + u"\\"});
        return true;
    }
    if (!S_ISREG(st.st_mode)) return fail_at(w, path, "not a regular file");
    if (!check_archive_name(name, &reason)) return fail_at(w, path, reason);
    AppFile f{path, name, (uint64_t)st.st_size, st.st_mtim, st.st_dev, st.st_ino};
    if (name == *w->main_name) {
        w->files->insert(w->files->begin(), f);
        w->main_found = true;
    } else {
        w->files->push_back(f);
    }
    return true;
}

// Each directory is opened relative to its parent and its entries are looked
// at relative to it, so deep trees cost no long path lookups and no path
// grows past the host's limit. That keeps one descriptor open per level.
static bool walk_directory(WalkState* w, int parent, const char* leaf, const std::string& dir,
                           const std::u16string& prefix) {
    // Links inside the folder were refused before this; the folder itself
    // may be reached through one.
    int nofollow = parent == AT_FDCWD ? 0 : O_NOFOLLOW;
    int fd = openat(parent, leaf, O_RDONLY | O_DIRECTORY | nofollow | O_CLOEXEC);
    DIR* d = fd < 0 ? nullptr : fdopendir(fd);
    if (!d) {
        int e = errno;
        if (fd >= 0) close(fd);
        return fail_at(w, dir, std::string("cannot read directory: ") + strerror(e));
    }
    std::vector<std::string> names;
    errno = 0;
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        errno = 0;
    }
    bool ok = errno == 0;
    if (!ok) fail_at(w, dir, std::string("cannot read directory: ") + strerror(errno));
    std::sort(names.begin(), names.end());
    std::vector<Subdir> subdirs;
    for (size_t i = 0; ok && i < names.size(); i++)
        ok = visit_entry(w, dirfd(d), names[i], dir, prefix, &subdirs);
    for (size_t i = 0; ok && i < subdirs.size(); i++)
        ok = walk_directory(w, dirfd(d), subdirs[i].leaf.c_str(), subdirs[i].path, subdirs[i].prefix);
    closedir(d);
    return ok;
}

// A name within the length limit can be about 1,800 directories deep.
static void allow_deep_walks() {
    struct rlimit r;
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < 4096 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max < 4096 ? r.rlim_max : 4096;
        setrlimit(RLIMIT_NOFILE, &r);
    }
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

bool collect_app_files(const std::string& app_dir_given, const std::u16string& main_name,
                       std::vector<AppFile>* files, std::string* error) {
    files->clear();
    std::string app_dir = app_dir_given;
    while (app_dir.size() > 1 && app_dir.back() == '/') app_dir.pop_back();
    struct stat st;
    if (stat(app_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = app_dir + ": application folder not found";
        return false;
    }
    allow_deep_walks();
    WalkState w{files, error, &main_name, false};
    if (!walk_directory(&w, AT_FDCWD, app_dir.c_str(), app_dir, u"")) return false;
    if (!w.main_found) {
        *error = app_dir + "/" + utf8_from_utf16(main_name) + ": main executable not found";
        std::replace(error->begin() + (long)app_dir.size(), error->end(), '\\', '/');
        return false;
    }
    if (!check_case_clashes(*files, error)) return false;
    uint64_t table = file_table_bytes(*files);
    if (table > ARCHIVE_TABLE_LIMIT) {
        *error = app_dir + ": file table of " + std::to_string(table) +
                 " bytes exceeds the limit of " + std::to_string(ARCHIVE_TABLE_LIMIT) + " bytes";
        return false;
    }
    return true;
}

uint64_t file_table_bytes(const std::vector<AppFile>& files) {
    uint64_t total = 0;
    for (const AppFile& f : files) total += ENTRY_FIXED_BYTES + 2 * (uint64_t)f.name.size() + 2;
    return total;
}
