// `orvane-pack --notices`: the licence of orvane and the notices of the code
// our binaries carry (LICENSE, then THIRD-PARTY-NOTICES), for a release
// script to add to a packed application's own documentation.
#pragma once

// Both files as the build embedded them, a blank line between them.
extern const char NOTICES_TEXT[];

int print_notices();
