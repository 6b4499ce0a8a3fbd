// Values that each launcher build compiles in. `orvane-pack build` generates
// their definitions (and the payload's .incbin) for every build.
#pragma once

#include <stdint.h>

extern "C" const uint8_t PAYLOAD_ARCHIVE[];
extern "C" const uint64_t PAYLOAD_ARCHIVE_SIZE;

extern "C" const wchar_t CACHE_SPEC[];
extern "C" const wchar_t BUILD_COMPANY[];
extern "C" const wchar_t BUILD_PRODUCT[];
extern "C" const wchar_t BUILD_VERSION[];
extern "C" const wchar_t BUILD_FILE_VERSION[];
extern "C" const wchar_t BUILD_PRODUCT_VERSION[];
// The text of {BUILD}: a short digest of the payload archive, so each build
// can have a folder of its own.
extern "C" const wchar_t BUILD_DIGEST[];
// CONFIG_FLAG_* of build/config_block.h: opt-in cache behaviours.
extern "C" const uint32_t BUILD_FLAGS;
