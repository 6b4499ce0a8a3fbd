// The launcher image's load-configuration entry. The mingw-w64 linker
// (binutils 2.40) links the launcher's _load_config_used structure but
// leaves the image's data-directory entry for it empty, so Windows would
// never read it; this points the entry at the structure after the link.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "runtime/load_config.h"


// The address of a symbol in the text of a GNU ld map file; false when the
// map does not name it.
bool symbol_address_in_map(const std::string& map_text, const std::string& symbol, uint64_t* address);

// Points the PE32+ image's load-configuration entry at the structure at
// virtual address `address`, after checking that the structure is the
// launcher's own; false with a reason otherwise.
bool set_load_config_entry(std::vector<uint8_t>* image, uint64_t address, std::string* reason);
