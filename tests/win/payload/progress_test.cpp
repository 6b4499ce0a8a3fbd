// What the start window is told: the bytes a start has to write and the
// bytes done. A first start counts the whole table at once; a repair, when
// the window asks, only the files whose size and stamp do not show them
// current, and its count ends exactly at that total.
#include <windows.h>

#include <gtest/gtest.h>

#include "payload/extract.h"
#include "payload/progress.h"
#include "payload/staging.h"
#include "payload/stamp.h"
#include "payload_support.h"

namespace {

std::vector<TestEntry> entries() {
    return {entry_of(L"main.exe", pattern(70000, 1)), entry_of(L"a\\one", pattern(40000, 2)),
            entry_of(L"a\\two", pattern(131072 + 9, 3)), entry_of(L"empty", {})};
}

TEST(Progress, AFirstStartCountsTheWholeTableAndEndsThere) {
    missing_target();
    const std::vector<TestEntry> e = entries();
    Bytes archive = archive_of(e);
    ArchiveView view = view_of(archive);
    progress_begin(&view);
    progress_count_repair();   // nothing to count: the total is known
    const uint64_t whole = 70000 + 40000 + 131072 + 9;
    uint64_t done = 1, total = 0;
    progress_now(&done, &total);
    EXPECT_EQ(std::make_pair(done, total), std::make_pair(uint64_t(0), whole));
    ASSERT_TRUE(extract_into_staging_folder(&view));
    progress_now(&done, &total);
    EXPECT_EQ(std::make_pair(done, total), std::make_pair(whole, whole));
}

TEST(Progress, ARepairCountsWhatItHasToWriteOrCheck) {
    std::wstring dir = scratch_target();
    const std::vector<TestEntry> e = entries();
    Bytes archive = archive_of(e);
    ArchiveView view = view_of(archive);
    extract_payload(&view);

    struct {
        const char* what;
        void (*damage)(const std::wstring& dir);
        uint64_t total;
    } cases[] = {
        {"nothing to do", [](const std::wstring&) {}, 0},
        {"one file missing", [](const std::wstring& d) { DeleteFileW(join(d, L"a\\one").c_str()); }, 40000},
        {"one file changed", [](const std::wstring& d) { write_file(join(d, L"a\\two"), pattern(131072 + 9, 8)); },
         131072 + 9},
        // Right content, stamp lost: counted, and found right by reading it.
        {"one stamp lost",
         [](const std::wstring& d) { set_last_write_time(join(d, L"main.exe"), 1000 * FILE_TIME_UNITS_PER_SECOND); },
         70000},
    };
    for (const auto& c : cases) {
        c.damage(dir);
        progress_begin(&view);
        uint64_t done = 1, total = 1;
        progress_now(&done, &total);
        EXPECT_EQ(std::make_pair(done, total), std::make_pair(uint64_t(0), uint64_t(0))) << c.what;
        // The window's count comes once the repair is under way: what was
        // done before it is not counted again.
        progress_advance(12345);
        progress_count_repair();
        progress_now(&done, &total);
        EXPECT_EQ(std::make_pair(done, total), std::make_pair(uint64_t(0), c.total)) << c.what;
        extract_payload(&view);
        progress_now(&done, &total);
        EXPECT_EQ(std::make_pair(done, total), std::make_pair(c.total, c.total)) << c.what;
    }
}

}  // namespace
