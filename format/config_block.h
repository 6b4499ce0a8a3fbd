// The launcher's configuration block: what differs from one build to the
// next, at a fixed layout inside the prebuilt launcher image. The packer finds
// the block by its magic, fills it, and adds the payload archive as a
// read-only section of its own; the launcher reads it in place from its
// mapped image (no file reads, no relocations: the archive is found by its
// RVA from the image base). Pure: compiled by the packer and the launcher.
#pragma once

#include <stdint.h>

#ifdef _WIN32
typedef wchar_t config_unit;   // UTF-16 on Windows
#else
typedef char16_t config_unit;
#endif

// 16 bytes with the terminating zero; the prebuilt image holds it exactly once.
static const char CONFIG_MAGIC[] = "\177ORVANE-CONFIG1";
constexpr unsigned CONFIG_MAGIC_BYTES = sizeof CONFIG_MAGIC;
constexpr uint32_t CONFIG_LAYOUT_VERSION = 1;

// Capacities in UTF-16 units, the terminating zero included.
constexpr unsigned CONFIG_SPEC_UNITS = 1024;    // cache specification
constexpr unsigned CONFIG_TEXT_UNITS = 256;     // each identity value
constexpr unsigned CONFIG_BUILD_UNITS = 32;     // the archive digest for {BUILD}

// Build options, set by the packer: opt-in cache behaviours, the child's
// lifetime, and the window of a long start.
constexpr uint32_t CONFIG_FLAG_REMOVE_OLDER_VERSIONS = 1u << 0;
constexpr uint32_t CONFIG_FLAG_REMOVE_AFTER_RUN = 1u << 1;
constexpr uint32_t CONFIG_FLAG_NO_KILL_WITH_LAUNCHER = 1u << 2;   // the child outlives a killed launcher
constexpr uint32_t CONFIG_FLAG_NO_PROGRESS = 1u << 3;   // no window while a long first start unpacks
constexpr uint32_t CONFIG_FLAG_SPLASH = 1u << 4;        // the image carries a splash bitmap resource

struct LauncherConfig {
    uint8_t magic[CONFIG_MAGIC_BYTES];
    uint32_t layout_version;
    uint32_t flags;
    uint64_t payload_rva;     // 0 in the prebuilt image: no archive yet
    uint64_t payload_size;
    config_unit cache_spec[CONFIG_SPEC_UNITS];
    config_unit company[CONFIG_TEXT_UNITS];
    config_unit product[CONFIG_TEXT_UNITS];
    config_unit version[CONFIG_TEXT_UNITS];           // the {VERSION} folder value
    config_unit file_version[CONFIG_TEXT_UNITS];
    config_unit product_version[CONFIG_TEXT_UNITS];
    config_unit build[CONFIG_BUILD_UNITS];            // {BUILD}
};

// Byte offsets the packer writes at, from the compiler's layout of the
// block (the launcher reads the struct itself).
constexpr unsigned CONFIG_OFFSET_LAYOUT_VERSION = __builtin_offsetof(LauncherConfig, layout_version);
constexpr unsigned CONFIG_OFFSET_FLAGS = __builtin_offsetof(LauncherConfig, flags);
constexpr unsigned CONFIG_OFFSET_PAYLOAD_RVA = __builtin_offsetof(LauncherConfig, payload_rva);
constexpr unsigned CONFIG_OFFSET_PAYLOAD_SIZE = __builtin_offsetof(LauncherConfig, payload_size);
constexpr unsigned CONFIG_OFFSET_CACHE_SPEC = __builtin_offsetof(LauncherConfig, cache_spec);
constexpr unsigned CONFIG_OFFSET_COMPANY = __builtin_offsetof(LauncherConfig, company);
constexpr unsigned CONFIG_OFFSET_PRODUCT = __builtin_offsetof(LauncherConfig, product);
constexpr unsigned CONFIG_OFFSET_VERSION = __builtin_offsetof(LauncherConfig, version);
constexpr unsigned CONFIG_OFFSET_FILE_VERSION = __builtin_offsetof(LauncherConfig, file_version);
constexpr unsigned CONFIG_OFFSET_PRODUCT_VERSION = __builtin_offsetof(LauncherConfig, product_version);
constexpr unsigned CONFIG_OFFSET_BUILD = __builtin_offsetof(LauncherConfig, build);
constexpr unsigned CONFIG_BLOCK_BYTES = sizeof(LauncherConfig);

static_assert(sizeof(config_unit) == 2, "identity values are UTF-16");
// Layout version 1, as kits and packers of that version write and read it:
// a change here is a new CONFIG_LAYOUT_VERSION.
static_assert(CONFIG_OFFSET_PAYLOAD_RVA == 24 && CONFIG_OFFSET_CACHE_SPEC == 40 && CONFIG_BLOCK_BYTES == 4712,
              "layout version 1");
