#include "tools/image/launcher_image.h"

#include <string.h>

#include "format/config_block.h"
#include "tools/image/image_checksum.h"
#include "format/pe_format.h"
#include "tools/image/pe_headers.h"
#include "tools/support/byte_search.h"

const char PAYLOAD_SECTION_NAME[8] = {'.', 'p', 'a', 'y', 'l', 'o', 'a', 'd'};
static const char RESOURCE_SECTION_NAME[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
static const uint32_t READ_ONLY_DATA = SCN_CNT_INITIALIZED_DATA | SCN_MEM_READ;
static const uint32_t ADDED_SECTIONS = 2;

namespace {

// What the packer needs to know of the prebuilt image's headers.
struct Headers {
    uint32_t pe;            // offset of the signature
    uint32_t optional;      // offset of the optional header
    uint32_t section_table;
    uint16_t sections;
    uint32_t file_alignment, section_alignment, size_of_headers;
    uint64_t end_of_raw;    // end of the last section's file bytes
    uint64_t end_of_virtual;
    PeHeaders parsed;       // the same, as the one reader gives them
};

// The headers and the section table of any PE32+ image, bounds-checked.
bool read_section_table(const std::vector<uint8_t>& b, Headers* h, std::string* reason) {
    PeHeaders pe;
    if (!has_pe_signature(b.data(), b.size())) {
        *reason = "not a Windows executable image";
        return false;
    }
    if (!read_pe_headers(b.data(), b.size(), &pe) || pe.machine != MACHINE_AMD64 ||
        pe.optional_size < OPT_DIRECTORIES || pe.magic != OPTIONAL_MAGIC_PE32_PLUS) {
        *reason = "not a 64-bit (PE32+, x86-64) image";
        return false;
    }
    if (pe.directory_count <= DIRECTORY_SECURITY) {
        *reason = "its optional header has too few data directories";
        return false;
    }
    h->parsed = pe;
    h->pe = pe.pe;
    h->optional = pe.optional;
    h->section_table = pe.section_table;
    h->sections = pe.sections;
    const uint8_t* opt = &b[h->optional];
    h->file_alignment = read_u32le(opt + OPT_FILE_ALIGNMENT);
    h->section_alignment = read_u32le(opt + OPT_SECTION_ALIGNMENT);
    h->size_of_headers = read_u32le(opt + OPT_SIZE_OF_HEADERS);
    if (h->file_alignment == 0 || h->section_alignment == 0 || h->size_of_headers > b.size()) {
        *reason = "its headers give no alignment";
        return false;
    }
    h->end_of_raw = h->size_of_headers;
    h->end_of_virtual = 0;
    for (uint16_t i = 0; i < h->sections; i++) {
        PeSection s = pe_section(b.data(), pe, i);
        uint64_t raw_end = uint64_t(s.raw_pointer) + s.raw_size;
        if (s.raw_size && raw_end > h->end_of_raw) h->end_of_raw = raw_end;
        uint64_t vend = uint64_t(s.virtual_address) + (s.virtual_size > s.raw_size ? s.virtual_size : s.raw_size);
        if (vend > h->end_of_virtual) h->end_of_virtual = vend;
    }
    return true;
}

// What completing a prebuilt image relies on beyond a valid image.
bool read_headers(const std::vector<uint8_t>& b, Headers* h, std::string* reason) {
    if (!read_section_table(b, h, reason)) return false;
    const uint8_t* opt = &b[h->optional];
    if (read_u32le(&b[h->pe + PE_SIGNATURE_BYTES + COFF_SYMBOL_TABLE]) != 0) {
        *reason = "it carries a symbol table (link it stripped)";
        return false;
    }
    if (read_u32le(opt + OPT_DIRECTORIES + 8 * DIRECTORY_RESOURCE) != 0 ||
        read_u32le(opt + OPT_DIRECTORIES + 8 * DIRECTORY_SECURITY) != 0) {
        *reason = "it has resources or a signature already";
        return false;
    }
    uint64_t table_end = h->section_table + uint64_t(SECTION_HEADER_BYTES) * (h->sections + ADDED_SECTIONS);
    if (table_end > h->size_of_headers) {
        *reason = "its headers leave no room for two more sections";
        return false;
    }
    if (h->end_of_raw != b.size()) {
        *reason = "bytes follow its last section";
        return false;
    }
    return true;
}

// The configuration block must lie wholly in the file bytes of one section
// that is neither written nor executed, so the loader maps it unchanged.
bool block_in_read_only_section(const std::vector<uint8_t>& b, const Headers& h, size_t at) {
    for (uint16_t i = 0; i < h.sections; i++) {
        PeSection s = pe_section(b.data(), h.parsed, i);
        uint64_t mapped = s.virtual_size < s.raw_size ? s.virtual_size : s.raw_size;
        if (at >= s.raw_pointer && at + CONFIG_BLOCK_BYTES <= s.raw_pointer + mapped)
            return (s.characteristics & (SCN_MEM_WRITE | SCN_MEM_EXECUTE)) == 0;
    }
    return false;
}

bool put_text(uint8_t* block, unsigned offset, unsigned units, const std::u16string& text,
              const char* what, std::string* reason) {
    if (text.size() >= units) {
        *reason = std::string(what) + " of " + std::to_string(text.size()) + " UTF-16 units does not fit the " +
                  std::to_string(units - 1) + " the launcher has room for";
        return false;
    }
    memset(block + offset, 0, 2 * units);
    for (size_t i = 0; i < text.size(); i++) put_u16le(block + offset + 2 * i, uint16_t(text[i]));
    return true;
}

bool fill_block(uint8_t* block, const LauncherValues& v, uint64_t payload_rva, uint64_t payload_size,
                std::string* reason) {
    if (read_u32le(block + CONFIG_OFFSET_LAYOUT_VERSION) != CONFIG_LAYOUT_VERSION) {
        *reason = "its configuration block has layout " +
                  std::to_string(read_u32le(block + CONFIG_OFFSET_LAYOUT_VERSION)) + ", this packer writes " +
                  std::to_string(CONFIG_LAYOUT_VERSION);
        return false;
    }
    put_u32le(block + CONFIG_OFFSET_FLAGS, v.flags);
    put_u64le(block + CONFIG_OFFSET_PAYLOAD_RVA, payload_rva);
    put_u64le(block + CONFIG_OFFSET_PAYLOAD_SIZE, payload_size);
    return put_text(block, CONFIG_OFFSET_CACHE_SPEC, CONFIG_SPEC_UNITS, v.cache_spec, "the --cache-spec value",
                    reason) &&
           put_text(block, CONFIG_OFFSET_COMPANY, CONFIG_TEXT_UNITS, v.company, "the company name", reason) &&
           put_text(block, CONFIG_OFFSET_PRODUCT, CONFIG_TEXT_UNITS, v.product, "the product name", reason) &&
           put_text(block, CONFIG_OFFSET_VERSION, CONFIG_TEXT_UNITS, v.version, "the version", reason) &&
           put_text(block, CONFIG_OFFSET_FILE_VERSION, CONFIG_TEXT_UNITS, v.file_version, "the file version", reason) &&
           put_text(block, CONFIG_OFFSET_PRODUCT_VERSION, CONFIG_TEXT_UNITS, v.product_version, "the product version",
                    reason) &&
           put_text(block, CONFIG_OFFSET_BUILD, CONFIG_BUILD_UNITS, v.build, "the build text", reason);
}

void put_section_header(uint8_t* s, const char name[8], uint64_t va, uint64_t vsize, uint64_t raw,
                        uint64_t raw_size) {
    memset(s, 0, SECTION_HEADER_BYTES);
    memcpy(s, name, 8);
    put_u32le(s + SECTION_VIRTUAL_SIZE, uint32_t(vsize));
    put_u32le(s + SECTION_VIRTUAL_ADDRESS, uint32_t(va));
    put_u32le(s + SECTION_RAW_SIZE, uint32_t(raw_size));
    put_u32le(s + SECTION_RAW_POINTER, uint32_t(raw));
    put_u32le(s + SECTION_CHARACTERISTICS, READ_ONLY_DATA);
}

}  // namespace

const uint8_t* image_config_block(const std::vector<uint8_t>& image) {
    // The prebuilt part comes first in the file, so the first magic is the
    // block's even if the archive's bytes happen to hold it too.
    const uint8_t* block = find_bytes(image.data(), image.size(), CONFIG_MAGIC, CONFIG_MAGIC_BYTES);
    if (!block || size_t(image.data() + image.size() - block) < CONFIG_BLOCK_BYTES) return nullptr;
    return block;
}

bool locate_image_archive(const std::vector<uint8_t>& image, uint64_t* offset, uint64_t* size,
                          std::string* reason) {
    Headers h;
    if (!read_section_table(image, &h, reason)) return false;
    const uint8_t* block = image_config_block(image);
    if (!block) {
        *reason = "no launcher configuration block found in this image";
        return false;
    }
    uint64_t rva = read_u64le(block + CONFIG_OFFSET_PAYLOAD_RVA);
    uint64_t length = read_u64le(block + CONFIG_OFFSET_PAYLOAD_SIZE);
    if (rva == 0) {
        *reason = "this launcher image carries no archive (a prebuilt image of the kit)";
        return false;
    }
    for (uint16_t i = 0; i < h.sections; i++) {
        PeSection s = pe_section(image.data(), h.parsed, i);
        uint64_t va = s.virtual_address, raw = s.raw_pointer, raw_size = s.raw_size, vsize = s.virtual_size;
        uint64_t mapped = vsize < raw_size ? vsize : raw_size;
        if (rva < va || rva - va >= raw_size) continue;
        if (rva - va > mapped || length > mapped - (rva - va) || raw + raw_size > image.size()) {
            *reason = "the archive of " + std::to_string(length) + " bytes runs past the end of its section";
            return false;
        }
        *offset = raw + (rva - va);
        *size = length;
        return true;
    }
    *reason = "the archive's address lies in no section of this image";
    return false;
}

bool find_config_block(const uint8_t* image, size_t size, size_t* offset) {
    const uint8_t* first = find_bytes(image, size, CONFIG_MAGIC, CONFIG_MAGIC_BYTES);
    if (!first) return false;
    size_t at = size_t(first - image);
    if (find_bytes(first + 1, size - at - 1, CONFIG_MAGIC, CONFIG_MAGIC_BYTES)) return false;
    *offset = at;
    return true;
}

bool make_launcher_image(const std::vector<uint8_t>& prebuilt, const LauncherValues& values,
                         const uint8_t* archive, uint64_t archive_size,
                         const std::vector<ResourceItem>& resources, LauncherImage* image,
                         std::string* reason) {
    Headers h;
    if (!read_headers(prebuilt, &h, reason)) return false;
    size_t block_at = 0;
    if (!find_config_block(prebuilt.data(), prebuilt.size(), &block_at)) {
        *reason = "its configuration block is missing or found more than once";
        return false;
    }
    if (!block_in_read_only_section(prebuilt, h, block_at)) {
        *reason = "its configuration block lies outside a read-only section";
        return false;
    }

    // Two sections after the last one, in file and in memory: the payload
    // (the archive alone), then the resources.
    uint64_t payload_va = align_up(h.end_of_virtual, h.section_alignment);
    uint64_t payload_raw = h.end_of_raw;
    uint64_t payload_vsize = archive_size;
    uint64_t payload_raw_size = align_up(payload_vsize, h.file_alignment);
    uint64_t rsrc_va = align_up(payload_va + payload_vsize, h.section_alignment);
    uint64_t rsrc_raw = payload_raw + payload_raw_size;
    if (rsrc_va > 0x7FFFFFFF) {
        *reason = "the archive is too large for a Windows executable image";
        return false;
    }
    std::vector<uint8_t> rsrc = build_resource_section(resources, uint32_t(rsrc_va));
    uint64_t rsrc_raw_size = align_up(rsrc.size(), h.file_alignment);
    uint64_t image_end = align_up(rsrc_va + (rsrc.empty() ? 1 : rsrc.size()), h.section_alignment);

    image->head = prebuilt;
    std::vector<uint8_t>& head = image->head;
    if (!fill_block(&head[block_at], values, payload_va, archive_size, reason)) return false;

    uint8_t* table = &head[h.section_table];
    put_section_header(table + SECTION_HEADER_BYTES * h.sections, PAYLOAD_SECTION_NAME, payload_va, payload_vsize,
                       payload_raw, payload_raw_size);
    put_section_header(table + SECTION_HEADER_BYTES * (h.sections + 1), RESOURCE_SECTION_NAME, rsrc_va, rsrc.size(),
                       rsrc_raw, rsrc_raw_size);
    put_u16le(&head[h.pe + PE_SIGNATURE_BYTES + COFF_NUMBER_OF_SECTIONS], uint16_t(h.sections + ADDED_SECTIONS));
    uint8_t* opt = &head[h.optional];
    put_u32le(opt + OPT_SIZE_OF_INITIALIZED_DATA,
             uint32_t(read_u32le(opt + OPT_SIZE_OF_INITIALIZED_DATA) + payload_raw_size + rsrc_raw_size));
    put_u32le(opt + OPT_SIZE_OF_IMAGE, uint32_t(image_end));
    put_u32le(opt + OPT_DIRECTORIES + 8 * DIRECTORY_RESOURCE, uint32_t(rsrc_va));
    put_u32le(opt + OPT_DIRECTORIES + 8 * DIRECTORY_RESOURCE + 4, uint32_t(rsrc.size()));
    put_u32le(opt + OPT_CHECKSUM, 0);

    image->tail.assign(payload_raw_size - payload_vsize, 0);
    image->tail.insert(image->tail.end(), rsrc.begin(), rsrc.end());
    image->tail.resize(image->tail.size() + (rsrc_raw_size - rsrc.size()), 0);

    ImageChecksum sum;
    checksum_feed(&sum, head.data(), head.size());
    checksum_feed(&sum, archive, size_t(archive_size));
    checksum_feed(&sum, image->tail.data(), image->tail.size());
    put_u32le(&head[h.optional + OPT_CHECKSUM], checksum_result(sum));
    return true;
}
