// The resource section of a launcher image: the three-level directory tree
// (type, identifier, language; numeric entries only), the data entries and
// the resources' bytes, as the section's content. Pure.
#pragma once

#include <stdint.h>

#include <vector>

struct ResourceItem {
    uint16_t type;
    uint16_t id;
    uint16_t language;
    std::vector<uint8_t> data;
};

// The section's bytes for the items, for a section that starts at
// section_rva (data entries hold RVAs). Items may come in any order; the
// tree lists them sorted, as the system's lookup expects.
std::vector<uint8_t> build_resource_section(const std::vector<ResourceItem>& items, uint32_t section_rva);
