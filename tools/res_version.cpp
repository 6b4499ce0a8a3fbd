#include "tools/res_version.h"

#include "tools/resources.h"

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

void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, uint16_t(v));
    put16(b, uint16_t(v >> 16));
}

void put_text(std::vector<uint8_t>& b, const std::u16string& s) {
    for (char16_t c : s) put16(b, uint16_t(c));
    put16(b, 0);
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
    put16(b, 0);
    put16(b, value_length);
    put16(b, type);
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

bool parse_four_part_version(const std::string& text, uint32_t* ms, uint32_t* ls) {
    uint32_t part[4];
    size_t i = 0;
    for (int k = 0; k < 4; k++) {
        if (k > 0) {
            if (i >= text.size() || text[i] != '.') return false;
            i++;
        }
        size_t digits = 0;
        uint32_t value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + uint32_t(text[i] - '0');
            if (value > 0xFFFF) return false;
            i++;
            digits++;
        }
        if (digits == 0) return false;
        part[k] = value;
    }
    if (i != text.size()) return false;
    *ms = (part[0] << 16) | part[1];
    *ls = (part[2] << 16) | part[3];
    return true;
}

bool utf8_to_utf16(const std::string& text, std::u16string* out) {
    out->clear();
    size_t i = 0, n = text.size();
    while (i < n) {
        uint8_t c = uint8_t(text[i]);
        uint32_t cp;
        size_t extra;
        uint32_t least;
        if (c < 0x80) { cp = c; extra = 0; least = 0; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; least = 0x80; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; least = 0x800; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; least = 0x10000; }
        else return false;
        if (extra > n - i - 1) return false;
        for (size_t k = 1; k <= extra; k++) {
            uint8_t d = uint8_t(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out->push_back(char16_t(0xD800 + (cp >> 10)));
            out->push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out->push_back(char16_t(cp));
        }
        i += extra + 1;
    }
    return true;
}

bool build_version_block(const ResourceInputs& in, std::vector<uint8_t>* block,
                         std::string* reason) {
    uint32_t file_ms, file_ls, product_ms, product_ls;
    if (!parse_four_part_version(in.file_version, &file_ms, &file_ls)) {
        *reason = "file version \"" + in.file_version + "\" is not four numbers up to 65535";
        return false;
    }
    if (!parse_four_part_version(in.product_version, &product_ms, &product_ls)) {
        *reason = "product version \"" + in.product_version +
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
    put32(b, FIXED_SIGNATURE);
    put32(b, FIXED_STRUCT_VERSION);
    put32(b, file_ms);
    put32(b, file_ls);
    put32(b, product_ms);
    put32(b, product_ls);
    put32(b, FIXED_FLAGS_MASK);
    put32(b, 0);  // flags
    put32(b, FIXED_OS_WINDOWS32);
    put32(b, FIXED_TYPE_APP);
    put32(b, 0);  // subtype
    put32(b, 0);  // date, most significant
    put32(b, 0);  // date, least significant

    size_t string_info = begin_node(b, 0, NODE_TEXT, u"StringFileInfo");
    size_t table = begin_node(b, 0, NODE_TEXT, u"000004b0");
    for (const Entry& e : entries) {
        std::u16string name16, value16;
        utf8_to_utf16(e.name, &name16);
        if (!utf8_to_utf16(*e.value, &value16)) {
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
    put16(b, TRANSLATION_LANGUAGE);
    put16(b, TRANSLATION_CODE_PAGE);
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
