// The C++ tests' archive writer (tests/archive_bytes.h) against the packer:
// for the same folder the header and the file table come out byte for byte
// alike, so the archives the launcher's tests write are the packer's kind.
#include <zlib.h>

#include <map>

#include "pack_fixture.h"
#include "format/archive.h"
#include "format/checksum_rule.h"
#include "tests/archive_bytes.h"
#include "tools/archive/reader.h"
#include "tools/support/utf.h"

TEST_F(PackTest, TheTestWriterWritesHeaderAndTableAsThePackerDoes) {
    // One content's CRC-32 is 0, which both store as 1.
    const std::map<std::string, std::string> files = {
        {"App.exe", "MZ main executable"}, {"empty.dat", ""}, {"zero.bin", std::string("\x9d\x0a\xd9\x6d", 4)},
        {"sub/\u00e9\U0001D11E.txt", std::string(3000, 't')},
    };
    for (const auto& f : files) {
        make_dirs(app + "/sub");
        write_file(app + "/" + f.first, f.second);
    }
    PackRun r = run_pack({"archive", "--app-dir", app, "--main", "App.exe", "-o", out + "/a.bin"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string packed = read_file(out + "/a.bin");
    ArchiveView view;
    ASSERT_TRUE(check_archive_framing((const uint8_t*)packed.data(), packed.size(), &view));
    std::vector<FileEntry> entries;
    std::string problem;
    ASSERT_TRUE(walk_file_table(view, &entries, &problem)) << problem;
    ASSERT_EQ(entries.size(), files.size());

    // The packer's order, the writer's bytes.
    Bytes table;
    for (size_t i = 0; i < entries.size(); i++) {
        const std::u16string name = entry_name(entries[i].name, entries[i].name_units);
        std::string path = utf8_from_utf16(name);
        for (char& c : path) c = c == '\\' ? '/' : c;
        ASSERT_EQ(files.count(path), 1u) << path;
        const std::string& data = files.at(path);
        const uint32_t crc = (uint32_t)crc32(0, (const Bytef*)data.data(), (uInt)data.size());
        const Bytes entry = entry_bytes(i + 1 == entries.size() ? ENTRY_FLAG_LAST : 0, checksum_from_crc(crc),
                                        data.size(), name_units(name));
        table.insert(table.end(), entry.begin(), entry.end());
    }
    const Bytes ours = archive_bytes(table.size(), view.stream_size, table, Bytes(), Bytes());
    EXPECT_TRUE(ours == Bytes(packed.begin(), packed.begin() + ours.size()));
}
