// Field offsets and constants of the Windows image format (PE32+, and PE32
// where a main executable may be one) that the packer and the build read and
// write. Pure.
#pragma once

#include <stdint.h>

// The little-endian reads and writes of the fields.
#include "format/little_endian.h"

constexpr uint32_t DOS_PE_OFFSET_FIELD = 0x3C;   // e_lfanew
constexpr uint32_t PE_SIGNATURE_BYTES = 4;
constexpr uint32_t COFF_HEADER_BYTES = 20;
constexpr uint32_t DOS_HEADER_BYTES = 0x40;
constexpr uint8_t PE_SIGNATURE[4] = {'P', 'E', 0, 0};
constexpr uint16_t MACHINE_I386 = 0x014C;
constexpr uint16_t MACHINE_AMD64 = 0x8664;
constexpr uint16_t OPTIONAL_MAGIC_PE32 = 0x10B;
constexpr uint16_t OPTIONAL_MAGIC_PE32_PLUS = 0x20B;

// In the file header, from its start (after the signature).
constexpr uint32_t COFF_NUMBER_OF_SECTIONS = 2;
constexpr uint32_t COFF_SYMBOL_TABLE = 8;
constexpr uint32_t COFF_OPTIONAL_HEADER_SIZE = 16;
constexpr uint32_t COFF_CHARACTERISTICS = 18;

constexpr uint16_t FILE_EXECUTABLE_IMAGE = 0x0002;
constexpr uint16_t FILE_DLL = 0x2000;

// In the PE32+ optional header, from its start.
constexpr uint32_t OPT_SIZE_OF_INITIALIZED_DATA = 8;
constexpr uint32_t OPT_SECTION_ALIGNMENT = 32;
constexpr uint32_t OPT_FILE_ALIGNMENT = 36;
constexpr uint32_t OPT_SIZE_OF_IMAGE = 56;
constexpr uint32_t OPT_SIZE_OF_HEADERS = 60;
constexpr uint32_t OPT_CHECKSUM = 64;
constexpr uint32_t OPT_SUBSYSTEM = 68;
constexpr uint32_t OPT_SUBSYSTEM_END = OPT_SUBSYSTEM + 2;
constexpr uint32_t OPT_NUMBER_OF_DIRECTORIES = 108;
constexpr uint32_t OPT_DIRECTORIES = 112;
// The same two in a PE32 optional header, whose fields before them are
// shorter (32-bit image base and stack and heap sizes).
constexpr uint32_t OPT32_NUMBER_OF_DIRECTORIES = 92;
constexpr uint32_t OPT32_DIRECTORIES = 96;
constexpr uint32_t DATA_DIRECTORY_BYTES = 8;   // RVA (for the security directory, a file offset), size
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

// The certificate table (WIN_CERTIFICATE): its length, revision and type,
// then a PKCS#7 SignedData for type 2.
constexpr uint32_t CERTIFICATE_HEADER_BYTES = 8;
constexpr uint16_t CERTIFICATE_TYPE_PKCS_SIGNED_DATA = 2;

// The resource tree: a directory header, then its named and its numbered
// entries; an entry's offset (from the section's start) with the high bit
// names a directory, without it a data entry (RVA, size, code page).
constexpr uint32_t RESOURCE_DIRECTORY_BYTES = 16;
constexpr uint32_t RESOURCE_DIRECTORY_NAMED = 12;
constexpr uint32_t RESOURCE_DIRECTORY_NUMBERED = 14;
constexpr uint32_t RESOURCE_ENTRY_BYTES = 8;
constexpr uint32_t RESOURCE_DATA_ENTRY_BYTES = 16;
constexpr uint32_t RESOURCE_SUBDIRECTORY_BIT = 0x80000000;
constexpr uint32_t RESOURCE_NAME_BIT = 0x80000000;
constexpr uint16_t RT_ICON = 3;
constexpr uint16_t RT_GROUP_ICON = 14;
constexpr uint16_t RT_VERSION = 16;
constexpr uint16_t RT_MANIFEST = 24;

inline uint64_t align_up(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }
