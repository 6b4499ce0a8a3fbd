#include "tools/whole_file.h"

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
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
    bool ok = !ferror(f);
    fclose(f);
    if (!ok) *reason = "read error";
    return ok;
}
