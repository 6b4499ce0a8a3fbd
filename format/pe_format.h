// Field offsets and constants of the 64-bit Windows image format (PE32+)
// that the packer and the build read and write. Pure.
#pragma once

#include <stdint.h>

// The little-endian reads and writes of the fields.
#include "format/little_endian.h"

constexpr uint32_t DOS_PE_OFFSET_FIELD = 0x3C;   // e_lfanew
constexpr uint32_t PE_SIGNATURE_BYTES = 4;
constexpr uint32_t COFF_HEADER_BYTES = 20;
constexpr uint16_t MACHINE_AMD64 = 0x8664;
constexpr uint16_t OPTIONAL_MAGIC_PE32_PLUS = 0x20B;

// In the file header, from its start (after the signature).
constexpr uint32_t COFF_NUMBER_OF_SECTIONS = 2;
constexpr uint32_t COFF_SYMBOL_TABLE = 8;
constexpr uint32_t COFF_OPTIONAL_HEADER_SIZE = 16;

// In the PE32+ optional header, from its start.
constexpr uint32_t OPT_SIZE_OF_INITIALIZED_DATA = 8;
constexpr uint32_t OPT_SECTION_ALIGNMENT = 32;
constexpr uint32_t OPT_FILE_ALIGNMENT = 36;
constexpr uint32_t OPT_SIZE_OF_IMAGE = 56;
constexpr uint32_t OPT_SIZE_OF_HEADERS = 60;
constexpr uint32_t OPT_CHECKSUM = 64;
constexpr uint32_t OPT_SUBSYSTEM = 68;
constexpr uint32_t OPT_NUMBER_OF_DIRECTORIES = 108;
constexpr uint32_t OPT_DIRECTORIES = 112;

// The data directories: an RVA and a size each.
constexpr uint32_t DATA_DIRECTORY_BYTES = 8;
constexpr uint32_t DIRECTORY_RESOURCE = 2;
constexpr uint32_t DIRECTORY_SECURITY = 4;
constexpr uint32_t DIRECTORY_LOAD_CONFIG = 10;

constexpr uint16_t SUBSYSTEM_WINDOWS_GUI = 2;
constexpr uint16_t SUBSYSTEM_WINDOWS_CUI = 3;

constexpr uint32_t SECTION_HEADER_BYTES = 40;
constexpr uint32_t SECTION_VIRTUAL_SIZE = 8;
constexpr uint32_t SECTION_VIRTUAL_ADDRESS = 12;
constexpr uint32_t SECTION_RAW_SIZE = 16;
constexpr uint32_t SECTION_RAW_POINTER = 20;
constexpr uint32_t SECTION_CHARACTERISTICS = 36;

constexpr uint32_t SCN_CNT_INITIALIZED_DATA = 0x00000040;
constexpr uint32_t SCN_MEM_EXECUTE = 0x20000000;
constexpr uint32_t SCN_MEM_READ = 0x40000000;
constexpr uint32_t SCN_MEM_WRITE = 0x80000000;

inline uint64_t align_up(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }
