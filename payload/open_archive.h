#pragma once

#include "payload/archive.h"

// The framing checks over this build's PAYLOAD_ARCHIVE; ends the run with
// fail_find_header when they fail.
ArchiveView open_payload_archive();
