// A new version's tree written into a staging folder and moved into place,
// leftovers of ended launchers, and a repair that touches only what it
// repairs.
#include <windows.h>

#include <gtest/gtest.h>

#include "launcher/main_executable.h"
#include "paths/target_path.h"
#include "payload/cache_check.h"
#include "payload/extract.h"
#include "payload/leftovers.h"
#include "payload/stamp.h"
#include "payload/staging.h"
#include "payload/temporary_name.h"
#include "live_process.h"
#include "payload_support.h"

namespace {

// No process ever has this id: ids are multiples of four.
constexpr DWORD ENDED_PID = 0xFFFFFFF1;

std::vector<TestEntry> tree_entries() {
    return {entry_of(L"main.exe", pattern(131072 + 5, 1)), entry_of(L"empty", {}),
            entry_of(L"a\\b\\c\\piece", pattern(32768, 2)), entry_of(L"a\\one", Bytes{7}),
            entry_of(L"a\\b\\large.bin", pattern(300001, 3)), entry_of(L"z\\last", pattern(10, 4))};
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

std::wstring with_pid(const std::wstring& path, DWORD pid) { return path + L".tmp" + std::to_wstring(pid); }

TEST(Staging, ANewVersionAppearsWholeAndNothingIsLeftBeside) {
    std::wstring dir = missing_target();
    EXPECT_FALSE(target_directory_exists());
    std::vector<TestEntry> entries = tree_entries();
    Bytes archive = archive_of(entries);
    ArchiveView view = view_of(archive);
    ASSERT_TRUE(extract_into_staging_folder(&view));
    EXPECT_TRUE(target_directory_exists());
    expect_tree(dir, entries);
    EXPECT_EQ(std::wstring(main_executable_path), join(dir, L"main.exe"));
    EXPECT_EQ(names_in(parent_of(dir)), std::vector<std::wstring>{leaf_of(dir)});
    EXPECT_EQ(names_in(dir), (std::vector<std::wstring>{L"a", L"empty", L"main.exe", L"z"}));
    EXPECT_TRUE(cache_is_current(&view));
}

TEST(Staging, AFolderUnderThisProcessIdIsNeverReused) {
    std::wstring dir = missing_target();
    std::wstring own = with_pid(dir, GetCurrentProcessId());
    CreateDirectoryW(own.c_str(), nullptr);
    write_file(join(own, L"old"), Bytes{1});
    Bytes archive = archive_of(tree_entries());
    ArchiveView view = view_of(archive);
    remove_stale_staging_folders();
    EXPECT_FALSE(extract_into_staging_folder(&view));
    EXPECT_FALSE(target_directory_exists());
    EXPECT_EQ(names_in(own), std::vector<std::wstring>{L"old"});
}

TEST(StagingDeathTest, TableDamageEndsTheRunBeforeAnythingIsWritten) {
    std::wstring dir = missing_target();
    std::vector<TestEntry> entries = tree_entries();
    Bytes table = table_only(entries);
    table.insert(table.end(), {0, 0});   // bytes after the flag-4 entry
    Bytes archive;
    for (uint64_t v : {uint64_t(table.size()), uint64_t(0)})
        for (int i = 0; i < 8; ++i) archive.push_back(uint8_t(v >> (8 * i)));
    archive.insert(archive.end(), table.begin(), table.end());
    ArchiveView view = view_of(archive);
    EXPECT_EXIT(extract_into_staging_folder(&view), testing::ExitedWithCode(2), "");
    EXPECT_TRUE(names_in(parent_of(dir)).empty());
}

// Who wrote a leftover: its name gives a process id, its time tells a later
// process that got the same id from the writer that made it.
TEST(Leftovers, StagingFoldersOfEndedLaunchersGoAndLiveOnesStay) {
    std::wstring dir = missing_target();
    LiveProcess writer = start_live_process();
    Sleep(100);
    std::wstring live = with_pid(dir, writer.pid);
    std::wstring ended = with_pid(dir, ENDED_PID);
    std::wstring not_ours = dir + L".tmp0123";
    std::wstring a_file = with_pid(dir, ENDED_PID + 4);
    for (const std::wstring& d : {live, ended, not_ours}) {
        CreateDirectoryW(d.c_str(), nullptr);
        CreateDirectoryW(join(d, L"deep").c_str(), nullptr);
        CreateDirectoryW(join(d, L"deep\\er").c_str(), nullptr);
        write_file(join(d, L"deep\\er\\f.dll"), pattern(100, 1));
        write_file(join(d, L"top.exe"), pattern(100, 2));
    }
    SetFileAttributesW(join(ended, L"top.exe").c_str(), FILE_ATTRIBUTE_READONLY);
    write_file(a_file, Bytes{1});
    Sleep(100);
    // Started after the folder was made: the id was used again.
    LiveProcess later = start_live_process();
    std::wstring reused = with_pid(dir, later.pid);
    MoveFileW(ended.c_str(), reused.c_str());
    CreateDirectoryW(ended.c_str(), nullptr);
    write_file(join(ended, L"x"), Bytes{2});

    remove_stale_staging_folders();
    EXPECT_TRUE(exists(live));
    EXPECT_FALSE(exists(ended));
    EXPECT_FALSE(exists(reused));
    EXPECT_TRUE(exists(not_ours));
    EXPECT_TRUE(exists(a_file));
    EXPECT_EQ(names_in(join(live, L"deep\\er")), std::vector<std::wstring>{L"f.dll"});
    end_live_process(&writer);
    end_live_process(&later);
}

TEST(Leftovers, TheRuleOnProcessIds) {
    EXPECT_TRUE(left_by_ended_process(ENDED_PID, now_file_time()));
    EXPECT_FALSE(left_by_ended_process(GetCurrentProcessId(), now_file_time()));
    EXPECT_TRUE(left_by_ended_process(GetCurrentProcessId(), 0));   // made before this process began
    uint32_t pid = 0;
    const wchar_t base[] = L"x.dll";
    const struct {
        const wchar_t* name;
        bool ours;
        uint32_t pid;
    } NAMES[] = {
        {L"x.dll.tmp4242", true, 4242},      {L"x.dll.tmp0", true, 0},
        {L"x.dll.tmp4294967295", true, 0xFFFFFFFF}, {L"x.dll.tmp4294967296", false, 0},
        {L"x.dll.tmp042", false, 0},         {L"x.dll.tmp", false, 0},
        {L"x.dll.tmp12a", false, 0},         {L"X.DLL.tmp12", false, 0},
        {L"x.dll.TMP12", false, 0},          {L"y.dll.tmp12", false, 0},
    };
    for (const auto& n : NAMES) {
        EXPECT_EQ(is_temporary_name_of(n.name, base, 5, &pid), n.ours) << narrow(n.name);
        if (n.ours) {
            EXPECT_EQ(pid, n.pid) << narrow(n.name);
        }
    }
}

TEST(Leftovers, TemporaryFilesOfEndedLaunchersGoWhenTheirFileIsWritten) {
    std::wstring dir = scratch_target();
    std::vector<TestEntry> entries = {entry_of(L"main.exe", pattern(1000, 1)), entry_of(L"lib\\x.dll", pattern(5000, 2)),
                                      entry_of(L"lib\\kept.dll", pattern(5000, 3))};
    Bytes archive = archive_of(entries);
    ArchiveView view = view_of(archive);
    extract_payload(&view);
    DeleteFileW(join(dir, L"lib\\x.dll").c_str());
    LiveProcess writer = start_live_process();
    Sleep(100);
    std::wstring x = join(dir, L"lib\\x.dll");
    std::wstring kept = join(dir, L"lib\\kept.dll");
    write_file(with_pid(x, ENDED_PID), pattern(3000, 9));
    write_file(with_pid(x, writer.pid), pattern(3000, 9));   // still being written
    write_file(x + L".tmpabc", Bytes{1});
    write_file(with_pid(kept, ENDED_PID), Bytes{1});        // its file is not written
    extract_payload(&view);
    expect_tree(dir, entries);
    EXPECT_EQ(names_in(join(dir, L"lib")),
              (std::vector<std::wstring>{L"kept.dll", L"kept.dll.tmp" + std::to_wstring(ENDED_PID), L"x.dll",
                                         L"x.dll.tmp" + std::to_wstring(writer.pid), L"x.dll.tmpabc"}));
    end_live_process(&writer);
}

// A repair of the first file decodes only the start of the stream: here the
// stream holds nothing more, and the files after it are kept untouched.
TEST(Repair, KeepsFilesByTheirStampAndDecodesNoFurtherThanTheLastFileWritten) {
    std::wstring dir = scratch_target();
    std::vector<TestEntry> entries = tree_entries();
    Bytes archive = archive_of(entries);
    ArchiveView view = view_of(archive);
    extract_payload(&view);
    std::vector<uint64_t> identity, times;
    for (const TestEntry& e : entries) {
        identity.push_back(file_identity(join(dir, e.name)));
        times.push_back(last_write_time(join(dir, e.name)));
    }
    DeleteFileW(join(dir, L"main.exe").c_str());
    Bytes only_first = archive_of(entries, stored_frame(entries[0].data));
    ArchiveView first_view = view_of(only_first);
    Sleep(1100);   // a restamp would show in the whole seconds
    extract_payload(&first_view);
    expect_tree(dir, entries);
    for (size_t i = 1; i < entries.size(); ++i) {
        EXPECT_EQ(file_identity(join(dir, entries[i].name)), identity[i]) << narrow(entries[i].name);
        EXPECT_EQ(last_write_time(join(dir, entries[i].name)), times[i]) << narrow(entries[i].name);
    }
}

}  // namespace
