#include "tools/load_config/point_load_config.h"

#include <string.h>

#include "format/load_config.h"
#include "format/pe_format.h"
#include "tools/image/image_checksum.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the structure's bytes are compared as the image holds them");

namespace {

struct ImageHeaders {
    uint64_t optional;        // offset of the optional header
    uint64_t section_table;
    uint16_t sections;
};

// A PE32+ x86-64 image whose headers, data directories up to the load
// configuration's and section table lie inside the file.
bool read_image_headers(const uint8_t* b, size_t size, ImageHeaders* h) {
    if (size < DOS_PE_OFFSET_FIELD + 4 || b[0] != 'M' || b[1] != 'Z') return false;
    uint64_t pe = read_u32le(b + DOS_PE_OFFSET_FIELD);
    if (pe + PE_SIGNATURE_BYTES + COFF_HEADER_BYTES > size || memcmp(b + pe, "PE\0\0", 4) != 0) return false;
    const uint8_t* coff = b + pe + PE_SIGNATURE_BYTES;
    uint32_t optional_size = read_u16le(coff + COFF_OPTIONAL_HEADER_SIZE);
    h->optional = pe + PE_SIGNATURE_BYTES + COFF_HEADER_BYTES;
    h->section_table = h->optional + optional_size;
    h->sections = (uint16_t)read_u16le(coff + COFF_NUMBER_OF_SECTIONS);
    if (read_u16le(coff) != MACHINE_AMD64 || optional_size < OPT_DIRECTORIES ||
        h->section_table + uint64_t(SECTION_HEADER_BYTES) * h->sections > size ||
        read_u16le(b + h->optional) != OPTIONAL_MAGIC_PE32_PLUS)
        return false;
    uint64_t directories = read_u32le(b + h->optional + OPT_NUMBER_OF_DIRECTORIES);
    return directories > DIRECTORY_LOAD_CONFIG &&
           OPT_DIRECTORIES + DATA_DIRECTORY_BYTES * directories <= optional_size;
}

// Counts the places where the launcher's load configuration lies in the
// bytes the loader maps of each section, at the structure's alignment;
// *rva is the last one's.
bool count_load_configs(const uint8_t* b, size_t size, const ImageHeaders& h, unsigned* found, uint32_t* rva) {
    LoadConfigDirectory64 expected = launcher_load_config();
    *found = 0;
    for (uint16_t i = 0; i < h.sections; i++) {
        const uint8_t* s = b + h.section_table + SECTION_HEADER_BYTES * i;
        uint64_t raw = read_u32le(s + SECTION_RAW_POINTER), raw_size = read_u32le(s + SECTION_RAW_SIZE);
        uint64_t va = read_u32le(s + SECTION_VIRTUAL_ADDRESS), vsize = read_u32le(s + SECTION_VIRTUAL_SIZE);
        // A virtual size of zero maps the whole raw size, as the loader reads it.
        uint64_t mapped = vsize != 0 && vsize < raw_size ? vsize : raw_size;
        if (mapped == 0) continue;
        if (raw + mapped > size) return false;
        uint64_t first = (LOAD_CONFIG_ALIGNMENT - va % LOAD_CONFIG_ALIGNMENT) % LOAD_CONFIG_ALIGNMENT;
        for (uint64_t at = first; at + LOAD_CONFIG_SIZE <= mapped; at += LOAD_CONFIG_ALIGNMENT) {
            if (memcmp(b + raw + at, &expected, LOAD_CONFIG_SIZE) != 0) continue;
            ++*found;
            *rva = uint32_t(va + at);
        }
    }
    return true;
}

void update_checksum(uint8_t* b, size_t size, const ImageHeaders& h) {
    uint8_t* field = b + h.optional + OPT_CHECKSUM;
    put_u32le(field, 0);
    ImageChecksum sum;
    checksum_feed(&sum, b, size);
    put_u32le(field, checksum_result(sum));
}

}  // namespace

LoadConfigPointing point_load_config(uint8_t* image, size_t size, uint32_t* rva) {
    ImageHeaders h;
    if (!read_image_headers(image, size, &h)) return LOAD_CONFIG_NOT_AN_IMAGE;
    unsigned found = 0;
    if (!count_load_configs(image, size, h, &found, rva)) return LOAD_CONFIG_NOT_AN_IMAGE;
    if (found == 0) return LOAD_CONFIG_NOT_FOUND;
    if (found > 1) return LOAD_CONFIG_FOUND_TWICE;
    uint8_t* entry = image + h.optional + OPT_DIRECTORIES + DATA_DIRECTORY_BYTES * DIRECTORY_LOAD_CONFIG;
    uint32_t entry_rva = read_u32le(entry), entry_size = read_u32le(entry + 4);
    if (entry_rva == *rva && entry_size == LOAD_CONFIG_SIZE) return LOAD_CONFIG_ALREADY_POINTED;
    if (entry_rva != 0 || entry_size != 0) return LOAD_CONFIG_POINTS_ELSEWHERE;
    put_u32le(entry, *rva);
    put_u32le(entry + 4, LOAD_CONFIG_SIZE);
    update_checksum(image, size, h);
    return LOAD_CONFIG_POINTED;
}

const char* load_config_pointing_reason(LoadConfigPointing result) {
    switch (result) {
    case LOAD_CONFIG_POINTED:
    case LOAD_CONFIG_ALREADY_POINTED: return "";
    case LOAD_CONFIG_NOT_AN_IMAGE: return "not a 64-bit Windows image with a load-configuration entry";
    case LOAD_CONFIG_NOT_FOUND: return "it holds no launcher load configuration (was _load_config_used kept?)";
    case LOAD_CONFIG_FOUND_TWICE: return "it holds the launcher's load configuration more than once";
    case LOAD_CONFIG_POINTS_ELSEWHERE: return "its load-configuration entry already names something else";
    }
    return "";
}
