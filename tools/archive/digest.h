// The text of {BUILD}: a short digest of a payload archive's bytes.
#pragma once

#include "format/template_names.h"

#include <stddef.h>

#include <string>

constexpr unsigned ARCHIVE_DIGEST_CHARS = BUILD_TEXT_UNITS;

// 12 characters of lowercase base32 (a-z, 2-7: one case, so a folder name on
// a case-blind file system keeps all 60 bits) from the XXH64 of the whole
// file. The same archive gives the same text; any other content or name,
// another text.
std::string archive_digest_of(const void* bytes, size_t size);
