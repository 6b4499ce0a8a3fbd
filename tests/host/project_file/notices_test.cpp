// `orvane-pack --notices` is the two files, and the files hold the licences
// of what the binaries carry, as their own projects word them.
#include <gtest/gtest.h>

#include "pack_fixture.h"

namespace {

TEST(Notices, AreLicenseThenThirdPartyNotices) {
    PackRun r = run_pack({"--notices"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string files = read_file(ORVANE_SOURCE_DIR "/LICENSE") + "\n" +
                              read_file(ORVANE_SOURCE_DIR "/THIRD-PARTY-NOTICES");
    EXPECT_EQ(r.out, files) << "rebuild the packer after editing LICENSE or THIRD-PARTY-NOTICES";
}

TEST(Notices, HoldTheLicencesOfTheCodeInside) {
    const std::string notices = read_file(ORVANE_SOURCE_DIR "/THIRD-PARTY-NOTICES");
    // zstd's licence word for word as its sources carry it: a newer zstd
    // with other wording shows here.
    const std::string zstd = read_file(ORVANE_DEPS_DIR "/zstd/LICENSE");
    ASSERT_FALSE(zstd.empty());
    EXPECT_NE(notices.find(zstd), std::string::npos) << "THIRD-PARTY-NOTICES lacks zstd's LICENSE as it reads";
    const char* pieces[] = {
        "Copyright (c) 2026 The orvane authors",                               // LICENSE names us
        "Jean-loup Gailly and Mark Adler",                                     // zlib
        "Mark Gillard",                                                        // toml++
        "mingw-w64 project",                                                   // orvane-pack.exe's runtime
        "GNU LESSER GENERAL PUBLIC LICENSE",                                   // the static Linux packer's C library
    };
    const std::string both = read_file(ORVANE_SOURCE_DIR "/LICENSE") + notices;
    for (const char* piece : pieces) EXPECT_NE(both.find(piece), std::string::npos) << piece;
}

}  // namespace
