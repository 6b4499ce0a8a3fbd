// Reading the resource tree of any Windows image held whole in memory: the
// first resource of a type, and a resource by type and identifier, as the
// system's lookup finds them. Pure; every offset is checked against the
// bytes given, and a tree that does not read is "no such resource".
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "tools/image/pe_headers.h"

struct ResourceTree {
    const uint8_t* image;
    size_t size;
    PeHeaders headers;
    const uint8_t* root;   // the root directory's bytes, up to the end of its section
    size_t room;
};

// False when the image has no resource directory that lies in its file.
bool open_resource_tree(const uint8_t* image, size_t size, ResourceTree* tree);

struct ResourceData {
    const uint8_t* bytes;
    uint32_t size;
    uint16_t id;         // 0 for a named one
    uint16_t language;
};

// The first resource of `type` in the tree's order (named ones first, then
// by identifier: what Explorer shows), in its first language.
bool first_resource(const ResourceTree& tree, uint16_t type, ResourceData* found);

// The resource of `type` and `id`, in `language` when it has that one, else
// in its first.
bool resource_by_id(const ResourceTree& tree, uint16_t type, uint16_t id, uint16_t language, ResourceData* found);
