#pragma once

#include "payload/archive.h"

// The framing checks over this build's PAYLOAD_ARCHIVE; ends the run with
// fail_find_header when they fail.
ArchiveView open_payload_archive();

// A prebuilt image whose configuration block the packer never filled has
// neither an archive nor a cache specification: it ends as a damaged archive
// does, before anything uses the block's empty values.
void require_filled_configuration();
