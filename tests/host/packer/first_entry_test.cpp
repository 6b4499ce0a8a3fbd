// The main executable's bytes as `build --archive` reads them from an
// archive: the first entry whole, or nothing from a damaged archive, whose
// sizes cost no memory beyond what its stream holds.
#include "pack_fixture.h"

#include "tools/archive/first_entry.h"

namespace {

TEST_F(PackTest, FirstEntryIsTheMainExecutableOrNothing) {
    // Content that does not compress, so the stream has several blocks.
    std::string noise(400000, 0);
    uint32_t state = 1;
    for (char& ch : noise) ch = char((state = state * 1103515245 + 12345) >> 24);
    write_file(app + "/data.bin", noise);
    const std::string archive = out + "/a.bin";
    ASSERT_EQ(run_pack({"archive", "--app-dir", app, "--main", "App.exe", "-o", archive}).code, 0);
    const std::string bytes = read_file(archive);
    const std::string main = read_file(app + "/App.exe");
    const size_t size_field = 16 + 8;   // the header, then the first entry's flags and checksum
    struct {
        const char* what;
        uint64_t first_size;   // written into the first entry; 0: as packed
        uint64_t keep;         // bytes of the stream kept; 0: all
        bool read;
    } cases[] = {
        {"as packed", 0, 0, true},
        {"a size of 1 GiB", uint64_t(1) << 30, 0, false},
        {"a size past any program", uint64_t(1) << 62, 0, false},
        {"the stream cut to its frame header", 0, 8, false},
        {"the stream cut after its first block, before the rest", 0, 200000, true},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> damaged(bytes.begin(), bytes.end());
        if (c.first_size) put_u64le(&damaged[size_field], c.first_size);
        ArchiveView view;
        ASSERT_TRUE(check_archive_framing(damaged.data(), damaged.size(), &view)) << c.what;
        ASSERT_LT(c.keep, view.stream_size) << c.what;
        if (c.keep) view.stream_size = c.keep;
        std::vector<uint8_t> content;
        EXPECT_EQ(read_first_entry_content(view, &content), c.read) << c.what;
        if (c.read) {
            EXPECT_EQ(std::string(content.begin(), content.end()), main) << c.what;
        }
        EXPECT_LE(content.size(), main.size() + noise.size()) << c.what << ": no more than the stream gives";
    }
}

}  // namespace
