// extract_payload over small archives in a scratch target directory.
#include <windows.h>

#include <gtest/gtest.h>

#include "payload/main_entry.h"
#include "payload/cache_check.h"
#include "payload/extract.h"
#include "payload/temporary_name.h"
#include "payload/stamp.h"
#include "payload_support.h"

namespace {

// Sizes around the decoder's output buffer and the write pieces, and empty.
std::vector<TestEntry> mixed_entries() {
    return {entry_of(L"main.exe", pattern(131072 + 5, 1)), entry_of(L"empty", {}),
            entry_of(L"a\\b\\c\\piece", pattern(32768, 2)), entry_of(L"a\\one", Bytes{7}),
            entry_of(L"a\\b\\large.bin", pattern(300001, 3))};
}

void expect_tree(const std::wstring& dir, const std::vector<TestEntry>& entries) {
    for (const TestEntry& e : entries) {
        bool present = false;
        Bytes got = read_file(join(dir, e.name), &present);
        EXPECT_TRUE(present) << narrow(e.name);
        EXPECT_TRUE(got == e.data) << narrow(e.name);
        EXPECT_TRUE(carries_checksum_stamp(last_write_time(join(dir, e.name)), e.checksum)) << narrow(e.name);
    }
}

TEST(Extract, ColdExtractionWritesEveryFileWithItsStamp) {
    std::wstring dir = scratch_target();
    std::vector<TestEntry> entries = mixed_entries();
    Bytes archive = archive_of(entries);
    ArchiveView view = view_of(archive);
    uint64_t before = now_file_time();
    extract_payload(&view);
    expect_tree(dir, entries);
    wchar_t main_executable[PATH_CHARS];
    ASSERT_TRUE(main_executable_of(&view, main_executable));
    EXPECT_EQ(std::wstring(main_executable), join(dir, L"main.exe"));
    uint64_t stamp = last_write_time(join(dir, L"main.exe"));
    EXPECT_GE(stamp, before - before % FILE_TIME_UNITS_PER_SECOND);
    EXPECT_LE(stamp, now_file_time() + FILE_TIME_UNITS_PER_SECOND);
    EXPECT_EQ(names_in(dir), (std::vector<std::wstring>{L"a", L"empty", L"main.exe"}));
    EXPECT_EQ(names_in(join(dir, L"a\\b")), (std::vector<std::wstring>{L"c", L"large.bin"}));
    EXPECT_TRUE(cache_is_current(&view));
}

TEST(Extract, RightFilesStayAndOnlyGetAFreshStamp) {
    std::wstring dir = scratch_target();
    std::vector<TestEntry> entries = mixed_entries();
    Bytes archive = archive_of(entries);
    ArchiveView view = view_of(archive);
    extract_payload(&view);

    std::vector<uint64_t> identity;
    for (const TestEntry& e : entries) {
        set_last_write_time(join(dir, e.name), 1000 * FILE_TIME_UNITS_PER_SECOND + 1);
        identity.push_back(file_identity(join(dir, e.name)));
    }
    // Same size, other content: rewritten; missing: written again.
    write_file(join(dir, L"a\\b\\c\\piece"), pattern(32768, 77));
    DeleteFileW(join(dir, L"a\\one").c_str());
    extract_payload(&view);
    expect_tree(dir, entries);
    // The restored file may get the freed file number back, so it is left
    // out; a file rewritten over one still in place never does.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name == L"a\\one") continue;
        bool rewritten = entries[i].name == L"a\\b\\c\\piece";
        EXPECT_EQ(file_identity(join(dir, entries[i].name)) != identity[i], rewritten) << narrow(entries[i].name);
    }
}

// The repair starts at the cache check's first difference: the entries
// before it are not asked again (a file there that is wrong stays so, which
// shows it was passed over), and those from it on are made current from the
// right place in the stream.
TEST(Extract, ARepairFromTheFirstStaleEntryPassesTheEarlierOnesOver) {
    std::wstring dir = scratch_target();
    std::vector<TestEntry> entries = mixed_entries();
    Bytes archive = archive_of(entries);
    ArchiveView view = view_of(archive);
    extract_payload(&view);
    const std::wstring early = join(dir, entries[2].name), late = join(dir, entries[4].name);
    ASSERT_TRUE(DeleteFileW(early.c_str()));
    ASSERT_TRUE(DeleteFileW(late.c_str()));
    ASSERT_EQ(first_stale_entry(&view), 2u);

    extract_payload(&view, 3);
    EXPECT_EQ(GetFileAttributesW(early.c_str()), INVALID_FILE_ATTRIBUTES);
    bool present = false;
    EXPECT_TRUE(read_file(late, &present) == entries[4].data && present);
    EXPECT_EQ(first_stale_entry(&view), 2u);
    extract_payload(&view, first_stale_entry(&view));
    expect_tree(dir, entries);
    EXPECT_TRUE(cache_is_current(&view));
}

TEST(Extract, AnEntryWithoutChecksumIsWrittenEveryTimeWithStampPartZero) {
    std::wstring dir = scratch_target();
    std::vector<TestEntry> entries = {entry_of(L"main.exe", pattern(10, 1)), entry_of(L"nosum", pattern(10, 2))};
    entries[1].checksum = 0;
    Bytes archive = archive_of(entries);
    ArchiveView view = view_of(archive);
    extract_payload(&view);
    uint64_t first = file_identity(join(dir, L"nosum"));
    uint64_t main_first = file_identity(join(dir, L"main.exe"));
    extract_payload(&view);
    EXPECT_NE(file_identity(join(dir, L"nosum")), first);
    EXPECT_EQ(file_identity(join(dir, L"main.exe")), main_first);
    EXPECT_EQ(last_write_time(join(dir, L"nosum")) % FILE_TIME_UNITS_PER_SECOND, 0u);
    EXPECT_TRUE(read_file(join(dir, L"nosum")) == entries[1].data);
}

// A program running from the target (the main executable of another launch,
// say) holds it open without letting it be replaced; if it is right it stays.
TEST(Extract, ARightFileHeldOpenIsKeptAndRestamped) {
    std::wstring dir = scratch_target();
    std::vector<TestEntry> entries = {entry_of(L"main.exe", pattern(70000, 1))};
    write_file(join(dir, L"main.exe"), entries[0].data);
    set_last_write_time(join(dir, L"main.exe"), 1000 * FILE_TIME_UNITS_PER_SECOND);
    uint64_t identity = file_identity(join(dir, L"main.exe"));
    HANDLE held = CreateFileW(join(dir, L"main.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Bytes archive = archive_of(entries);
    ArchiveView view = view_of(archive);
    extract_payload(&view);
    CloseHandle(held);
    expect_tree(dir, entries);
    EXPECT_EQ(file_identity(join(dir, L"main.exe")), identity);
    EXPECT_EQ(names_in(dir), std::vector<std::wstring>{L"main.exe"});
}

TEST(Extract, DecodedBytesBeyondTheLastEntryAreNeverRead) {
    std::wstring dir = scratch_target();
    std::vector<TestEntry> entries = {entry_of(L"main.exe", pattern(5000, 1))};
    Bytes content = entries[0].data;
    Bytes surplus = pattern(400000, 2);
    content.insert(content.end(), surplus.begin(), surplus.end());
    Bytes stream = stored_frame(content);
    stream.push_back(0xFF);   // and damage after it, which is never decoded
    Bytes archive = archive_of(entries, stream);
    ArchiveView view = view_of(archive);
    extract_payload(&view);
    expect_tree(dir, entries);
}

TEST(ExtractDeathTest, AnEmptyTableIsTheHeaderFailureAndUnpacksNothing) {
    std::wstring dir = scratch_target();
    Bytes archive = archive_of({}, Bytes{0xFF});
    ArchiveView view = view_of(archive);
    EXPECT_EXIT(
        {
            plain_lines_to_stderr();
            extract_payload(&view);
        },
        testing::ExitedWithCode(2), testing::Matcher<const std::string&>("Error, couldn't find attached data header.\n"));
    EXPECT_TRUE(names_in(dir).empty());
}

TEST(ExtractDeathTest, ADirectoryAtATargetEndsTheRunNamingTheTarget) {
    std::wstring dir = scratch_target();
    std::vector<TestEntry> entries = {entry_of(L"main.exe", pattern(10, 1)), entry_of(L"sub\\f", pattern(10, 2))};
    CreateDirectoryW(join(dir, L"sub").c_str(), nullptr);
    CreateDirectoryW(join(dir, L"sub\\f").c_str(), nullptr);
    Bytes archive = archive_of(entries);
    ArchiveView view = view_of(archive);
    std::string line = "Error, failed to open '" + narrow(join(dir, L"sub\\f")) + "' for writing.\n";
    EXPECT_EXIT(extract_payload(&view), testing::ExitedWithCode(2), testing::Matcher<const std::string&>(line));
    EXPECT_EQ(names_in(join(dir, L"sub")), std::vector<std::wstring>{L"f"});   // temporary file removed
    EXPECT_TRUE(read_file(join(dir, L"main.exe")) == entries[0].data);
}

TEST(ExtractDeathTest, AWrongFileThatCannotBeReplacedEndsTheRunNamingTheTarget) {
    std::wstring dir = scratch_target();
    std::vector<TestEntry> entries = {entry_of(L"main.exe", pattern(70000, 1))};
    write_file(join(dir, L"main.exe"), pattern(70000, 2));
    HANDLE held = CreateFileW(join(dir, L"main.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Bytes archive = archive_of(entries);
    ArchiveView view = view_of(archive);
    std::string line = "Error, failed to open '" + narrow(join(dir, L"main.exe")) + "' for writing.\n";
    EXPECT_EXIT(extract_payload(&view), testing::ExitedWithCode(2), testing::Matcher<const std::string&>(line));
    CloseHandle(held);
    EXPECT_EQ(names_in(dir), std::vector<std::wstring>{L"main.exe"});   // temporary file removed
    EXPECT_TRUE(read_file(join(dir, L"main.exe")) == pattern(70000, 2));
}

// Data that decodes cleanly but does not have the entry's checksum never
// lands under the target's name; a file already there stays as it was.
TEST(ExtractDeathTest, DataThatDoesNotMatchItsChecksumIsNeverPutInPlace) {
    std::vector<TestEntry> base = {entry_of(L"main.exe", pattern(1000, 1)), entry_of(L"lib.dll", pattern(50000, 2))};
    Bytes content = base[0].data;
    content.insert(content.end(), base[1].data.begin(), base[1].data.end());
    Bytes flipped = content;
    flipped[1000 + 40000] ^= 0x10;   // inside a raw block: decodes without complaint
    const struct {
        const char* what;
        Bytes stream;
        uint32_t checksum_change;
        int64_t size_change;
    } CASES[] = {
        {"a flipped bit in the data", stored_frame(flipped), 0, 0},
        {"a flipped bit in the checksum", stored_frame(content), 0x100, 0},
        {"a size one less", stored_frame(content), 0, -1},
    };
    for (const auto& c : CASES) {
        std::wstring dir = scratch_target();
        std::vector<TestEntry> entries = base;
        entries[1].checksum ^= c.checksum_change;
        entries[1].size += c.size_change;
        write_file(join(dir, L"lib.dll"), Bytes{'o', 'l', 'd'});
        Bytes archive = archive_of(entries, c.stream);
        ArchiveView view = view_of(archive);
        EXPECT_EXIT(extract_payload(&view), testing::ExitedWithCode(2), "") << c.what;
        EXPECT_TRUE(read_file(join(dir, L"lib.dll")) == (Bytes{'o', 'l', 'd'})) << c.what;
        EXPECT_TRUE(read_file(join(dir, L"main.exe")) == base[0].data) << c.what;
    }
}

// The file being written when the stream ends goes with its temporary name;
// the files before it are complete and stay.
TEST(ExtractDeathTest, ACutStreamLeavesEarlierFilesCompleteAndNoTemporaryFile) {
    std::wstring dir = scratch_target();
    std::vector<TestEntry> entries = {entry_of(L"main.exe", pattern(1000, 1)), entry_of(L"cut", pattern(200000, 2))};
    Bytes content = entries[0].data;
    content.insert(content.end(), entries[1].data.begin(), entries[1].data.end());
    Bytes stream = stored_frame(content);
    stream.resize(stream.size() - 1000);
    Bytes archive = archive_of(entries, stream);
    ArchiveView view = view_of(archive);
    EXPECT_EXIT(extract_payload(&view), testing::ExitedWithCode(2), "");
    expect_tree(dir, {entries[0]});
    EXPECT_EQ(names_in(dir), std::vector<std::wstring>{L"main.exe"});
}

// Damaged tables end the run before anything is written, also when the
// damage lies after the entries.
TEST(ExtractDeathTest, TableDamageEndsTheRunBeforeAnythingIsWritten) {
    std::vector<TestEntry> base = {entry_of(L"main.exe", pattern(10, 1)), entry_of(L"second", pattern(10, 2))};
    const struct {
        const char* what;
        uint32_t second_flags;
        bool trailing;
    } CASES[] = {
        {"second string on an entry", ENTRY_FLAG_EXTRA_STRING | ENTRY_FLAG_LAST, false},
        {"no flag-4 entry", 1, false},
        {"bytes after the flag-4 entry", ENTRY_FLAG_LAST, true},
    };
    for (const auto& c : CASES) {
        std::wstring dir = scratch_target();
        std::vector<TestEntry> entries = base;
        entries[1].flags = c.second_flags;
        Bytes content = entries[0].data;
        content.insert(content.end(), entries[1].data.begin(), entries[1].data.end());
        Bytes table = table_only(entries);
        if (c.second_flags & ENTRY_FLAG_EXTRA_STRING) table.insert(table.end(), {'x', 0, 0, 0});
        if (c.trailing) table.insert(table.end(), {0, 0});
        Bytes archive = archive_from(table, stored_frame(content));
        ArchiveView view = view_of(archive);
        EXPECT_EXIT(extract_payload(&view), testing::ExitedWithCode(2), "") << c.what;
        EXPECT_TRUE(names_in(dir).empty()) << c.what;
    }
}

}  // namespace
