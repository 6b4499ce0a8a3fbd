#include "paths/directories.h"

#include "tests/win/support/child_run.h"
#include "tests/win/support/import_hook.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

namespace {

// Every path handed to CreateDirectoryW, which still does its work.
std::vector<std::wstring> created;
ImportHook* create_hook = nullptr;

BOOL WINAPI recording_create_directory(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes)
{
    created.push_back(path);
    return original_of<BOOL(WINAPI*)(LPCWSTR, LPSECURITY_ATTRIBUTES)>(*create_hook)(path, attributes);
}

class Directories : public testing::Test {
protected:
    void SetUp() override
    {
        created.clear();
        create_hook = new ImportHook("CreateDirectoryW", reinterpret_cast<void*>(recording_create_directory));
        base = fresh_folder(test_name());
        created.clear();
    }
    void TearDown() override
    {
        delete create_hook;
        create_hook = nullptr;
    }
    static const wchar_t* test_name()
    {
        static std::wstring name;
        const char* n = testing::UnitTest::GetInstance()->current_test_info()->name();
        name.assign(n, n + strlen(n));
        return name.c_str();
    }
    std::wstring base;
};

bool is_directory(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring profile_folder()
{
    wchar_t folder[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, folder);
    return folder;
}

}  // namespace

TEST_F(Directories, AKnownDirectoryCostsNoSecondCall)
{
    const std::wstring d = base + L"\\made";
    EXPECT_TRUE(ensure_directory(d.c_str()));
    EXPECT_TRUE(is_directory(d));
    EXPECT_EQ(created, std::vector<std::wstring>{d});

    // Removed behind its back, it is still taken as there: no call is made.
    ASSERT_TRUE(RemoveDirectoryW(d.c_str()));
    EXPECT_TRUE(ensure_directory(d.c_str()));
    EXPECT_FALSE(is_directory(d));
    EXPECT_EQ(created.size(), 1u);

    // Another way of writing it is another entry, and costs one call.
    const std::wstring other = base + L"\\MADE";
    EXPECT_TRUE(ensure_directory(other.c_str()));
    EXPECT_EQ(created.size(), 2u);
}

TEST_F(Directories, ExistingDirectoriesAndFilesCountAsPresent)
{
    const std::wstring d = base + L"\\there";
    ASSERT_TRUE(CreateDirectoryW(d.c_str(), nullptr));
    created.clear();
    EXPECT_TRUE(ensure_directory(d.c_str()));
    EXPECT_EQ(created.size(), 1u);

    const std::wstring file = base + L"\\a file";
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(ensure_directory(file.c_str()));
}

TEST_F(Directories, AMissingParentIsAFailureThatIsNotRemembered)
{
    const std::wstring parent = base + L"\\missing";
    const std::wstring d = parent + L"\\child";
    EXPECT_FALSE(ensure_directory(d.c_str()));
    EXPECT_EQ(created.size(), 1u);
    ASSERT_TRUE(CreateDirectoryW(parent.c_str(), nullptr));
    EXPECT_TRUE(ensure_directory(d.c_str()));
    EXPECT_EQ(created.size(), 3u) << "tried again, and made";
    EXPECT_TRUE(is_directory(d));
}

TEST_F(Directories, DriveDesignatorsNeedNoCall)
{
    for (const wchar_t* drive : {L"C:", L"Q:", L"?:", L"\u00e9:"}) EXPECT_TRUE(ensure_directory(drive));
    EXPECT_TRUE(created.empty());
    // Not remembered either: each call answers again without a call.
    EXPECT_TRUE(ensure_directory(L"Q:"));
    EXPECT_TRUE(created.empty());
    // Only exactly two units ending in a colon.
    EXPECT_FALSE(ensure_directory(L"Q:x"));
    EXPECT_FALSE(ensure_directory(L"Q::"));
    EXPECT_EQ(created.size(), 2u);
}

TEST_F(Directories, ParentsAreMadeNearestFirstClimbingOnlyWhenMissing)
{
    const std::wstring w = base + L"\\w";
    ASSERT_TRUE(CreateDirectoryW(w.c_str(), nullptr));
    created.clear();
    EXPECT_TRUE(create_parent_directories((w + L"\\a\\b\\f").c_str()));
    EXPECT_EQ(created, (std::vector<std::wstring>{w + L"\\a\\b", w + L"\\a", w + L"\\a\\b"}));
    EXPECT_TRUE(is_directory(w + L"\\a\\b"));

    // Both are known now: a sibling file costs nothing.
    created.clear();
    EXPECT_TRUE(create_parent_directories((w + L"\\a\\b\\g").c_str()));
    EXPECT_TRUE(created.empty());

    // A deeper climb, over three missing levels.
    created.clear();
    EXPECT_TRUE(create_parent_directories((w + L"\\p\\q\\r\\f").c_str()));
    EXPECT_EQ(created, (std::vector<std::wstring>{w + L"\\p\\q\\r", w + L"\\p\\q", w + L"\\p",
                                                  w + L"\\p\\q", w + L"\\p\\q\\r"}));
}

TEST_F(Directories, ADeepClimbMakesEveryLevel)
{
    // Two hundred missing levels: climbed one by one to the existing base,
    // then made on the way back down.
    const int LEVELS = 200;
    std::wstring deepest = base;
    for (int i = 0; i < LEVELS; ++i) deepest += L"\\a";
    EXPECT_TRUE(create_parent_directories((deepest + L"\\f").c_str()));
    EXPECT_TRUE(is_directory(deepest));
    ASSERT_EQ(created.size(), size_t(2 * LEVELS - 1));
    EXPECT_EQ(created.front(), deepest);
    EXPECT_EQ(created[LEVELS - 1], base + L"\\a");
    EXPECT_EQ(created.back(), deepest);
}

TEST_F(Directories, PathsWithoutParentsOrUnderKnownFolders)
{
    for (const wchar_t* path : {L"f", L"\\f", L"Q:\\f"}) EXPECT_TRUE(create_parent_directories(path));
    EXPECT_TRUE(created.empty());

    // The profile folder, written as the folder lookup gives it, ends a
    // climb without a call.
    const std::wstring profile = profile_folder();
    EXPECT_TRUE(create_parent_directories((profile + L"\\f").c_str()));
    EXPECT_TRUE(created.empty());

    // A doubled backslash makes an empty last level: the system refuses it
    // and the climb goes on to the level above.
    const std::wstring d = base + L"\\doubled";
    EXPECT_TRUE(create_parent_directories((d + L"\\\\f").c_str()));
    EXPECT_TRUE(is_directory(d));
}

TEST_F(Directories, TooLongAPathStops)
{
    const std::wstring longest = base + L"\\" + std::wstring(4095 - base.size() - 1, L'x');
    ASSERT_EQ(longest.size(), 4095u);
    EXPECT_TRUE(create_parent_directories(longest.c_str()));
    EXPECT_EXIT(create_parent_directories((longest + L"x").c_str()), testing::ExitedWithCode(3), "");
    EXPECT_EXIT(create_parent_directories(nullptr), testing::ExitedWithCode(3), "");
}

TEST_F(Directories, TheListHoldsAtMost1024Entries)
{
    // In a process of its own: the list is process-wide.
    EXPECT_EXIT(
        {
            // The first entry is the profile folder; 1,023 more are remembered.
            std::vector<std::wstring> made;
            for (int i = 0; i < 1024; ++i) {
                made.push_back(base + L"\\d" + std::to_wstring(i));
                if (!ensure_directory(made.back().c_str())) exit(10);
            }
            // Remembered: removed, it is still answered without a call.
            RemoveDirectoryW(made[1022].c_str());
            if (!ensure_directory(made[1022].c_str()) || is_directory(made[1022])) exit(11);
            // Past the cap: answered, but made again each time.
            RemoveDirectoryW(made[1023].c_str());
            if (!ensure_directory(made[1023].c_str()) || !is_directory(made[1023])) exit(12);
            const std::wstring extra = base + L"\\extra";
            if (!ensure_directory(extra.c_str()) || !is_directory(extra)) exit(13);
            exit(0);
        },
        testing::ExitedWithCode(0), "");
}

namespace {

HRESULT WINAPI no_folder(HWND, int, HANDLE, DWORD, LPWSTR)
{
    return E_FAIL;
}

}  // namespace

TEST(DirectoriesHome, AProfileFolderThatCannotBeFoundIsReported)
{
    EXPECT_EXIT(
        {
            ImportHook hook("SHGetFolderPathW", reinterpret_cast<void*>(no_folder));
            ensure_directory(L"C:\\x");
        },
        testing::ExitedWithCode(3), "Error, couldn't runtime expand spec '\\{HOME\\}'\\.");
}
