#include "tools/support/file_system.h"

#include <windows.h>

#include <map>

#include "tools/support/wide_windows.h"

const char PATH_SEPARATOR = '\\';
const char NAME_NOT_UNICODE[] = "file name is not valid UTF-16 (an unpaired surrogate)";

// Symbolic links, junctions and the like name another place: the same
// refusal as a link on POSIX. Other reparse points (deduplicated or cloud
// files) hold their own content. Wine 8 shows a Unix symbolic link as the
// file or folder it points to, with no reparse point, so under Wine such a
// link is packed as its target.
static const DWORD REPARSE_TAG_NAME_SURROGATE = 0x20000000;

static FileKind kind_of(DWORD attributes, DWORD reparse_tag) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (reparse_tag & REPARSE_TAG_NAME_SURROGATE))
        return FILE_KIND_LINK;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FILE_KIND_DIRECTORY;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return FILE_KIND_OTHER;
    return FILE_KIND_REGULAR;
}

static void split_time(uint64_t units, int64_t* seconds, int64_t* fraction) {
    *seconds = (int64_t)(units / 10000000);
    *fraction = (int64_t)(units % 10000000);
}

static bool facts_of_handle(HANDLE h, FileFacts* facts) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    DWORD tag = 0;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        FILE_ATTRIBUTE_TAG_INFO tag_info;
        if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag_info, sizeof tag_info))
            tag = tag_info.ReparseTag;
    }
    // The change time is in the basic information only; a writer that puts
    // the last-write time back cannot put it back.
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return false;
    facts->kind = kind_of(info.dwFileAttributes, tag);
    facts->size = (uint64_t)info.nFileSizeHigh << 32 | info.nFileSizeLow;
    split_time((uint64_t)info.ftLastWriteTime.dwHighDateTime << 32 | info.ftLastWriteTime.dwLowDateTime,
               &facts->time_seconds, &facts->time_fraction);
    split_time((uint64_t)basic.ChangeTime.QuadPart, &facts->change_seconds, &facts->change_fraction);
    facts->device = info.dwVolumeSerialNumber;
    facts->id = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    return true;
}

// The facts of a handle just opened (or the open's failure), which it closes.
static bool facts_of_opened(HANDLE h, FileFacts* facts, std::string* reason) {
    if (h == INVALID_HANDLE_VALUE) {
        *reason = system_error_text(GetLastError());
        return false;
    }
    bool ok = facts_of_handle(h, facts);
    if (!ok) *reason = system_error_text(GetLastError());
    CloseHandle(h);
    return ok;
}

// Opens the file itself, a link included, for its facts or its content.
static HANDLE open_for(const std::wstring& path, DWORD access, DWORD flags) {
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr);
}

bool path_facts(const std::string& path, FileFacts* facts, std::string* reason) {
    HANDLE h = CreateFileW(wide_path(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return facts_of_opened(h, facts, reason);
}

struct Entry {
    DWORD attributes;
    DWORD reparse_tag;
};

struct Directory {
    std::wstring path;                     // with the \\?\ prefix
    std::map<std::string, Entry> entries;  // by UTF-8 name
};

Directory* open_directory(Directory* parent, const std::string& name, const std::string& path,
                          std::string* reason) {
    Directory* d = new Directory;
    d->path = parent ? parent->path + L"\\" + wide_from_utf8(name) : wide_path(path);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((d->path + L"\\*").c_str(), &found);
    // A drive's empty root has no "." entry, so nothing at all to find.
    if (find == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) return d;
    if (find == INVALID_HANDLE_VALUE) {
        *reason = system_error_text(GetLastError());
        delete d;
        return nullptr;
    }
    do {
        std::wstring n = found.cFileName;
        if (n == L"." || n == L"..") continue;
        d->entries[utf8_from_wide(n)] = Entry{found.dwFileAttributes, found.dwReserved0};
    } while (FindNextFileW(find, &found));
    DWORD end = GetLastError();
    FindClose(find);
    if (end != ERROR_NO_MORE_FILES) {
        *reason = system_error_text(end);
        delete d;
        return nullptr;
    }
    return d;
}

bool list_directory(Directory* dir, std::vector<std::string>* names, std::string*) {
    names->clear();
    for (const auto& e : dir->entries) names->push_back(e.first);
    return true;
}

bool directory_entry_facts(Directory* dir, const std::string& name, FileFacts* facts,
                           std::string* reason) {
    auto it = dir->entries.find(name);
    if (it == dir->entries.end()) {
        *reason = system_error_text(ERROR_FILE_NOT_FOUND);
        return false;
    }
    *facts = FileFacts{kind_of(it->second.attributes, it->second.reparse_tag), 0, 0, 0, 0, 0, 0, 0};
    if (facts->kind != FILE_KIND_REGULAR) return true;
    // The listing has no file id; the file itself gives every fact at once,
    // as it will when it is read.
    HANDLE h = open_for(dir->path + L"\\" + wide_from_utf8(name), FILE_READ_ATTRIBUTES, 0);
    return facts_of_opened(h, facts, reason);
}

void close_directory(Directory* dir) { delete dir; }

bool open_input_file(const std::string& path, bool follow_link, InputFile* file, std::string* reason) {
    HANDLE h = follow_link ? CreateFileW(wide_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                           : open_for(wide_path(path), GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN);
    if (h == INVALID_HANDLE_VALUE) {
        *reason = system_error_text(GetLastError());
        return false;
    }
    file->handle = (intptr_t)h;
    return true;
}

bool input_file_facts(const InputFile* file, FileFacts* facts) {
    return facts_of_handle((HANDLE)file->handle, facts);
}

bool read_input_file(InputFile* file, void* data, size_t size, size_t* got, std::string* reason) {
    DWORD want = size > 0x40000000 ? 0x40000000 : (DWORD)size;
    DWORD n = 0;
    if (!ReadFile((HANDLE)file->handle, data, want, &n, nullptr)) {
        *reason = system_error_text(GetLastError());
        return false;
    }
    *got = n;
    return true;
}

void close_input_file(InputFile* file) { CloseHandle((HANDLE)file->handle); }

FILE* open_file_stream(const std::string& path, const char* mode) {
    return _wfopen(wide_path(path).c_str(), wide_from_utf8(mode).c_str());
}

static bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string without_trailing_separators(const std::string& path) {
    // "C:\" names the drive's root; "C:" would be its current folder.
    std::string p = path;
    while (p.size() > 1 && is_separator(p.back()) && p[p.size() - 2] != ':') p.pop_back();
    return p;
}

std::string folder_of(const std::string& path) {
    size_t at = path.find_last_of("/\\");
    if (at == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
    return path.substr(0, at + 1);
}

std::string absolute_path(const std::string& path) {
    return utf8_from_wide(full_path_name(wide_from_utf8(path)));
}

bool is_writable_directory(const std::string& path) {
    DWORD a = GetFileAttributesW(wide_path(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_READONLY);
}

bool ensure_directory(const std::string& path, std::string* error) {
    if (CreateDirectoryW(wide_path(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
    *error = path + ": " + system_error_text(GetLastError());
    return false;
}

bool link_file(const std::string& target, const std::string& link, std::string* error) {
    std::wstring from = wide_path(target), to = wide_path(link);
    if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr) || CopyFileW(from.c_str(), to.c_str(), TRUE))
        return true;
    *error = link + ": " + system_error_text(GetLastError());
    return false;
}
