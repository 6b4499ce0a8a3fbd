// A folder packed by orvane-pack and read back by the launcher's reader.
#define ZSTD_STATIC_LINKING_ONLY
#include <zlib.h>
#include <zstd.h>

#include <unistd.h>

#include "pack_fixture.h"
#include "format/archive.h"
#include "tools/archive/reader.h"
#include "tools/support/utf.h"

namespace {

uint32_t crc_of(const std::string& s) {
    uint32_t c = (uint32_t)crc32(0, (const Bytef*)s.data(), (uInt)s.size());
    return c ? c : 1;
}

std::string pseudo_text(size_t n, uint32_t seed) {
    std::string s;
    while (s.size() < n) {
        seed = seed * 1103515245 + 12345;
        s += "word" + std::to_string(seed >> 20 & 1023) + (seed & 0x100 ? "\n" : " ");
    }
    s.resize(n);
    return s;
}

struct Expected {
    const char* name;     // archive name
    const char* path;     // below the application folder
    std::string data;
};

TEST_F(PackTest, RoundTripKeepsOrderNamesAndContent) {
    // In table order: the main executable, then by extension, then by name
    // in UTF-16 code units.
    std::vector<Expected> files = {
        {"App.exe", "App.exe", "MZ main executable"},
        {"empty.dat", "empty.dat", ""},
        {"a.dll", "a.dll", "a"},
        {"b.dll", "b.dll", std::string(5000, 'b')},
        {"assets\\App.ico", "assets/App.ico", std::string("\0\0\1\0", 4)},
        {"Zeta.txt", "Zeta.txt", "capital letters sort first"},
        {"assets\\deep\\x\\y.txt", "assets/deep/x/y.txt", "deep"},
        {"lib\\big.txt", "lib/big.txt", pseudo_text(3 << 20, 7)},
        {"\u00dcn\u00efcode \u2713.txt", "\u00dcn\u00efcode \u2713.txt", "two-byte and three-byte UTF-8"},
        {"\U0001D11E.txt", "\U0001D11E.txt", "a surrogate pair in UTF-16"},
    };
    // Created in reverse so that no directory's creation order is sorted.
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        std::string p = app + "/" + it->path;
        make_dirs(p.substr(0, p.rfind('/')));
        write_file(p, it->data);
    }
    std::string archive_path = out + "/payload.bin";
    PackRun r = run_pack({"archive", "--app-dir", app, "--main", "App.exe", "-o", archive_path});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");   // quiet when standard error is not a terminal
    std::string bytes = read_file(archive_path);

    ArchiveView view;
    ASSERT_TRUE(check_archive_framing((const uint8_t*)bytes.data(), bytes.size(), &view));
    std::vector<FileEntry> entries;
    std::string problem;
    ASSERT_TRUE(walk_file_table(view, &entries, &problem)) << problem;
    ASSERT_EQ(entries.size(), files.size());
    std::string all;
    for (size_t i = 0; i < files.size(); i++) {
        SCOPED_TRACE(files[i].name);
        EXPECT_EQ(utf8_from_utf16(entry_name(entries[i].name, entries[i].name_units)), files[i].name);
        EXPECT_EQ(entries[i].flags, i + 1 == files.size() ? ENTRY_FLAG_LAST : 0u);
        EXPECT_EQ(entries[i].checksum, crc_of(files[i].data));
        EXPECT_EQ(entries[i].size, files[i].data.size());
        all += files[i].data;
    }

    // One frame with its content size and without checksum. The window is
    // just wide enough for all contents (3 MiB and a bit need 4 MiB), so the
    // frame is a single segment whose window is the content size: a decoder
    // allocates no more than that.
    const uint8_t* stream = view.stream_start;
    ZSTD_frameHeader fh;
    ASSERT_EQ(ZSTD_getFrameHeader(&fh, stream, view.stream_size), 0u);
    EXPECT_EQ(fh.frameContentSize, all.size());
    EXPECT_EQ(fh.checksumFlag, 0u);
    EXPECT_EQ(fh.windowSize, all.size());
    EXPECT_EQ(ZSTD_findFrameCompressedSize(stream, view.stream_size), view.stream_size);
    std::string decoded(all.size() + 1, '\0');
    size_t n = ZSTD_decompressDCtx(ZSTD_createDCtx(), &decoded[0], decoded.size(), stream, view.stream_size);
    ASSERT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
    decoded.resize(n);
    EXPECT_TRUE(decoded == all);

    // The tail: a zero byte, then the offset of the field that follows it.
    uint64_t end = 16 + (view.table_end - view.table_start) + view.stream_size;
    ASSERT_EQ(bytes.size(), end + 9);
    EXPECT_EQ(bytes[end], '\0');
    EXPECT_EQ(read_u64le((const uint8_t*)bytes.data() + end + 1), bytes.size() - 8);

    PackRun v = run_pack({"verify", archive_path});
    EXPECT_EQ(v.code, 0) << v.err;
    EXPECT_EQ(v.out, archive_path + ": ok, 10 entries, " + std::to_string(all.size()) + " bytes\n");
    PackRun l = run_pack({"list", archive_path});
    EXPECT_EQ(l.code, 0) << l.err;
    char line[200];
    snprintf(line, sizeof line, "    0  0x%08x       3145728  lib\\big.txt\n", crc_of(files[7].data));
    EXPECT_NE(l.out.find(line), std::string::npos) << l.out;
    snprintf(line, sizeof line, "    4  0x%08x  %12zu  %s\n", crc_of(files[9].data), files[9].data.size(),
             files[9].name);
    EXPECT_NE(l.out.find(line), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("    0  0x00000001             0  empty.dat\n"), std::string::npos) << l.out;
}

TEST_F(PackTest, FolderReachedThroughALinkOrWithASlashPacksTheSame) {
    write_file(app + "/lib.dll", "library");
    ASSERT_EQ(symlink(app.c_str(), (root + "/alias").c_str()), 0);
    for (const std::string& dir : {app, root + "/alias", app + "/"}) {
        PackRun r = run_pack({"archive", "--app-dir", dir, "--main", "App.exe", "-o", out + "/a.bin"});
        ASSERT_EQ(r.code, 0) << dir << ": " << r.err;
        PackRun l = run_pack({"list", out + "/a.bin"});
        EXPECT_NE(l.out.find("  lib.dll\n"), std::string::npos) << dir;
    }
    write_file(root + "/alias/CON", "x");
    PackRun r = run_pack({"archive", "--app-dir", app + "/", "--main", "App.exe", "-o", out + "/b.bin"});
    EXPECT_EQ(r.err, "orvane-pack: " + app + "/CON: a Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9)\n");
}

TEST_F(PackTest, CrcOfZeroIsStoredAsOne) {
    // Four bytes whose CRC-32 is 0.
    std::string zero_crc("\x9d\x0a\xd9\x6d", 4);
    ASSERT_EQ(crc32(0, (const Bytef*)zero_crc.data(), 4), 0u);
    write_file(app + "/zero.bin", zero_crc);
    PackRun r = run_pack({"archive", "--app-dir", app, "--main", "App.exe", "-o", out + "/a.bin"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string bytes = read_file(out + "/a.bin");
    ArchiveView view;
    ASSERT_TRUE(check_archive_framing((const uint8_t*)bytes.data(), bytes.size(), &view));
    std::vector<FileEntry> entries;
    std::string problem;
    ASSERT_TRUE(walk_file_table(view, &entries, &problem));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].checksum, 1u);
    EXPECT_EQ(run_pack({"verify", out + "/a.bin"}).code, 0);
}

}  // namespace
