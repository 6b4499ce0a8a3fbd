// Values that differ from one launcher build to the next. They live in the
// configuration block LAUNCHER_CONFIG (identity/config.cpp) of the prebuilt
// launcher image, which `orvane-pack build` fills; the launcher reads them in
// place from its mapped image. The archive itself lies in a read-only section
// of its own that the packer adds, found by its RVA from the image base.
#pragma once

#include <stdint.h>

#include "format/config_block.h"

extern "C" const LauncherConfig LAUNCHER_CONFIG;

// The texts, as the launcher's code takes them (the fuzz targets build on
// the host with a 16-bit wchar_t, where config_unit is char16_t).
#define CACHE_SPEC ((const wchar_t*)LAUNCHER_CONFIG.cache_spec)
#define BUILD_COMPANY ((const wchar_t*)LAUNCHER_CONFIG.company)
#define BUILD_PRODUCT ((const wchar_t*)LAUNCHER_CONFIG.product)
#define BUILD_VERSION ((const wchar_t*)LAUNCHER_CONFIG.version)
#define BUILD_FILE_VERSION ((const wchar_t*)LAUNCHER_CONFIG.file_version)
#define BUILD_PRODUCT_VERSION ((const wchar_t*)LAUNCHER_CONFIG.product_version)
#define BUILD_DIGEST ((const wchar_t*)LAUNCHER_CONFIG.build)
#define BUILD_FLAGS (LAUNCHER_CONFIG.flags)

#ifdef _WIN32
// The linker's symbol for the start of this image, wherever it was mapped.
extern "C" const uint8_t __ImageBase[];

// A block the packer has not filled (RVA 0) holds no archive: size 0, which
// the framing checks refuse like any damaged archive.
inline const uint8_t* payload_archive_start() { return __ImageBase + LAUNCHER_CONFIG.payload_rva; }
inline uint64_t payload_archive_size() {
    return LAUNCHER_CONFIG.payload_rva ? LAUNCHER_CONFIG.payload_size : 0;
}
#define PAYLOAD_ARCHIVE (payload_archive_start())
#define PAYLOAD_ARCHIVE_SIZE (payload_archive_size())
#endif
