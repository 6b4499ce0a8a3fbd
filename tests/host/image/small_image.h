// A small prebuilt image of one read-only section that holds the
// configuration block, standing for the kit's: the image tests complete it
// and read what they wrote.
#pragma once

#include <string.h>

#include <vector>

#include "format/config_block.h"
#include "format/pe_format.h"

namespace {

const uint32_t PAGE = 0x1000;
const uint32_t PE_AT = 0x80;
const uint32_t OPTIONAL_BYTES = 240;   // PE32+ with 16 directories
const uint32_t BLOCK_AT = PAGE + 0x40;

// Headers in the first page, one section (.rdata, read-only data) in the
// next two holding the block.
inline std::vector<uint8_t> prebuilt_image(uint32_t characteristics = SCN_CNT_INITIALIZED_DATA | SCN_MEM_READ) {
    std::vector<uint8_t> b(3 * PAGE, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put_u32le(&b[DOS_PE_OFFSET_FIELD], PE_AT);
    memcpy(&b[PE_AT], "PE\0\0", 4);
    uint8_t* coff = &b[PE_AT + 4];
    put_u16le(coff, MACHINE_AMD64);
    put_u16le(coff + COFF_NUMBER_OF_SECTIONS, 1);
    put_u16le(coff + COFF_OPTIONAL_HEADER_SIZE, OPTIONAL_BYTES);
    uint8_t* opt = coff + COFF_HEADER_BYTES;
    put_u16le(opt, OPTIONAL_MAGIC_PE32_PLUS);
    put_u32le(opt + OPT_SIZE_OF_INITIALIZED_DATA, 2 * PAGE);
    put_u32le(opt + OPT_SECTION_ALIGNMENT, PAGE);
    put_u32le(opt + OPT_FILE_ALIGNMENT, PAGE);
    put_u32le(opt + OPT_SIZE_OF_IMAGE, 3 * PAGE);
    put_u32le(opt + OPT_SIZE_OF_HEADERS, PAGE);
    put_u16le(opt + OPT_SUBSYSTEM, SUBSYSTEM_WINDOWS_GUI);
    put_u32le(opt + OPT_NUMBER_OF_DIRECTORIES, 16);
    put_u32le(opt + OPT_DIRECTORIES + 8 * 10, PAGE + 0x800);   // a load configuration, kept as it is
    put_u32le(opt + OPT_DIRECTORIES + 8 * 10 + 4, 0x140);
    uint8_t* s = opt + OPTIONAL_BYTES;
    memcpy(s, ".rdata", 6);
    put_u32le(s + SECTION_VIRTUAL_SIZE, 2 * PAGE);
    put_u32le(s + SECTION_VIRTUAL_ADDRESS, PAGE);
    put_u32le(s + SECTION_RAW_SIZE, 2 * PAGE);
    put_u32le(s + SECTION_RAW_POINTER, PAGE);
    put_u32le(s + SECTION_CHARACTERISTICS, characteristics);
    memcpy(&b[BLOCK_AT], CONFIG_MAGIC, CONFIG_MAGIC_BYTES);
    put_u32le(&b[BLOCK_AT + CONFIG_OFFSET_LAYOUT_VERSION], CONFIG_LAYOUT_VERSION);
    return b;
}

}  // namespace
