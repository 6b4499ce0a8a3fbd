// The strings of a version block (VS_VERSIONINFO): the first string table
// of its StringFileInfo, name and value in the block's order, as `info`
// shows them. Pure.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

// False when the block does not read as a version block.
bool version_strings(const uint8_t* block, size_t size, std::vector<std::pair<std::u16string, std::u16string>>* out);
