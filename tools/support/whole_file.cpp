#include "tools/support/whole_file.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

bool read_whole_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason) {
    bytes->clear();
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        *reason = strerror(errno);
        return false;
    }
    uint8_t chunk[1 << 16];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
    bool ok = !ferror(f);
    fclose(f);
    if (!ok) *reason = "read error";
    return ok;
}

bool write_whole_file(const std::string& path, const void* data, size_t size, std::string* error) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        *error = path + ": " + strerror(errno);
        return false;
    }
    bool ok = fwrite(data, 1, size, f) == size;
    ok = fclose(f) == 0 && ok;
    if (!ok) *error = path + ": write failed";
    return ok;
}
