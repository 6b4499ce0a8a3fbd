#include "tools/image/resource_tree.h"

namespace {

// A directory at `offset` from the root: its entries, named ones first.
struct Directory {
    uint32_t first;   // offset of the first entry
    uint32_t count;
};

bool directory_at(const ResourceTree& t, uint32_t offset, Directory* d) {
    if (offset > t.room || t.room - offset < RESOURCE_DIRECTORY_BYTES) return false;
    const uint8_t* p = t.root + offset;
    d->first = offset + RESOURCE_DIRECTORY_BYTES;
    d->count = read_u16le(p + RESOURCE_DIRECTORY_NAMED) + read_u16le(p + RESOURCE_DIRECTORY_NUMBERED);
    return (t.room - d->first) / RESOURCE_ENTRY_BYTES >= d->count;
}

uint32_t entry_name(const ResourceTree& t, const Directory& d, uint32_t i) {
    return read_u32le(t.root + d.first + RESOURCE_ENTRY_BYTES * i);
}
uint32_t entry_target(const ResourceTree& t, const Directory& d, uint32_t i) {
    return read_u32le(t.root + d.first + RESOURCE_ENTRY_BYTES * i + 4);
}

// The subdirectory entry i points to; false for a data entry.
bool subdirectory(const ResourceTree& t, const Directory& d, uint32_t i, Directory* sub) {
    uint32_t target = entry_target(t, d, i);
    return (target & RESOURCE_SUBDIRECTORY_BIT) && directory_at(t, target & ~RESOURCE_SUBDIRECTORY_BIT, sub);
}

// The numbered entry `id` of a directory, as a subdirectory.
bool numbered(const ResourceTree& t, const Directory& d, uint16_t id, Directory* sub) {
    for (uint32_t i = 0; i < d.count; i++)
        if (entry_name(t, d, i) == id) return subdirectory(t, d, i, sub);
    return false;
}

// The data of a language directory's entry i, mapped through the sections.
bool data_of(const ResourceTree& t, const Directory& d, uint32_t i, ResourceData* found) {
    uint32_t target = entry_target(t, d, i);
    if ((target & RESOURCE_SUBDIRECTORY_BIT) || target > t.room || t.room - target < RESOURCE_DATA_ENTRY_BYTES)
        return false;
    uint32_t rva = read_u32le(t.root + target), size = read_u32le(t.root + target + 4);
    PeSection s;
    if (!pe_section_of_rva(t.image, t.headers, rva, &s)) return false;
    uint64_t at = uint64_t(s.raw_pointer) + (rva - s.virtual_address);
    if (size > s.raw_size - (rva - s.virtual_address) || at > t.size || size > t.size - at) return false;
    found->bytes = t.image + at;
    found->size = size;
    found->language = uint16_t(entry_name(t, d, i));
    return true;
}

// A name directory's resource: the language asked for, else the first.
bool in_language(const ResourceTree& t, const Directory& names, uint16_t language, ResourceData* found) {
    if (names.count == 0) return false;
    uint32_t pick = 0;
    for (uint32_t i = 0; i < names.count; i++)
        if (entry_name(t, names, i) == language) pick = i;
    return data_of(t, names, pick, found);
}

}  // namespace

bool open_resource_tree(const uint8_t* image, size_t size, ResourceTree* tree) {
    uint32_t rva = 0, bytes = 0;
    PeSection s;
    if (!read_pe_headers(image, size, &tree->headers) ||
        !pe_directory(image, tree->headers, DIRECTORY_RESOURCE, &rva, &bytes) || rva == 0 ||
        !pe_section_of_rva(image, tree->headers, rva, &s))
        return false;
    uint64_t at = uint64_t(s.raw_pointer) + (rva - s.virtual_address);
    uint64_t end = uint64_t(s.raw_pointer) + s.raw_size;
    if (end > size) end = size;
    if (at >= end) return false;
    tree->image = image;
    tree->size = size;
    tree->root = image + at;
    tree->room = size_t(end - at);
    return true;
}

bool first_resource(const ResourceTree& t, uint16_t type, ResourceData* found) {
    Directory root, names, languages;
    if (!directory_at(t, 0, &root) || !numbered(t, root, type, &names) || names.count == 0 ||
        !subdirectory(t, names, 0, &languages) || languages.count == 0 || !data_of(t, languages, 0, found))
        return false;
    uint32_t name = entry_name(t, names, 0);
    found->id = (name & RESOURCE_NAME_BIT) ? 0 : uint16_t(name);
    return true;
}

bool resource_by_id(const ResourceTree& t, uint16_t type, uint16_t id, uint16_t language, ResourceData* found) {
    Directory root, names, languages;
    if (!directory_at(t, 0, &root) || !numbered(t, root, type, &names) || !numbered(t, names, id, &languages) ||
        !in_language(t, languages, language, found))
        return false;
    found->id = id;
    return true;
}
