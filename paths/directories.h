// Directory creation with a process-wide list of directories known to exist.
#pragma once

constexpr unsigned KNOWN_DIRECTORIES_MAX = 1024;

bool ensure_directory(const wchar_t* path);
bool create_parent_directories(const wchar_t* file_path);
