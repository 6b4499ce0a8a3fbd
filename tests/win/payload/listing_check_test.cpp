// The cache check by folder listing against the per-file query, its
// reference: over a table of trees, both must name the same first entry that
// is not current. The sample's files of one folder lie scattered through the
// table, as the packer's order by extension puts them, and one folder holds
// enough files to be listed.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

#include "payload/cache_check.h"
#include "payload/stamp.h"
#include "payload_support.h"
#include "tests/win/support/remove_tree.h"

namespace {

constexpr uint64_t SECOND = FILE_TIME_UNITS_PER_SECOND;
constexpr int BIG_FILES = int(LISTING_MIN_FILES) + 4;   // listed

std::wstring big(int i) {
    wchar_t name[32];
    swprintf(name, 32, L"big\\f%03d.bin", i);
    return name;
}

// main.exe first, then the big folder's files with the others between them.
std::vector<TestEntry> sample_entries() {
    std::vector<TestEntry> e{entry_of(L"main.exe", pattern(700, 1))};
    for (int i = 0; i < BIG_FILES; ++i) {
        e.push_back(entry_of(big(i), pattern(100 + i, 10 + i)));
        if (i == 3) e.push_back(entry_of(L"top.dll", pattern(300, 2)));
        if (i == 7) e.push_back(entry_of(L"sub\\s.txt", pattern(40, 3)));
        if (i == 11) e.push_back(entry_of(L"sub\\deep\\d.txt", Bytes{'d'}));
        if (i == 15) e.push_back(entry_of(L"a.txt", pattern(5, 4)));
    }
    return e;
}

uint32_t index_of(const std::vector<TestEntry>& entries, const std::wstring& name) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == name) return uint32_t(i);
    ADD_FAILURE() << narrow(name) << " is not in the sample";
    return 0;
}

void make_folders_for(const std::wstring& dir, const std::wstring& name) {
    for (size_t at = name.find(L'\\'); at != std::wstring::npos; at = name.find(L'\\', at + 1))
        CreateDirectoryW(join(dir, name.substr(0, at)).c_str(), nullptr);
}

void make_current(const std::wstring& dir, const std::vector<TestEntry>& entries) {
    uint64_t then = now_file_time() - 3600 * SECOND;
    for (const TestEntry& e : entries) {
        make_folders_for(dir, e.name);
        std::wstring path = join(dir, e.name);
        write_file(path, e.data);
        set_last_write_time(path, checksum_stamp(then, e.checksum));
    }
}

void retime(const std::wstring& path, int64_t by) {
    set_last_write_time(path, last_write_time(path) + uint64_t(by));
}

void rename_to(const std::wstring& dir, const std::wstring& from, const std::wstring& to) {
    ASSERT_TRUE(MoveFileW(join(dir, from).c_str(), join(dir, to).c_str())) << narrow(from);
}

using Change = std::function<void(const std::wstring& dir, std::vector<TestEntry>& entries)>;

struct Case {
    const char* what;
    Change change;
    // The first entry not current, by name; empty when all are current.
    std::wstring first_stale;
    // What the folder clean-up cannot remove by itself.
    Change undo = [](auto&, auto&) {};
};

void expect_same_decision(const Case& c) {
    std::wstring dir = scratch_target();
    std::vector<TestEntry> entries = sample_entries();
    make_current(dir, entries);
    c.change(dir, entries);
    Bytes archive = archive_of(entries, Bytes{0xFF});
    ArchiveView view = view_of(archive);
    const uint32_t by_query = first_stale_entry_by_query(&view);
    const uint32_t by_listing = first_stale_entry(&view);
    const uint32_t expected = c.first_stale.empty() ? ALL_CURRENT : index_of(entries, c.first_stale);
    EXPECT_EQ(by_query, expected) << c.what << ": the per-file query";
    EXPECT_EQ(by_listing, by_query) << c.what << ": the listing against the query";
    c.undo(dir, entries);
}

TEST(ListingCheck, DecidesEveryTreeAsTheQueryDoes) {
    const Case CASES[] = {
        {"nothing changed", [](auto&, auto&) {}, L""},
        {"a listed file missing", [](auto& d, auto&) { DeleteFileW(join(d, big(9)).c_str()); }, big(9)},
        {"a listed file of another size",
         [](auto& d, auto& e) {
             std::wstring p = join(d, big(5));
             uint64_t t = last_write_time(p);
             write_file(p, pattern(e[index_of(e, big(5))].data.size() + 1, 5));
             set_last_write_time(p, t);
         },
         big(5)},
        {"a listed file one unit off its stamp", [](auto& d, auto&) { retime(join(d, big(12)), 1); }, big(12)},
        {"a listed file's whole seconds changed", [](auto& d, auto&) { retime(join(d, big(12)), -7 * int64_t(SECOND)); },
         L""},
        {"read-only, hidden, system and archive attributes on listed files",
         [](auto& d, auto&) {
             for (int i = 0; i < BIG_FILES; i += 3)
                 SetFileAttributesW(join(d, big(i)).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
         },
         L""},
        {"a folder with the right stamp in place of a listed file",
         [](auto& d, auto& e) {
             std::wstring p = join(d, big(14));
             DeleteFileW(p.c_str());
             CreateDirectoryW(p.c_str(), nullptr);
             set_last_write_time(p, checksum_stamp(now_file_time(), e[index_of(e, big(14))].checksum));
         },
         big(14)},
        // The lowest index wins whichever folder is looked at first.
        {"a later listed file and an earlier unlisted one differ",
         [](auto& d, auto&) {
             DeleteFileW(join(d, big(18)).c_str());
             retime(join(d, L"sub\\s.txt"), 1);
         },
         L"sub\\s.txt"},
        {"an earlier listed file and a later unlisted one differ",
         [](auto& d, auto&) {
             DeleteFileW(join(d, big(2)).c_str());
             DeleteFileW(join(d, L"a.txt").c_str());
         },
         big(2)},
        {"an unlisted top-level file differs before the first listed one",
         [](auto& d, auto&) {
             DeleteFileW(join(d, L"top.dll").c_str());
             DeleteFileW(join(d, big(19)).c_str());
         },
         L"top.dll"},
        {"the listed folder missing", [](auto& d, auto&) { remove_tree(join(d, L"big")); }, big(0)},
        {"a file in place of the listed folder",
         [](auto& d, auto&) {
             remove_tree(join(d, L"big"));
             write_file(join(d, L"big"), Bytes{'b'});
         },
         big(0)},
        {"files the table does not name beside the listed ones",
         [](auto& d, auto&) {
             write_file(join(d, L"big\\other.bin"), Bytes{'o'});
             CreateDirectoryW(join(d, L"big\\other").c_str(), nullptr);
         },
         L""},
        // Names the listing shows otherwise than the table: the query decides.
        {"a listed file's name in another case on disk",
         [](auto& d, auto&) { rename_to(d, big(6), L"big\\F006.BIN"); }, L""},
        {"the listed folder's name in another case on disk", [](auto& d, auto&) { rename_to(d, L"big", L"BIG"); },
         L""},
        {"the table spells the listed folder in two cases",
         [](auto&, auto& e) {
             for (int i = 0; i < 2; ++i) e[index_of(e, big(i))].name[0] = L'B';
         },
         L""},
        {"a listed file's name with a trailing dot on disk",
         [](auto& d, auto&) {
             std::wstring p = join(d, big(10));
             ASSERT_TRUE(MoveFileW(p.c_str(), (L"\\\\?\\" + p + L".").c_str()));
         },
         big(10),
         [](auto& d, auto&) { DeleteFileW((L"\\\\?\\" + join(d, big(10)) + L".").c_str()); }},
        {"a listed file named in the table by its short name",
         [](auto& d, auto& e) {
             std::wstring long_name = join(d, L"big\\a long file name.binary");
             TestEntry& entry = e[index_of(e, big(16))];
             ASSERT_TRUE(MoveFileW(join(d, entry.name).c_str(), long_name.c_str()));
             wchar_t short_path[MAX_PATH];
             DWORD n = GetShortPathNameW(long_name.c_str(), short_path, MAX_PATH);
             ASSERT_TRUE(n > 0 && n < MAX_PATH);
             std::wstring short_name = leaf_of(short_path);
             ASSERT_NE(short_name, L"a long file name.binary");
             entry.name = L"big\\" + short_name;
         },
         L""},
        // What needs no file system comes first, wherever the folder is.
        {"checksum 0 on an unlisted file after a missing listed one",
         [](auto& d, auto& e) {
             DeleteFileW(join(d, big(1)).c_str());
             e[index_of(e, L"a.txt")].checksum = 0;
         },
         big(1)},
        {"checksum 0 on an unlisted file before a missing listed one",
         [](auto& d, auto& e) {
             DeleteFileW(join(d, big(19)).c_str());
             e[index_of(e, L"a.txt")].checksum = 0;
         },
         L"a.txt"},
        {"a name no target path takes, after a listed file off its stamp",
         [](auto& d, auto& e) {
             retime(join(d, big(0)), 1);
             e[index_of(e, L"a.txt")].name = L"a.txt.";
         },
         big(0)},
        {"a second string on the last entry",
         [](auto&, auto& e) { e.back().flags = ENTRY_FLAG_EXTRA_STRING | ENTRY_FLAG_LAST; }, big(BIG_FILES - 1)},
        {"flag 4 on an entry in the middle: more entries follow it",
         [](auto&, auto& e) { e[index_of(e, big(8))].flags = ENTRY_FLAG_LAST; }, big(9)},
    };
    for (const Case& c : CASES) expect_same_decision(c);
}

TEST(ListingCheck, TablesWithoutAProperEndFailWhereTheQueryDoes) {
    std::wstring dir = scratch_target();
    std::vector<TestEntry> entries = sample_entries();
    make_current(dir, entries);
    for (const ImproperTable& c : tables_without_a_proper_end(entries)) {
        ArchiveView view{c.table.data(), c.table.data() + c.table.size(), c.table.data() + c.table.size(), 0};
        EXPECT_EQ(first_stale_entry_by_query(&view), c.first_stale) << c.what;
        EXPECT_EQ(first_stale_entry(&view), c.first_stale) << c.what;
    }
}

}  // namespace
