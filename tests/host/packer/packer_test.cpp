// Same inputs, same bytes; the window the decoder will have to allocate.
#include <sys/stat.h>
#include <sys/time.h>

#include "pack_fixture.h"
#include "tools/archive/writer.h"

namespace {

// The same n and seed give the same bytes on every host, since uint32_t arithmetic wraps. Bits 28
// to 30 of the seed pick one of the first eight letters, and every 4096th byte, starting with the
// first, is also altered by bits 8 to 15.
std::string pseudo_bytes(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1664525 + 1013904223;
        s[i] = (char)("abcdefgh \n"[seed >> 28 & 7] ^ (i % 4096 == 0 ? seed >> 8 & 0xFF : 0));
    }
    return s;
}

// The contents do not depend on reverse, only the order in which the files are created, so that a
// dependence on directory order can show up in the output.
void fill_app(const std::string& app, bool reverse) {
    std::vector<std::pair<std::string, std::string>> files = {
        {"App.exe", pseudo_bytes(100000, 1)}, {"one.dll", pseudo_bytes(12 << 20, 2)},
        {"two.dll", pseudo_bytes(9 << 20, 3)}, {"data/a.txt", "a"}, {"data/z/b.txt", "b"},
        {"Data2/c.txt", "c"}};
    if (reverse) std::reverse(files.begin(), files.end());
    for (auto& f : files) {
        std::string p = app + "/" + f.first;
        make_dirs(p.substr(0, p.rfind('/')));
        write_file(p, f.second);
    }
}

TEST_F(PackTest, SameInputsGiveTheSameBytes) {
    // More than one compression job's worth, so several workers really run.
    fill_app(app, false);
    std::string other = root + "/copy";
    make_dirs(other);
    fill_app(other, true);
    // Different times on the copy: they must not matter.
    struct timeval old_times[2] = {{1000000, 0}, {1000000, 0}};
    utimes((other + "/one.dll").c_str(), old_times);

    // The first two runs are identical; the third reads the copy, and the last two change only the
    // number of threads.
    std::vector<std::string> runs[] = {
        {"archive", "--app-dir", app, "--main", "App.exe", "-o", out + "/first.bin", "--level", "3"},
        {"archive", "--app-dir", app, "--main", "App.exe", "-o", out + "/again.bin", "--level", "3"},
        {"archive", "--app-dir", other, "--main", "App.exe", "-o", out + "/copy.bin", "--level", "3"},
        {"archive", "--app-dir", app, "--main", "App.exe", "-o", out + "/one.bin", "--level", "3",
         "--threads", "1"},
        {"archive", "--app-dir", app, "--main", "App.exe", "-o", out + "/seven.bin", "--level", "3",
         "--threads", "7"},
    };
    for (auto& args : runs) {
        PackRun r = run_pack(args);
        ASSERT_EQ(r.code, 0) << r.err;
    }
    std::string first = read_file(out + "/first.bin");
    // read_file returns an empty string for a file it cannot open, so without this check five
    // missing outputs would compare equal.
    ASSERT_GT(first.size(), 1000u);
    // Comparing inside EXPECT_TRUE keeps a failure from printing whole archives.
    for (const char* name : {"again.bin", "copy.bin", "one.bin", "seven.bin"})
        EXPECT_TRUE(read_file(out + "/" + name) == first) << name << " differs";
    // A different level has to change the bytes, which shows that the option takes effect and that
    // the comparison above can fail.
    PackRun other_level = run_pack(
        {"archive", "--app-dir", app, "--main", "App.exe", "-o", out + "/level5.bin", "--level", "5"});
    ASSERT_EQ(other_level.code, 0);
    EXPECT_FALSE(read_file(out + "/level5.bin") == first);
    EXPECT_EQ(run_pack({"verify", out + "/level5.bin"}).code, 0);
    // Nothing but the outputs: no temporary file is left beside them.
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"again.bin", "copy.bin", "first.bin",
                                                        "level5.bin", "one.bin", "seven.bin"}));
}

// The result stays between 10 and 24. 1024 fits 2^10 exactly, 1025 needs 2^11, and one byte more
// than 2^23 already needs 2^24. Beyond 2^24 the answer remains 24, up to the largest 64-bit total,
// where a search by doubling without a cap would overflow.
TEST(Window, SmallestPowerOfTwoThatCoversThePayloadUpTo16MiB) {
    struct { uint64_t total; unsigned log; } cases[] = {
        {0, 10}, {1, 10}, {1024, 10}, {1025, 11}, {(1u << 23) + 1, 24}, {1u << 24, 24},
        {(1u << 24) + 1, 24}, {33892542, 24}, {~(uint64_t)0, 24},
    };
    for (auto& c : cases) EXPECT_EQ(window_log_for(c.total), c.log) << c.total;
}

TEST_F(PackTest, OptionErrors) {
    // Level 23 and thread count 0 lie one step outside their ranges. A null err means that the
    // wording is left open and only its being a single line is checked.
    struct { std::vector<std::string> args; int code; const char* err; } cases[] = {
        {{"archive", "--app-dir", app, "--main", "App.exe"}, 2,
         "orvane-pack: archive: missing -o FILE (usage: orvane-pack archive --app-dir DIR --main REL -o FILE "
         "[--level N] [--threads N])\n"},
        {{"archive", "--app-dir", app, "--main", "App.exe", "-o", out + "/a", "--level", "23"}, 2,
         "orvane-pack: --level 23: not a zstd level (-131072 to 22)\n"},
        {{"archive", "--app-dir", app, "--main", "App.exe", "-o", out + "/a", "--threads", "0"}, 2,
         "orvane-pack: --threads 0: not a thread count (1 to 200)\n"},
        {{"archive", "--app-dir", app, "--main", "App.exe", "-o", out + "/a", "--fast"}, 2,
         "orvane-pack: unknown option --fast\n"},
        {{"archive", "--app-dir", root + "/none", "--main", "App.exe", "-o", out + "/a"}, 2,
         nullptr},
        {{"list", out + "/missing.bin"}, 2, nullptr},
        {{"verify", out + "/missing.bin"}, 2, nullptr},
        {{"list", out}, 2, nullptr},
    };
    for (auto& c : cases) {
        PackRun r = run_pack(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.back();
        if (c.err) EXPECT_EQ(r.err, c.err);
        else EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Several cases name an output file in this folder, so it must still be empty after all of
    // them.
    EXPECT_TRUE(list_dir(out).empty());
}

}  // namespace
