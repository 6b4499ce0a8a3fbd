// Points a linked launcher image's load-configuration directory at the
// launcher's load configuration, which binutils 2.40 links (it is kept by
// -u _load_config_used) but leaves unnamed in the data directories, so
// Windows would never read it. Pure: bytes in, bytes out.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum LoadConfigPointing {
    LOAD_CONFIG_POINTED,           // the entry was empty and now names the structure
    LOAD_CONFIG_ALREADY_POINTED,   // the linker named it itself: nothing changed
    LOAD_CONFIG_NOT_AN_IMAGE,
    LOAD_CONFIG_NOT_FOUND,
    LOAD_CONFIG_FOUND_TWICE,
    LOAD_CONFIG_POINTS_ELSEWHERE,  // the entry names something else
};

// The structure is found by its bytes, the launcher's own load
// configuration (format/load_config.h), at its alignment in the mapped
// bytes of the image's sections, and must be found exactly once. On
// LOAD_CONFIG_POINTED the entry names it and the CheckSum is brought up to
// date; on any other result the image is unchanged. *rva is where the
// structure lies, when it was found once.
LoadConfigPointing point_load_config(uint8_t* image, size_t size, uint32_t* rva);

// The one-line reason of a result that is not a success.
const char* load_config_pointing_reason(LoadConfigPointing result);
