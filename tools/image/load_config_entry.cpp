#include "tools/image/load_config_entry.h"

#include <stdlib.h>

#include <sstream>

static uint32_t get16(const std::vector<uint8_t>& b, size_t at) { return b[at] | uint32_t(b[at + 1]) << 8; }
static uint32_t get32(const std::vector<uint8_t>& b, size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }
static uint64_t get64(const std::vector<uint8_t>& b, size_t at) {
    return get32(b, at) | uint64_t(get32(b, at + 4)) << 32;
}
static void put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = uint8_t(v >> (8 * i));
}

bool symbol_address_in_map(const std::string& map_text, const std::string& symbol, uint64_t* address) {
    // A symbol's line: its address, blanks, its name, nothing after.
    std::istringstream lines(map_text);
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

bool set_load_config_entry(std::vector<uint8_t>* image, uint64_t address, std::string* reason) {
    const std::vector<uint8_t>& b = *image;
    *reason = "not a 64-bit Windows image";
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') return false;
    const size_t pe = get32(b, 0x3c);
    if (pe + 24 > b.size() || get32(b, pe) != 0x4550) return false;   // "PE\0\0"
    const size_t sections = get16(b, pe + 6);
    const size_t optional = pe + 24;
    const size_t optional_size = get16(b, pe + 20);
    if (optional + optional_size > b.size() || optional_size < 112 + 11 * 8 || get16(b, optional) != 0x20b)
        return false;
    if (get32(b, optional + 108) < 11) return false;   // NumberOfRvaAndSizes
    const uint64_t image_base = get64(b, optional + 24);
    const size_t table = optional + optional_size;
    if (address < image_base || table + sections * 40 > b.size()) return false;
    const uint64_t rva = address - image_base;

    *reason = "the launcher's load configuration is not where its link put it";
    for (size_t i = 0; i < sections; ++i) {
        const size_t s = table + i * 40;
        const uint64_t virtual_address = get32(b, s + 12), raw_size = get32(b, s + 16), raw_at = get32(b, s + 20);
        if (rva < virtual_address || rva + LOAD_CONFIG_SIZE > virtual_address + raw_size) continue;
        const uint64_t at = raw_at + (rva - virtual_address);
        if (at + LOAD_CONFIG_SIZE > b.size() || get32(b, size_t(at)) != LOAD_CONFIG_SIZE ||
            get16(b, size_t(at) + 78) != LOAD_CONFIG_DEPENDENT_LOAD_FLAGS)
            return false;
        const size_t entry = optional + 112 + 10 * 8;   // IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG
        put32(image, entry, uint32_t(rva));
        put32(image, entry + 4, LOAD_CONFIG_SIZE);
        return true;
    }
    return false;
}
