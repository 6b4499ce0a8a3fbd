#include "tools/image/pe_headers.h"

#include <string.h>

bool has_pe_signature(const uint8_t* b, size_t size) {
    if (size < DOS_HEADER_BYTES || b[0] != 'M' || b[1] != 'Z') return false;
    uint32_t pe = read_u32le(b + DOS_PE_OFFSET_FIELD);
    return pe <= size - PE_SIGNATURE_BYTES && memcmp(b + pe, PE_SIGNATURE, PE_SIGNATURE_BYTES) == 0;
}

bool read_pe_headers(const uint8_t* b, size_t size, PeHeaders* h) {
    if (!has_pe_signature(b, size)) return false;
    h->pe = read_u32le(b + DOS_PE_OFFSET_FIELD);
    if (size - h->pe - PE_SIGNATURE_BYTES < COFF_HEADER_BYTES) return false;
    const uint8_t* coff = b + h->pe + PE_SIGNATURE_BYTES;
    h->machine = uint16_t(read_u16le(coff));
    h->sections = uint16_t(read_u16le(coff + COFF_NUMBER_OF_SECTIONS));
    h->optional_size = uint16_t(read_u16le(coff + COFF_OPTIONAL_HEADER_SIZE));
    h->characteristics = uint16_t(read_u16le(coff + COFF_CHARACTERISTICS));
    h->optional = h->pe + PE_SIGNATURE_BYTES + COFF_HEADER_BYTES;
    h->section_table = h->optional + h->optional_size;
    if (h->optional_size < OPT_SUBSYSTEM_END ||
        uint64_t(h->section_table) + uint64_t(SECTION_HEADER_BYTES) * h->sections > size)
        return false;
    const uint8_t* opt = b + h->optional;
    h->magic = uint16_t(read_u16le(opt));
    h->subsystem = uint16_t(read_u16le(opt + OPT_SUBSYSTEM));
    uint32_t count_at = h->magic == OPTIONAL_MAGIC_PE32 ? OPT32_NUMBER_OF_DIRECTORIES : OPT_NUMBER_OF_DIRECTORIES;
    h->directories = h->optional + (h->magic == OPTIONAL_MAGIC_PE32 ? OPT32_DIRECTORIES : OPT_DIRECTORIES);
    h->directory_count = 0;
    if (count_at + 4 <= h->optional_size && h->directories <= h->section_table) {
        uint64_t count = read_u32le(opt + count_at);
        uint64_t room = (h->section_table - h->directories) / DATA_DIRECTORY_BYTES;
        h->directory_count = uint32_t(count < room ? count : room);
    }
    return true;
}

bool pe_directory(const uint8_t* b, const PeHeaders& h, uint32_t index, uint32_t* rva, uint32_t* size) {
    if (index >= h.directory_count) return false;
    const uint8_t* d = b + h.directories + DATA_DIRECTORY_BYTES * index;
    *rva = read_u32le(d);
    *size = read_u32le(d + 4);
    return true;
}

PeSection pe_section(const uint8_t* b, const PeHeaders& h, uint16_t index) {
    const uint8_t* s = b + h.section_table + SECTION_HEADER_BYTES * index;
    return {read_u32le(s + SECTION_VIRTUAL_ADDRESS), read_u32le(s + SECTION_VIRTUAL_SIZE),
            read_u32le(s + SECTION_RAW_POINTER), read_u32le(s + SECTION_RAW_SIZE),
            read_u32le(s + SECTION_CHARACTERISTICS)};
}

bool pe_section_of_rva(const uint8_t* b, const PeHeaders& h, uint32_t rva, PeSection* section) {
    for (uint16_t i = 0; i < h.sections; i++) {
        PeSection s = pe_section(b, h, i);
        if (rva >= s.virtual_address && rva - s.virtual_address < s.raw_size) {
            *section = s;
            return true;
        }
    }
    return false;
}
