#include "tools/image/res_version.h"

#include "tools/image/resources.h"
#include "tools/support/little_endian.h"
#include "tools/support/utf.h"
#include "tools/support/version.h"

namespace {

const uint32_t FIXED_SIGNATURE = 0xFEEF04BD;
const uint32_t FIXED_STRUCT_VERSION = 0x00010000;  // 1.0
const uint32_t FIXED_FLAGS_MASK = 0x3F;
const uint32_t FIXED_OS_WINDOWS32 = 0x00000004;
const uint32_t FIXED_TYPE_APP = 1;
const uint16_t FIXED_INFO_BYTES = 52;
const uint16_t NODE_BINARY = 0;
const uint16_t NODE_TEXT = 1;
const uint16_t TRANSLATION_LANGUAGE = 0x0000;
const uint16_t TRANSLATION_CODE_PAGE = 0x04B0;

void put_text(std::vector<uint8_t>& b, const std::u16string& s) {
    for (char16_t c : s) append_u16le(&b, uint16_t(c));
    append_u16le(&b, 0);
}

// Values and children start on 32-bit boundaries; the block itself starts at
// offset 0 of the resource, so aligning the buffer aligns the block.
void pad32(std::vector<uint8_t>& b) {
    while (b.size() % 4 != 0) b.push_back(0);
}

// Every node: wLength, wValueLength, wType, zero-terminated key, padding.
// The length is written by end_node; it covers the node's own bytes and its
// children, not the padding that precedes a following sibling.
size_t begin_node(std::vector<uint8_t>& b, uint16_t value_length, uint16_t type,
                  const std::u16string& key) {
    pad32(b);
    size_t start = b.size();
    append_u16le(&b, 0);
    append_u16le(&b, value_length);
    append_u16le(&b, type);
    put_text(b, key);
    pad32(b);
    return start;
}

bool end_node(std::vector<uint8_t>& b, size_t start) {
    size_t length = b.size() - start;
    if (length > 0xFFFF) return false;
    b[start] = uint8_t(length);
    b[start + 1] = uint8_t(length >> 8);
    return true;
}

}  // namespace

bool build_version_block(const ResourceInputs& in, std::vector<uint8_t>* block,
                         std::string* reason) {
    uint32_t file_ms, file_ls, product_ms, product_ls;
    if (!parse_four_part_version(in.file_version, &file_ms, &file_ls)) {
        *reason = "file version \"" + in.file_version + "\" is not four numbers up to 65535";
        return false;
    }
    if (!parse_four_part_version(in.product_version_fixed, &product_ms, &product_ls)) {
        *reason = "product version \"" + in.product_version_fixed +
                  "\" is not four numbers up to 65535";
        return false;
    }

    struct Entry { const char* name; const std::string* value; };
    const Entry entries[] = {
        {"CompanyName", &in.company},
        {"ProductName", &in.product},
        {"FileDescription", &in.description},
        {"LegalCopyright", &in.copyright},
        {"ProductVersion", &in.product_version},
        {"FileVersion", &in.file_version},
        {"OriginalFilename", &in.original_filename},
        {"InternalName", &in.internal_name},
    };

    std::vector<uint8_t>& b = *block;
    b.clear();
    bool fits = true;
    size_t root = begin_node(b, FIXED_INFO_BYTES, NODE_BINARY, u"VS_VERSION_INFO");
    append_u32le(&b, FIXED_SIGNATURE);
    append_u32le(&b, FIXED_STRUCT_VERSION);
    append_u32le(&b, file_ms);
    append_u32le(&b, file_ls);
    append_u32le(&b, product_ms);
    append_u32le(&b, product_ls);
    append_u32le(&b, FIXED_FLAGS_MASK);
    append_u32le(&b, 0);  // flags
    append_u32le(&b, FIXED_OS_WINDOWS32);
    append_u32le(&b, FIXED_TYPE_APP);
    append_u32le(&b, 0);  // subtype
    append_u32le(&b, 0);  // date, most significant
    append_u32le(&b, 0);  // date, least significant

    size_t string_info = begin_node(b, 0, NODE_TEXT, u"StringFileInfo");
    size_t table = begin_node(b, 0, NODE_TEXT, u"000004b0");
    for (const Entry& e : entries) {
        std::u16string name16, value16;
        utf16_from_utf8(e.name, &name16);
        if (!utf16_from_utf8(*e.value, &value16)) {
            *reason = std::string("the ") + e.name + " text is not valid UTF-8";
            return false;
        }
        // Counted in characters, terminating zero included.
        size_t value_length = value16.size() + 1;
        if (value_length > 0xFFFF) value_length = 0xFFFF, fits = false;
        size_t s = begin_node(b, uint16_t(value_length), NODE_TEXT, name16);
        put_text(b, value16);
        fits = end_node(b, s) && fits;
    }
    fits = end_node(b, table) && fits;
    fits = end_node(b, string_info) && fits;

    size_t var_info = begin_node(b, 0, NODE_TEXT, u"VarFileInfo");
    size_t var = begin_node(b, 4, NODE_BINARY, u"Translation");
    append_u16le(&b, TRANSLATION_LANGUAGE);
    append_u16le(&b, TRANSLATION_CODE_PAGE);
    fits = end_node(b, var) && fits;
    fits = end_node(b, var_info) && fits;
    fits = end_node(b, root) && fits;

    if (!fits) {
        *reason = "the version texts are too long: the version block would be " +
                  std::to_string(b.size()) + " bytes, at most 65535";
        return false;
    }
    return true;
}
