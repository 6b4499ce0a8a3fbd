// Outputs are written under a temporary name beside their final name and
// moved into place when complete, so a failed or interrupted run never leaves
// a partial file under the name a user asked for.
#pragma once

#include <string>

struct OutputFile {
    std::string final_path;
    std::string temp_path;
    int fd;                 // -1 when the file was written by another program
};

// The temporary name beside path: path + ".tmp" + this process's id.
std::string temp_path_for(const std::string& path);

// Creates the temporary file for writing; it is removed again if the process
// is interrupted before commit_output_file or discard_output_file.
bool open_output_file(const std::string& path, OutputFile* out, std::string* error);

// Remembers a temporary name that another program (the linker) writes.
void reserve_output_file(const std::string& path, OutputFile* out);

bool write_all(int fd, const void* data, size_t size, std::string* error);
bool write_all_at(int fd, const void* data, size_t size, long long offset, std::string* error);

bool commit_output_file(OutputFile* out, std::string* error);
void discard_output_file(OutputFile* out);
