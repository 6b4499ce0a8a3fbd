#include "tools/image/resource_section.h"

#include <algorithm>

#include "format/pe_format.h"

namespace {

const uint32_t DATA_ALIGNMENT = 8;

struct Key {
    uint16_t type, id, language;
};

bool key_less(const Key& a, const Key& b) {
    if (a.type != b.type) return a.type < b.type;
    if (a.id != b.id) return a.id < b.id;
    return a.language < b.language;
}

// A directory with count entries at offset: header, then the entries.
uint32_t put_directory(std::vector<uint8_t>& s, uint32_t offset, uint16_t count) {
    put_u16le(&s[offset + RESOURCE_DIRECTORY_NUMBERED], count);   // identifier entries; no named ones
    return offset + RESOURCE_DIRECTORY_BYTES;
}

void put_entry(std::vector<uint8_t>& s, uint32_t at, uint16_t id, uint32_t target) {
    put_u32le(&s[at], id);
    put_u32le(&s[at + 4], target);
}

}  // namespace

std::vector<uint8_t> build_resource_section(const std::vector<ResourceItem>& items, uint32_t section_rva) {
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    auto key = [&](size_t i) { return Key{items[i].type, items[i].id, items[i].language}; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key_less(key(a), key(b)); });

    // Counts of each level: distinct types, (type, id) pairs, items.
    std::vector<uint16_t> types;
    std::vector<std::pair<uint16_t, uint16_t>> names;
    for (size_t i : order) {
        if (types.empty() || types.back() != items[i].type) types.push_back(items[i].type);
        std::pair<uint16_t, uint16_t> n{items[i].type, items[i].id};
        if (names.empty() || names.back() != n) names.push_back(n);
    }
    // Layout: the root, one directory per type, one per (type, id), the data
    // entries, then each resource's bytes on an 8-byte boundary.
    uint32_t root_bytes = RESOURCE_DIRECTORY_BYTES + RESOURCE_ENTRY_BYTES * uint32_t(types.size());
    uint32_t type_dirs = root_bytes;
    uint32_t name_dirs = type_dirs;
    for (uint16_t t : types) {
        uint32_t n = 0;
        for (auto& p : names) n += p.first == t;
        name_dirs += RESOURCE_DIRECTORY_BYTES + RESOURCE_ENTRY_BYTES * n;
    }
    uint32_t data_entries = name_dirs;
    for (auto& p : names) {
        uint32_t n = 0;
        for (size_t i : order) n += items[i].type == p.first && items[i].id == p.second;
        data_entries += RESOURCE_DIRECTORY_BYTES + RESOURCE_ENTRY_BYTES * n;
    }
    uint32_t data = uint32_t(align_up(data_entries + RESOURCE_DATA_ENTRY_BYTES * uint32_t(items.size()), DATA_ALIGNMENT));
    uint32_t end = data;
    for (size_t i : order) end = uint32_t(align_up(end + items[i].data.size(), DATA_ALIGNMENT));

    std::vector<uint8_t> s(end, 0);
    uint32_t root_entry = put_directory(s, 0, uint16_t(types.size()));
    uint32_t type_at = type_dirs, name_at = name_dirs, entry_at = data_entries, data_at = data;
    size_t next = 0;   // position in order
    for (uint16_t t : types) {
        put_entry(s, root_entry, t, RESOURCE_SUBDIRECTORY_BIT | type_at);
        root_entry += RESOURCE_ENTRY_BYTES;
        uint16_t n = 0;
        for (auto& p : names) n += p.first == t;
        uint32_t type_entry = put_directory(s, type_at, n);
        type_at = type_entry + RESOURCE_ENTRY_BYTES * n;
        for (auto& p : names) {
            if (p.first != t) continue;
            put_entry(s, type_entry, p.second, RESOURCE_SUBDIRECTORY_BIT | name_at);
            type_entry += RESOURCE_ENTRY_BYTES;
            uint16_t langs = 0;
            for (size_t i : order) langs += items[i].type == t && items[i].id == p.second;
            uint32_t name_entry = put_directory(s, name_at, langs);
            name_at = name_entry + RESOURCE_ENTRY_BYTES * langs;
            for (uint16_t k = 0; k < langs; k++, next++) {
                const ResourceItem& item = items[order[next]];
                put_entry(s, name_entry, item.language, entry_at);
                name_entry += RESOURCE_ENTRY_BYTES;
                put_u32le(&s[entry_at], section_rva + data_at);
                put_u32le(&s[entry_at + 4], uint32_t(item.data.size()));
                entry_at += RESOURCE_DATA_ENTRY_BYTES;
                std::copy(item.data.begin(), item.data.end(), s.begin() + data_at);
                data_at = uint32_t(align_up(data_at + item.data.size(), DATA_ALIGNMENT));
            }
        }
    }
    return s;
}
