// cache_is_current decides from attributes alone; these cases need no
// decoding, so the stream is never looked at.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

#include "payload/main_entry.h"
#include "payload/cache_check.h"
#include "payload/stamp.h"
#include "payload_support.h"

namespace {

constexpr uint64_t SECOND = FILE_TIME_UNITS_PER_SECOND;

std::vector<TestEntry> sample_entries() {
    return {entry_of(L"main.exe", pattern(1000, 1)), entry_of(L"lib\\a.dll", pattern(3000, 2)),
            entry_of(L"lib\\deep\\b.txt", Bytes{'x'})};
}

// Puts every entry's file in place, as an extraction a while ago would have.
void make_current(const std::wstring& dir, const std::vector<TestEntry>& entries) {
    CreateDirectoryW(join(dir, L"lib").c_str(), nullptr);
    CreateDirectoryW(join(dir, L"lib\\deep").c_str(), nullptr);
    uint64_t then = now_file_time() - 3600 * SECOND;
    for (const TestEntry& e : entries) {
        std::wstring path = join(dir, e.name);
        write_file(path, e.data);
        set_last_write_time(path, checksum_stamp(then, e.checksum));
    }
}

TEST(CacheCheck, FreshlyStampedFilesAreCurrentAndNameTheMainExecutable) {
    std::wstring dir = scratch_target();
    std::vector<TestEntry> entries = sample_entries();
    make_current(dir, entries);
    Bytes archive = archive_of(entries, Bytes{0xFF});   // a stream that would not decode
    ArchiveView view = view_of(archive);
    EXPECT_TRUE(cache_is_current(&view));
    wchar_t main_executable[PATH_CHARS];
    ASSERT_TRUE(main_executable_of(&view, main_executable));
    EXPECT_EQ(std::wstring(main_executable), join(dir, L"main.exe"));
}

// One change to an otherwise current cache per case.
TEST(CacheCheck, AnyIrregularityAnswersNotCurrent) {
    const struct {
        const char* what;
        std::function<void(const std::wstring& dir, std::vector<TestEntry>& entries)> change;
        bool current;
    } CASES[] = {
        {"nothing changed", [](auto&, auto&) {}, true},
        {"a file missing", [](auto& d, auto&) { DeleteFileW(join(d, L"lib\\a.dll").c_str()); }, false},
        {"the main executable missing", [](auto& d, auto&) { DeleteFileW(join(d, L"main.exe").c_str()); },
         false},
        {"a size changed", [](auto& d, auto& e) { write_file(join(d, e[2].name), Bytes{'x', 'y'}); }, false},
        {"time one unit off the stamp",
         [](auto& d, auto&) {
             std::wstring p = join(d, L"lib\\a.dll");
             set_last_write_time(p, last_write_time(p) + 1);
         },
         false},
        {"whole seconds changed, stamp kept",
         [](auto& d, auto&) {
             std::wstring p = join(d, L"lib\\a.dll");
             set_last_write_time(p, last_write_time(p) - 86400 * SECOND);
         },
         true},
        {"content changed, size and stamp kept",
         [](auto& d, auto& e) {
             std::wstring p = join(d, L"main.exe");
             uint64_t t = last_write_time(p);
             write_file(p, pattern(e[0].data.size(), 99));
             set_last_write_time(p, t);
         },
         true},
        {"read-only, hidden and archive attributes",
         [](auto& d, auto&) {
             SetFileAttributesW(join(d, L"lib\\a.dll").c_str(),
                                FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
         },
         true},
        {"a directory with the right stamp in place of a file",
         [](auto& d, auto& e) {
             std::wstring p = join(d, L"lib\\deep\\b.txt");
             DeleteFileW(p.c_str());
             CreateDirectoryW(p.c_str(), nullptr);
             set_last_write_time(p, checksum_stamp(now_file_time(), e[2].checksum));
         },
         false},
        {"checksum 0 with a file stamped as extraction stamps it",
         [](auto& d, auto& e) {
             e[1].checksum = 0;
             std::wstring p = join(d, e[1].name);
             set_last_write_time(p, checksum_stamp(now_file_time(), 0));
         },
         false},
        {"second string on the last entry", [](auto&, auto& e) { e[2].flags = ENTRY_FLAG_EXTRA_STRING | 4; },
         false},
        {"flag 1 on every entry", [](auto&, auto& e) { for (auto& x : e) x.flags |= 1; }, true},
        {"flag 4 on the first entry: more entries follow it",
         [](auto&, auto& e) { e[0].flags = ENTRY_FLAG_LAST; }, false},
        {"a name too long for a target path",
         [](auto&, auto& e) { e[1].name = std::wstring(ENTRY_NAME_MAX_UNITS, L'n'); }, false},
    };
    for (const auto& c : CASES) {
        std::wstring dir = scratch_target();
        std::vector<TestEntry> entries = sample_entries();
        make_current(dir, entries);
        c.change(dir, entries);
        Bytes archive = archive_of(entries, Bytes{0xFF});
        ArchiveView view = view_of(archive);
        EXPECT_EQ(cache_is_current(&view), c.current) << c.what;
    }
}

TEST(CacheCheck, TablesWithoutAProperEndAreNeverCurrent) {
    std::wstring dir = scratch_target();
    std::vector<TestEntry> entries = sample_entries();
    make_current(dir, entries);
    for (const ImproperTable& c : tables_without_a_proper_end(entries)) {
        ArchiveView view{c.table.data(), c.table.data() + c.table.size(), c.table.data() + c.table.size(), 0};
        EXPECT_FALSE(cache_is_current(&view)) << c.what;
    }
}


}  // namespace
