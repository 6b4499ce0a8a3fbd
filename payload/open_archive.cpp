#include "payload/open_archive.h"

#include "build/identity.h"
#include "launcher/fail.h"

ArchiveView open_payload_archive() {
    ArchiveView view;
    if (!check_archive_framing(PAYLOAD_ARCHIVE, PAYLOAD_ARCHIVE_SIZE, &view)) fail_find_header();
    return view;
}

void require_filled_configuration() {
    if (LAUNCHER_CONFIG.payload_rva == 0) fail_find_header();
}
