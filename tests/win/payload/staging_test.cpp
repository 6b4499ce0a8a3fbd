// A new version's tree written into a staging folder and moved into place,
// leftovers of ended launchers, and a repair that touches only what it
// repairs.
#include <windows.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "payload/main_entry.h"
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

// A temporary name of a writer: its id, start time and machine tag.
std::wstring with_writer(const std::wstring& path, DWORD pid, uint64_t start, uint32_t machine) {
    wchar_t suffix[64];
    swprintf(suffix, 64, L".tmp%lu.%016llx.%08lx", (unsigned long)pid, (unsigned long long)start, (unsigned long)machine);
    return path + suffix;
}
uint64_t start_of(HANDLE process) {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(process, &created, &exited, &kernel, &user);
    return (uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}
std::wstring with_writer_of(const std::wstring& path, const LiveProcess& p) {
    return with_writer(path, p.pid, start_of(p.process), own_writer_tag().machine);
}
std::wstring with_ended_writer(const std::wstring& path) {
    return with_writer(path, ENDED_PID, now_file_time(), own_writer_tag().machine);
}
std::wstring with_own_suffix(const std::wstring& path) {
    const WriterTag own = own_writer_tag();
    return with_writer(path, own.pid, own.start, own.machine);
}
// Every file and folder below and at path made to look untouched for hours.
void age_tree(const std::wstring& path, uint64_t hours) {
    const uint64_t t = now_file_time() - hours * 3600ull * 10000000ull;
    FILETIME ft = {DWORD(t), DWORD(t >> 32)};
    WIN32_FIND_DATAW found;
    HANDLE listing = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (listing != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) age_tree(join(path, name), hours);
            else {
                HANDLE f = CreateFileW(join(path, name).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
                SetFileTime(f, &ft, nullptr, &ft);
                CloseHandle(f);
            }
        } while (FindNextFileW(listing, &found));
        FindClose(listing);
    }
    HANDLE d = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    SetFileTime(d, &ft, nullptr, &ft);
    CloseHandle(d);
}

TEST(Staging, ANewVersionAppearsWholeAndNothingIsLeftBeside) {
    std::wstring dir = missing_target();
    EXPECT_FALSE(target_directory_exists());
    std::vector<TestEntry> entries = tree_entries();
    Bytes archive = archive_of(entries);
    ArchiveView view = view_of(archive);
    ASSERT_TRUE(extract_into_staging_folder(&view));
    EXPECT_TRUE(target_directory_exists());
    expect_tree(dir, entries);
    wchar_t main_executable[PATH_CHARS];
    ASSERT_TRUE(main_executable_of(&view, main_executable));
    EXPECT_EQ(std::wstring(main_executable), join(dir, L"main.exe"));
    EXPECT_EQ(names_in(parent_of(dir)), std::vector<std::wstring>{leaf_of(dir)});
    EXPECT_EQ(names_in(dir), (std::vector<std::wstring>{L".orvane-cache", L"a", L"empty", L"main.exe", L"z"}));
    EXPECT_TRUE(cache_is_current(&view));
}

TEST(Staging, AFolderUnderThisProcessIdIsNeverReused) {
    std::wstring dir = missing_target();
    std::wstring own = with_own_suffix(dir);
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
    Bytes archive = archive_from(table, Bytes());
    ArchiveView view = view_of(archive);
    EXPECT_EXIT(extract_into_staging_folder(&view), testing::ExitedWithCode(2), "");
    EXPECT_TRUE(names_in(parent_of(dir)).empty());
}

// Who wrote a leftover: its name gives the process id, the process's start
// time and its machine. A later process that got the same id started at
// another time; another machine's writer cannot be asked, so its leftover
// goes only after an hour without a change.
TEST(Leftovers, StagingFoldersOfEndedLaunchersGoAndLiveOnesStay) {
    std::wstring dir = missing_target();
    LiveProcess writer = start_live_process();
    LiveProcess later = start_live_process();
    const uint32_t other_machine = own_writer_tag().machine ^ 1;
    std::wstring live = with_writer_of(dir, writer);
    std::wstring ended = with_ended_writer(dir);
    std::wstring reused = with_writer(dir, later.pid, start_of(later.process) - 10000000, own_writer_tag().machine);
    std::wstring foreign_busy = with_writer(dir, 8, 1, other_machine);
    std::wstring foreign_quiet = with_writer(dir, 12, 1, other_machine);
    std::wstring not_ours = dir + L".tmp0123";
    std::wstring old_form = dir + L".tmp" + std::to_wstring(ENDED_PID);
    std::wstring a_file = with_writer(dir, ENDED_PID - 4, 1, own_writer_tag().machine);
    for (const std::wstring& d : {live, ended, reused, foreign_busy, foreign_quiet, not_ours, old_form}) {
        CreateDirectoryW(d.c_str(), nullptr);
        CreateDirectoryW(join(d, L"deep").c_str(), nullptr);
        CreateDirectoryW(join(d, L"deep\\er").c_str(), nullptr);
        write_file(join(d, L"deep\\er\\f.dll"), pattern(100, 1));
        write_file(join(d, L"top.exe"), pattern(100, 2));
    }
    SetFileAttributesW(join(ended, L"top.exe").c_str(), FILE_ATTRIBUTE_READONLY);
    write_file(a_file, Bytes{1});
    age_tree(foreign_quiet, 2);
    age_tree(foreign_busy, 2);
    write_file(join(foreign_busy, L"deep\\er\\new.dll"), Bytes{3});   // deep down, still written

    remove_stale_staging_folders();
    EXPECT_TRUE(exists(live));
    EXPECT_FALSE(exists(ended));
    EXPECT_FALSE(exists(reused));
    EXPECT_TRUE(exists(foreign_busy));
    EXPECT_FALSE(exists(foreign_quiet));
    EXPECT_TRUE(exists(not_ours));
    EXPECT_TRUE(exists(old_form));
    EXPECT_TRUE(exists(a_file));
    EXPECT_EQ(names_in(join(live, L"deep\\er")), std::vector<std::wstring>{L"f.dll"});
    end_live_process(&writer);
    end_live_process(&later);
}

TEST(Leftovers, TheRuleOnNames) {
    WriterTag writer = {};
    const wchar_t base[] = L"x.dll";
    const struct {
        const wchar_t* name;
        bool ours;
        uint32_t pid;
    } NAMES[] = {
        {L"x.dll.tmp4242.01dc0123456789ab.0badcafe", true, 4242},
        {L"x.dll.tmp0.0000000000000000.00000000", true, 0},
        {L"x.dll.tmp4294967295.ffffffffffffffff.ffffffff", true, 0xFFFFFFFF},
        {L"x.dll.tmp4294967296.0000000000000000.00000000", false, 0},
        {L"x.dll.tmp042.0000000000000000.00000000", false, 0},
        {L"x.dll.tmp42.000000000000000.00000000", false, 0},     // 15 digits of time
        {L"x.dll.tmp42.0000000000000000.0000000", false, 0},     // 7 of machine
        {L"x.dll.tmp42.000000000000000A.00000000", false, 0},    // upper case
        {L"x.dll.tmp42.0000000000000000.00000000x", false, 0},
        {L"x.dll.tmp4242", false, 0},                            // a user's name, or an old launcher's
        {L"x.dll.tmp", false, 0},
        {L"X.DLL.tmp42.0000000000000000.00000000", false, 0},
        {L"x.dll.TMP42.0000000000000000.00000000", false, 0},
        {L"y.dll.tmp42.0000000000000000.00000000", false, 0},
    };
    for (const auto& n : NAMES) {
        EXPECT_EQ(is_temporary_name_of(n.name, base, 5, &writer), n.ours) << narrow(n.name);
        if (n.ours) {
            EXPECT_EQ(writer.pid, n.pid) << narrow(n.name);
        }
    }
    EXPECT_EQ(temporary_suffix_start(L"1.0.0.0.tmp42.01dc0123456789ab.0badcafe", &writer), 7u);
    EXPECT_EQ(writer.start, 0x01dc0123456789abull);
    EXPECT_EQ(writer.machine, 0x0badcafeu);
    EXPECT_EQ(temporary_suffix_start(L"1.0.0.0.tmp42", &writer), 0u);
    // This process's own name is never an ended writer's; a made-up id is.
    const WriterTag own = own_writer_tag();
    EXPECT_FALSE(local_writer_has_ended(&own));
    WriterTag ended = {ENDED_PID, own.start, own.machine};
    EXPECT_TRUE(local_writer_has_ended(&ended));
    WriterTag restarted = {own.pid, own.start + 1, own.machine};
    EXPECT_TRUE(local_writer_has_ended(&restarted));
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
    const std::wstring x_ended = with_ended_writer(x), x_live = with_writer_of(x, writer);
    const std::wstring kept_ended = with_ended_writer(kept);
    const std::wstring x_users = x + L".tmp" + std::to_wstring(ENDED_PID);   // a user's file of that look
    write_file(x_ended, pattern(3000, 9));
    write_file(x_live, pattern(3000, 9));   // still being written
    write_file(x + L".tmpabc", Bytes{1});
    write_file(x_users, Bytes{1});
    write_file(kept_ended, Bytes{1});        // its file is not written
    extract_payload(&view);
    expect_tree(dir, entries);
    std::vector<std::wstring> expected = {L"kept.dll", leaf_of(kept_ended), L"x.dll", leaf_of(x_live),
                                          leaf_of(x_users), L"x.dll.tmpabc"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(join(dir, L"lib")), expected);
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
