// Sources that `orvane-pack build` generates for one launcher: the identity
// constants (C++) and the payload object (assembler).
#pragma once

#include <stdint.h>

#include <string>

struct IdentityValues {
    std::u16string cache_spec;
    std::u16string company;
    std::u16string product;
    std::u16string version;
    std::u16string file_version;
    std::u16string product_version;
    std::u16string digest;   // {BUILD}
    uint32_t flags = 0;      // CONFIG_FLAG_* of build/config_block.h
};

// C++ defining CACHE_SPEC, the BUILD_* strings and BUILD_FLAGS. Each string is written as
// numbers of UTF-16 units, so no input can break out of its literal.
std::string identity_source(const IdentityValues& v);

// Assembler putting the marker, then PAYLOAD_ARCHIVE (the bytes of the file
// archive_name, relative to the assembler's directory) and
// PAYLOAD_ARCHIVE_SIZE into the read-only data section.
std::string payload_assembly(const std::string& archive_name, uint64_t archive_size);
