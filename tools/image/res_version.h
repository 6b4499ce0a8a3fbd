// The version resource: VS_VERSIONINFO with its fixed part, one string table
// "000004b0" and the translation list, as the bytes of the resource.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

struct ResourceInputs;

// Builds the version block from the inputs' texts and versions; false with a
// one-line reason when a text is not UTF-8, a version is malformed, or the
// block would exceed the format's 65,535-byte lengths.
bool build_version_block(const ResourceInputs& in, std::vector<uint8_t>* block,
                         std::string* reason);
