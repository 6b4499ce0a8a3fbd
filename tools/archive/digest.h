// The text of {BUILD}: a short digest of what a launcher reads of its
// payload archive.
#pragma once

#include "format/template_names.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

constexpr unsigned ARCHIVE_DIGEST_CHARS = BUILD_TEXT_UNITS;

// How many leading bytes of an archive the launcher reads: the header, the
// file table and the stream, as far as the header's sizes reach and the
// archive holds them. The tail after the stream is never read, so it is
// left out: bytes chosen there cannot make two archives share a {BUILD}.
uint64_t archive_read_extent(const uint8_t* archive, uint64_t size);

// 12 characters of lowercase base32 (a-z, 2-7: one case, so a folder name on
// a case-blind file system keeps all 60 bits) of the first 60 bits of the
// SHA-256 of those bytes. The same archive gives the same text; any other
// content or name, another text.
std::string archive_digest_of(const void* bytes, size_t size);
