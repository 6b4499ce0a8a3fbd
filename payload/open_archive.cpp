#include "payload/open_archive.h"

#include "identity/identity.h"
#include "report/fail.h"
#include "payload/image_range.h"

ArchiveView open_payload_archive() {
    ArchiveView view;
    if (!check_archive_framing(PAYLOAD_ARCHIVE, PAYLOAD_ARCHIVE_SIZE, &view)) fail_find_header();
    return view;
}

// An RVA of 0 (the prebuilt image) lies in the headers, in no section.
void require_filled_configuration() {
    if (!range_lies_in_one_section(__ImageBase, LAUNCHER_CONFIG.payload_rva, LAUNCHER_CONFIG.payload_size))
        fail_find_header();
}
