// The staging folder's move failing: because another launcher's tree is
// there now, or for another reason (a scanner holding a file, say).
#include <windows.h>

#include <gtest/gtest.h>

#include "launcher/main_executable.h"
#include "payload/cache_check.h"
#include "payload/stamp.h"
#include "payload/staging.h"
#include "failing_move_folder.h"
#include "payload_support.h"

namespace {

std::vector<TestEntry> tree_entries() {
    return {entry_of(L"main.exe", pattern(70000, 1)), entry_of(L"a\\b\\deep.bin", pattern(200000, 2)),
            entry_of(L"a\\one", Bytes{7}), entry_of(L"empty", {})};
}

std::wstring parent_of(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }
std::wstring leaf_of(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

TEST(FolderMove, AnotherLaunchersTreeStaysAndTheStagingFolderGoes) {
    std::wstring dir = scratch_target();
    RemoveDirectoryW(dir.c_str());
    Bytes archive = archive_of(tree_entries());
    ArchiveView view = view_of(archive);
    folder_move = FolderMove::ANOTHER_WON;
    EXPECT_FALSE(extract_into_staging_folder(&view));
    folder_move = FolderMove::REAL;
    EXPECT_EQ(names_in(parent_of(dir)), std::vector<std::wstring>{leaf_of(dir)});
    EXPECT_EQ(names_in(dir), std::vector<std::wstring>{L"theirs"});
    EXPECT_EQ(std::wstring(main_executable_path), join(dir, L"main.exe"));
    EXPECT_FALSE(cache_is_current(&view));   // the per-file path takes over
}

TEST(FolderMove, ARefusedMoveMovesTheFilesOneByOne) {
    std::wstring dir = scratch_target();
    RemoveDirectoryW(dir.c_str());
    std::vector<TestEntry> entries = tree_entries();
    Bytes archive = archive_of(entries);
    ArchiveView view = view_of(archive);
    folder_move = FolderMove::REFUSED;
    EXPECT_TRUE(extract_into_staging_folder(&view));
    folder_move = FolderMove::REAL;
    EXPECT_EQ(names_in(parent_of(dir)), std::vector<std::wstring>{leaf_of(dir)});
    for (const TestEntry& e : entries) {
        EXPECT_TRUE(read_file(join(dir, e.name)) == e.data) << narrow(e.name);
        EXPECT_TRUE(carries_checksum_stamp(last_write_time(join(dir, e.name)), e.checksum)) << narrow(e.name);
    }
    EXPECT_TRUE(cache_is_current(&view));
}

}  // namespace
