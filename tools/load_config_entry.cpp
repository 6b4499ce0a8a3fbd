#include "tools/load_config_entry.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

static uint32_t get16(const std::string& b, size_t at) {
    return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8;
}
static uint32_t get32(const std::string& b, size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }
static uint64_t get64(const std::string& b, size_t at) { return get32(b, at) | uint64_t(get32(b, at + 4)) << 32; }

bool symbol_address_in_map(const std::string& path, const std::string& symbol, uint64_t* address) {
    // A symbol's line: its address, blanks, its name, nothing after.
    std::ifstream lines(path);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first, second, rest;
        if (!(words >> first >> second) || (words >> rest)) continue;
        if (second != symbol || first.rfind("0x", 0) != 0) continue;
        char* end = nullptr;
        *address = strtoull(first.c_str() + 2, &end, 16);
        return end != nullptr && *end == 0;
    }
    return false;
}

// From the image's headers: where the structure at rva lies in the file and
// where the load-configuration entry is.
static bool find_places(const std::string& b, uint64_t address, uint64_t* rva, size_t* structure, size_t* entry) {
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') return false;
    const size_t pe = get32(b, 0x3c);
    if (pe + 24 > b.size() || b.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return false;
    const size_t sections = get16(b, pe + 6);
    const size_t optional = pe + 24;
    const size_t optional_size = get16(b, pe + 20);
    if (optional + optional_size > b.size() || optional_size < 112 + 11 * 8 || get16(b, optional) != 0x20b)
        return false;
    if (get32(b, optional + 108) < 11) return false;   // NumberOfRvaAndSizes
    const uint64_t image_base = get64(b, optional + 24);
    if (address < image_base) return false;
    *rva = address - image_base;
    *entry = optional + 112 + 10 * 8;   // IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG
    const size_t table = optional + optional_size;
    if (table + sections * 40 > b.size()) return false;
    for (size_t i = 0; i < sections; ++i) {
        const size_t s = table + i * 40;
        const uint64_t virtual_address = get32(b, s + 12), raw_size = get32(b, s + 16), raw_at = get32(b, s + 20);
        if (*rva < virtual_address || *rva + LOAD_CONFIG_SIZE > virtual_address + raw_size) continue;
        *structure = size_t(raw_at + (*rva - virtual_address));
        return true;
    }
    return false;
}

bool set_load_config_entry(const std::string& path, uint64_t address, std::string* error) {
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) {
        *error = path + ": " + strerror(errno);
        return false;
    }
    std::string headers(4096, '\0');
    const ssize_t got = pread(fd, &headers[0], headers.size(), 0);
    headers.resize(got > 0 ? size_t(got) : 0);
    uint64_t rva = 0;
    size_t structure = 0, entry = 0;
    std::string found(LOAD_CONFIG_SIZE, '\0');
    bool ok = find_places(headers, address, &rva, &structure, &entry) &&
              pread(fd, &found[0], found.size(), off_t(structure)) == ssize_t(found.size()) &&
              get32(found, 0) == LOAD_CONFIG_SIZE && get16(found, 78) == LOAD_CONFIG_DEPENDENT_LOAD_FLAGS;
    if (!ok) *error = path + ": the launcher's load configuration is not where the link put it";
    if (ok) {
        uint8_t value[8];
        for (int i = 0; i < 4; ++i) value[i] = uint8_t(rva >> (8 * i));
        for (int i = 0; i < 4; ++i) value[4 + i] = uint8_t(LOAD_CONFIG_SIZE >> (8 * i));
        ok = pwrite(fd, value, 8, off_t(entry)) == 8;
        if (!ok) *error = path + ": " + strerror(errno);
    }
    close(fd);
    return ok;
}
