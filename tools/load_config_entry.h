// The launcher image's load-configuration entry. The mingw-w64 linker
// (binutils 2.40) links the launcher's _load_config_used structure but
// leaves the image's data-directory entry for it empty, so Windows would
// never read it; this points the entry at the structure after the link.
#pragma once

#include <stdint.h>

#include <string>

constexpr const char* LOAD_CONFIG_SYMBOL = "_load_config_used";
// What the launcher's structure holds (runtime/load_config.cpp).
constexpr uint32_t LOAD_CONFIG_SIZE = 320;
constexpr uint16_t LOAD_CONFIG_DEPENDENT_LOAD_FLAGS = 0x800;   // LOAD_LIBRARY_SEARCH_SYSTEM32

// The address of a symbol in the GNU ld map file at `path`; false when the
// file cannot be read or does not name the symbol.
bool symbol_address_in_map(const std::string& path, const std::string& symbol, uint64_t* address);

// Points the load-configuration entry of the PE32+ image at `path` at the
// structure at virtual address `address`, after checking that the structure
// is the launcher's own; false with a reason otherwise. Only the headers and
// the structure are read, only the entry is written.
bool set_load_config_entry(const std::string& path, uint64_t address, std::string* error);
