#include "tools/image/main_icon.h"

#include "tools/image/resource_tree.h"
#include "tools/support/little_endian.h"

static const uint32_t GROUP_HEADER_BYTES = 6;   // reserved, type 1, count
static const uint32_t GROUP_ENTRY_BYTES = 14;   // the .ico entry's first 12 bytes, then the identifier
static const uint32_t ICO_ENTRY_BYTES = 16;     // the same 12 bytes, then the file offset

bool icon_file_of_image(const uint8_t* image, size_t size, std::vector<uint8_t>* ico, std::string* reason) {
    ico->clear();
    ResourceTree tree;
    ResourceData group;
    if (!open_resource_tree(image, size, &tree) || !first_resource(tree, RT_GROUP_ICON, &group)) return true;
    const std::string which = "its icon group " + std::to_string(group.id);
    if (group.size < GROUP_HEADER_BYTES ||
        (group.size - GROUP_HEADER_BYTES) / GROUP_ENTRY_BYTES < read_u16le(group.bytes + 4) ||
        read_u16le(group.bytes + 4) == 0) {
        *reason = which + " is cut short or lists no images";
        return false;
    }
    uint32_t count = read_u16le(group.bytes + 4);
    std::vector<ResourceData> images(count);
    for (uint32_t i = 0; i < count; i++) {
        uint16_t id = uint16_t(read_u16le(group.bytes + GROUP_HEADER_BYTES + GROUP_ENTRY_BYTES * i + 12));
        if (!resource_by_id(tree, RT_ICON, id, group.language, &images[i]) || images[i].size == 0) {
            *reason = which + " names icon image " + std::to_string(id) + ", which the program does not hold";
            return false;
        }
    }
    ico->assign(group.bytes, group.bytes + GROUP_HEADER_BYTES);
    uint32_t offset = GROUP_HEADER_BYTES + ICO_ENTRY_BYTES * count;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* entry = group.bytes + GROUP_HEADER_BYTES + GROUP_ENTRY_BYTES * i;
        ico->insert(ico->end(), entry, entry + 8);
        // The image's own size, which is what the system reads of it.
        append_u32le(ico, images[i].size);
        append_u32le(ico, offset);
        offset += images[i].size;
    }
    for (const ResourceData& d : images) ico->insert(ico->end(), d.bytes, d.bytes + d.size);
    return true;
}
