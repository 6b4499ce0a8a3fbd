#include "tools/support/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

const char PATH_SEPARATOR = '/';
const char NAME_NOT_UNICODE[] = "file name is not valid UTF-8";

static FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FILE_KIND_REGULAR;
    if (S_ISDIR(mode)) return FILE_KIND_DIRECTORY;
    if (S_ISLNK(mode)) return FILE_KIND_LINK;
    return FILE_KIND_OTHER;
}

static void facts_from_stat(const struct stat& st, FileFacts* facts) {
    facts->kind = kind_of(st.st_mode);
    facts->size = (uint64_t)st.st_size;
    facts->time_seconds = (int64_t)st.st_mtim.tv_sec;
    facts->time_fraction = (int64_t)st.st_mtim.tv_nsec;
    facts->device = (uint64_t)st.st_dev;
    facts->id = (uint64_t)st.st_ino;
    facts->change_seconds = (int64_t)st.st_ctim.tv_sec;
    facts->change_fraction = (int64_t)st.st_ctim.tv_nsec;
}

bool path_facts(const std::string& path, FileFacts* facts, std::string* reason) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *reason = strerror(errno);
        return false;
    }
    facts_from_stat(st, facts);
    return true;
}

struct Directory {
    DIR* dir;
};

// A name within the length limit can be about 1,800 directories deep, and a
// walk keeps one descriptor open per level.
static void allow_deep_walks() {
    struct rlimit r;
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < 4096 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max < 4096 ? r.rlim_max : 4096;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}

Directory* open_directory(Directory* parent, const std::string& name, const std::string&,
                          std::string* reason) {
    // Links inside the folder were refused before this; the folder itself
    // may be reached through one.
    if (!parent) allow_deep_walks();
    int at = parent ? dirfd(parent->dir) : AT_FDCWD;
    int nofollow = parent ? O_NOFOLLOW : 0;
    int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | nofollow | O_CLOEXEC);
    DIR* d = fd < 0 ? nullptr : fdopendir(fd);
    if (!d) {
        int e = errno;
        if (fd >= 0) close(fd);
        *reason = strerror(e);
        return nullptr;
    }
    return new Directory{d};
}

bool list_directory(Directory* dir, std::vector<std::string>* names, std::string* reason) {
    names->clear();
    errno = 0;
    while (struct dirent* e = readdir(dir->dir)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names->push_back(e->d_name);
        errno = 0;
    }
    if (errno == 0) return true;
    *reason = strerror(errno);
    return false;
}

bool directory_entry_facts(Directory* dir, const std::string& name, FileFacts* facts,
                           std::string* reason) {
    struct stat st;
    if (fstatat(dirfd(dir->dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        *reason = strerror(errno);
        return false;
    }
    facts_from_stat(st, facts);
    return true;
}

void close_directory(Directory* dir) {
    closedir(dir->dir);
    delete dir;
}

bool open_input_file(const std::string& path, bool follow_link, InputFile* file, std::string* reason) {
    int fd = open(path.c_str(), O_RDONLY | (follow_link ? 0 : O_NOFOLLOW) | O_CLOEXEC);
    if (fd < 0) {
        *reason = strerror(errno);
        return false;
    }
    file->handle = fd;
    return true;
}

bool input_file_facts(const InputFile* file, FileFacts* facts) {
    struct stat st;
    if (fstat((int)file->handle, &st) != 0) return false;
    facts_from_stat(st, facts);
    return true;
}

bool read_input_file(InputFile* file, void* data, size_t size, size_t* got, std::string* reason) {
    for (;;) {
        ssize_t n = read((int)file->handle, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *reason = strerror(errno);
            return false;
        }
        *got = (size_t)n;
        return true;
    }
}

void close_input_file(InputFile* file) { close((int)file->handle); }

FILE* open_file_stream(const std::string& path, const char* mode) { return fopen(path.c_str(), mode); }

std::string without_trailing_separators(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

std::string absolute_path(const std::string& p) {
    if (!p.empty() && p[0] == '/') return p;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + p : p;
}

bool is_writable_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(path.c_str(), W_OK) == 0;
}

bool ensure_directory(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    *error = path + ": " + strerror(errno);
    return false;
}

bool link_file(const std::string& target, const std::string& link, std::string* error) {
    if (symlink(absolute_path(target).c_str(), link.c_str()) == 0) return true;
    *error = link + ": " + strerror(errno);
    return false;
}
