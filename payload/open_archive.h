#pragma once

#include "format/archive.h"

// The framing checks over this build's PAYLOAD_ARCHIVE; ends the run with
// fail_find_header when they fail.
ArchiveView open_payload_archive();

// A prebuilt image whose configuration block the packer never filled has
// neither an archive nor a cache specification, and a block changed after
// packing may name an archive outside the image: either ends as a damaged
// archive does (fail_find_header), before anything uses the block's values
// or reads at the place it names.
void require_filled_configuration();
