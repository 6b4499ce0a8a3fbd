// What the packer needs of the host's file system, one interface over POSIX
// (file_system_posix.cpp) and Windows (file_system_windows.cpp). Paths are
// UTF-8 text; on Windows they may use either slash, a drive, a UNC name or
// the \\?\ prefix, and reach the system as UTF-16 through the wide API.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

enum FileKind { FILE_KIND_REGULAR, FILE_KIND_DIRECTORY, FILE_KIND_LINK, FILE_KIND_OTHER };

// What is known of a file without reading it. The times are in the host's
// own units and only ever compared for equality; device and id tell the same
// file from another one put in its place (the volume's serial number and
// the file index on Windows).
struct FileFacts {
    FileKind kind;
    uint64_t size;
    int64_t time_seconds;      // last write
    int64_t time_fraction;
    uint64_t device;
    uint64_t id;
    // Last change of content or metadata (st_ctime; ChangeTime on Windows):
    // a rewrite in place whose writer put the last-write time back still
    // moves it, and no caller can set it.
    int64_t change_seconds;
    int64_t change_fraction;
};

// The same file by identity: the same device (volume) and file id.
inline bool same_file(const FileFacts& a, const FileFacts& b) { return a.device == b.device && a.id == b.id; }

// Same file, same size, same last-write and change times.
inline bool same_file_state(const FileFacts& a, const FileFacts& b) {
    return a.kind == b.kind && same_file(a, b) && a.size == b.size && a.time_seconds == b.time_seconds &&
           a.time_fraction == b.time_fraction && a.change_seconds == b.change_seconds &&
           a.change_fraction == b.change_fraction;
}

// The separator that paths shown to the user get between a folder and a name.
extern const char PATH_SEPARATOR;

// Why a name found in a folder cannot be an archive name: the host gave
// bytes that are not UTF-8 (POSIX) or units that are not UTF-16 (Windows).
extern const char NAME_NOT_UNICODE[];

// Facts of the file at path, following links; false when it cannot be
// reached (the reason names no path).
bool path_facts(const std::string& path, FileFacts* facts, std::string* reason);

// An open folder for a walk. A folder inside another is opened through its
// parent, so deep trees need no long path lookups; path is the full path
// used for messages (and on Windows to reach it).
struct Directory;
Directory* open_directory(Directory* parent, const std::string& name, const std::string& path,
                          std::string* reason);
// The names of the folder's entries, "." and ".." left out, unsorted.
bool list_directory(Directory* dir, std::vector<std::string>* names, std::string* reason);
// Facts of one entry, not following a link.
bool directory_entry_facts(Directory* dir, const std::string& name, FileFacts* facts,
                           std::string* reason);
void close_directory(Directory* dir);

// A file open for reading; a link is followed only when asked to.
struct InputFile {
    intptr_t handle;
};
bool open_input_file(const std::string& path, bool follow_link, InputFile* file, std::string* reason);
bool input_file_facts(const InputFile* file, FileFacts* facts);
// Up to size bytes; *got is 0 at the end of the file.
bool read_input_file(InputFile* file, void* data, size_t size, size_t* got, std::string* reason);
void close_input_file(InputFile* file);

// fopen with a UTF-8 path.
FILE* open_file_stream(const std::string& path, const char* mode);

// path without the separators it ends with, where that leaves the same folder.
std::string without_trailing_separators(const std::string& path);

// The folder part of path, with its separator, or "." for a bare name.
std::string folder_of(const std::string& path);

// path joined to the current directory unless it is already absolute.
std::string absolute_path(const std::string& path);

// A folder where the user may create files.
bool is_writable_directory(const std::string& path);

// Creates the folder path unless it is there; false with an error.
bool ensure_directory(const std::string& path, std::string* error);

// Makes link name target's content without a copy where the host can.
bool link_file(const std::string& target, const std::string& link, std::string* error);
