// The generated payload object puts these 16 bytes and the archive's length
// (u64, little-endian) right before PAYLOAD_ARCHIVE, so that `list` and
// `verify` find the archive in a launcher image, stripped or not.
#pragma once

static const char PAYLOAD_MARKER[] = "\177ORVANE-PAYLOAD";   // 16 bytes with the zero
static const unsigned PAYLOAD_MARKER_BYTES = sizeof PAYLOAD_MARKER;
