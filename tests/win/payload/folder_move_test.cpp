// The staging folder's move failing: because another launcher's tree is
// there now, or for another reason (a scanner holding a file, say).
#include <windows.h>

#include <gtest/gtest.h>

#include "payload/main_entry.h"
#include "payload/cache_check.h"
#include "payload/stamp.h"
#include "payload/staging.h"
#include "payload_support.h"
#include "tests/win/support/import_hook.h"

namespace {

enum class FolderMove { ANOTHER_WON, REFUSED };
FolderMove folder_move;
ImportHook* move_hook = nullptr;

// Stands in for the move of the staging folder (the only move without
// MOVEFILE_REPLACE_EXISTING); the moves of single files go through.
BOOL WINAPI chosen_folder_move(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    auto move = original_of<BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD)>(*move_hook);
    if (flags & MOVEFILE_REPLACE_EXISTING) return move(from, to, flags);
    if (folder_move == FolderMove::ANOTHER_WON) {
        // Another launcher's tree took the place first: here one file of its own.
        CreateDirectoryW(to, nullptr);
        CloseHandle(CreateFileW((std::wstring(to) + L"\\theirs").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                0, nullptr));
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

bool staged_with(FolderMove how, const ArchiveView* view)
{
    folder_move = how;
    ImportHook hook("MoveFileExW", reinterpret_cast<void*>(chosen_folder_move));
    move_hook = &hook;
    bool moved = extract_into_staging_folder(view);
    move_hook = nullptr;
    return moved;
}

std::vector<TestEntry> tree_entries() {
    return {entry_of(L"main.exe", pattern(70000, 1)), entry_of(L"a\\b\\deep.bin", pattern(200000, 2)),
            entry_of(L"a\\one", Bytes{7}), entry_of(L"empty", {})};
}


TEST(FolderMove, AnotherLaunchersTreeStaysAndTheStagingFolderGoes) {
    std::wstring dir = scratch_target();
    RemoveDirectoryW(dir.c_str());
    Bytes archive = archive_of(tree_entries());
    ArchiveView view = view_of(archive);
    EXPECT_FALSE(staged_with(FolderMove::ANOTHER_WON, &view));
    EXPECT_EQ(names_in(parent_of(dir)), std::vector<std::wstring>{leaf_of(dir)});
    EXPECT_EQ(names_in(dir), std::vector<std::wstring>{L"theirs"});
    wchar_t main_executable[PATH_CHARS];
    ASSERT_TRUE(main_executable_of(&view, main_executable));
    EXPECT_EQ(std::wstring(main_executable), join(dir, L"main.exe"));
    EXPECT_FALSE(cache_is_current(&view));   // the per-file path takes over
}

TEST(FolderMove, ARefusedMoveMovesTheFilesOneByOne) {
    std::wstring dir = scratch_target();
    RemoveDirectoryW(dir.c_str());
    std::vector<TestEntry> entries = tree_entries();
    Bytes archive = archive_of(entries);
    ArchiveView view = view_of(archive);
    EXPECT_TRUE(staged_with(FolderMove::REFUSED, &view));
    EXPECT_EQ(names_in(parent_of(dir)), std::vector<std::wstring>{leaf_of(dir)});
    for (const TestEntry& e : entries) {
        EXPECT_TRUE(read_file(join(dir, e.name)) == e.data) << narrow(e.name);
        EXPECT_TRUE(carries_checksum_stamp(last_write_time(join(dir, e.name)), e.checksum)) << narrow(e.name);
    }
    EXPECT_TRUE(cache_is_current(&view));
}

}  // namespace
