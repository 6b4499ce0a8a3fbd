// The packer's one reader of Windows image headers (PE32+ and PE32): where
// the headers, the data directories and the sections lie, bounds-checked
// against the bytes given. Pure: bytes in memory, which may be only the
// first part of a file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "format/pe_format.h"

struct PeHeaders {
    uint32_t pe;              // offset of the signature
    uint32_t optional;        // offset of the optional header
    uint16_t optional_size;
    uint16_t machine;
    uint16_t characteristics;
    uint16_t magic;           // OPTIONAL_MAGIC_PE32 or _PE32_PLUS, or another value
    uint16_t subsystem;
    uint32_t directories;     // offset of the data directories
    uint32_t directory_count; // those that lie inside the optional header
    uint32_t section_table;
    uint16_t sections;
};

// "MZ" with the PE signature where the DOS header points, and the file
// header after it. "MZ" alone could be the start of an archive whose table
// size has those low bytes.
bool has_pe_signature(const uint8_t* bytes, size_t size);

// The headers: the signature, the file header, an optional header that
// holds at least the subsystem, and the section table, all inside size.
// False when any of them is missing or cut short.
bool read_pe_headers(const uint8_t* bytes, size_t size, PeHeaders* h);

// Data directory `index` (DIRECTORY_*): false when the optional header has
// no such entry.
bool pe_directory(const uint8_t* bytes, const PeHeaders& h, uint32_t index, uint32_t* rva, uint32_t* size);

// One section header's fields.
struct PeSection {
    uint32_t virtual_address, virtual_size, raw_pointer, raw_size, characteristics;
};
PeSection pe_section(const uint8_t* bytes, const PeHeaders& h, uint16_t index);

// The section whose file bytes hold the RVA: false when none does.
bool pe_section_of_rva(const uint8_t* bytes, const PeHeaders& h, uint32_t rva, PeSection* section);
