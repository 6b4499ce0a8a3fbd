// The tree remover's two ways, over real folders. Links need Unix links,
// which a Windows program under Wine cannot make: those cases are in
// tests/e2e/test_cache_links.py.
#include "paths/remove_tree.h"

#include "tests/win/support/child_run.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

bool exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void write_file(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    WriteFile(file, "data", 4, &written, nullptr);
    CloseHandle(file);
}

// root\a.txt, root\sub\b.txt, root\sub\deeper\c.txt, root\empty
void make_tree(const std::wstring& root)
{
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((root + L"\\sub").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((root + L"\\sub\\deeper").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((root + L"\\empty").c_str(), nullptr));
    write_file(root + L"\\a.txt");
    write_file(root + L"\\sub\\b.txt");
    write_file(root + L"\\sub\\deeper\\c.txt");
}

struct Held {
    HANDLE file = INVALID_HANDLE_VALUE;
    ~Held() { if (file != INVALID_HANDLE_VALUE) CloseHandle(file); }
};

struct RemovalCase {
    const char* label;
    // Changes the tree before the removal; what it holds open stays open
    // until the removal has answered.
    std::function<void(const std::wstring& root, Held* held)> prepare;
    TreeRemoval how;
    bool gone;
    // The entries left (relative to the root) when the tree is not gone.
    std::vector<const wchar_t*> left;
};

void hold(Held* held, const std::wstring& path, DWORD share)
{
    held->file = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held->file, INVALID_HANDLE_VALUE) << GetLastError();
}

const std::vector<const wchar_t*> WHOLE_TREE = {L"a.txt", L"sub", L"sub\\b.txt", L"sub\\deeper",
                                                L"sub\\deeper\\c.txt", L"empty"};

TEST(RemoveTree, WhatGoesAndWhatStaysInEachWay)
{
    const auto nothing = [](const std::wstring&, Held*) {};
    const auto read_only = [](const std::wstring& root, Held*) {
        SetFileAttributesW((root + L"\\sub\\b.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        SetFileAttributesW((root + L"\\sub\\deeper").c_str(), FILE_ATTRIBUTE_READONLY);
    };
    const auto held_unshared = [](const std::wstring& root, Held* held) {
        hold(held, root + L"\\sub\\deeper\\c.txt", FILE_SHARE_READ);
    };
    const RemovalCase CASES[] = {
        {"a plain tree", nothing, REMOVE_WHAT_CAN_GO, true, {}},
        {"a plain tree", nothing, REMOVE_ONLY_IF_UNUSED, true, {}},
        // (Not the careful way: Windows refuses write access to a read-only
        // file, which then counts as in use; Wine, run as root, gives it.)
        {"a read-only file and folder", read_only, REMOVE_WHAT_CAN_GO, true, {}},
        // Everything else goes; the file and the folders that hold it stay.
        {"a file held open", held_unshared, REMOVE_WHAT_CAN_GO, false, {L"sub", L"sub\\deeper", L"sub\\deeper\\c.txt"}},
        {"a file held open", held_unshared, REMOVE_ONLY_IF_UNUSED, false, WHOLE_TREE},
    };
    int n = 0;
    for (const RemovalCase& c : CASES) {
        SCOPED_TRACE(std::string(c.label) + (c.how == REMOVE_WHAT_CAN_GO ? ", what can go" : ", only if unused"));
        const std::wstring root = fresh_folder(L"remove-tree") + L"\\tree" + std::to_wstring(n++);
        make_tree(root);
        bool gone = false;
        {
            Held held;
            c.prepare(root, &held);
            gone = remove_tree(root.c_str(), c.how);
        }
        EXPECT_EQ(gone, c.gone);
        EXPECT_EQ(exists(root), !c.gone);
        size_t left = 0;
        for (const wchar_t* entry : WHOLE_TREE) {
            const bool expected = std::find_if(c.left.begin(), c.left.end(), [&](const wchar_t* e) {
                return std::wstring(e) == entry;
            }) != c.left.end();
            EXPECT_EQ(exists(root + L"\\" + entry), expected) << testing::PrintToString(std::wstring(entry));
            left += expected;
        }
        EXPECT_EQ(left, c.left.size());
    }
}

// A tree deep enough that each folder's walk is in the middle of its
// parent's. Not beyond MAX_PATH: Wine gives no final path longer than that,
// so that part of a tree stays under Wine (remove_tree.cpp).
TEST(RemoveTree, ADeepTreeGoesWhole)
{
    const std::wstring root = fresh_folder(L"remove-tree-deep") + L"\\deep";
    ASSERT_LT(root.size() + 20, size_t(MAX_PATH));
    std::wstring path = root;
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    while (path.size() + 6 < MAX_PATH) {
        path += L"\\d";
        ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << path.size() << " " << GetLastError();
        write_file(path + L"\\f");
    }
    EXPECT_FALSE(folder_in_use(root.c_str()));
    EXPECT_TRUE(remove_tree(root.c_str(), REMOVE_WHAT_CAN_GO));
    EXPECT_FALSE(exists(root));
}

TEST(RemoveTree, OnlyAFolderIsRemoved)
{
    const std::wstring base = fresh_folder(L"remove-tree-not-folder");
    const std::wstring file = base + L"\\file";
    write_file(file);
    for (TreeRemoval how : {REMOVE_WHAT_CAN_GO, REMOVE_ONLY_IF_UNUSED}) {
        EXPECT_FALSE(remove_tree(file.c_str(), how));
        EXPECT_TRUE(exists(file));
        EXPECT_FALSE(remove_tree((base + L"\\missing").c_str(), how));
    }
}

TEST(RemoveTree, AFileGoesReadOnlyOrNotAndInUseIsFound)
{
    const std::wstring base = fresh_folder(L"remove-tree-file");
    write_file(base + L"\\plain");
    write_file(base + L"\\read-only");
    SetFileAttributesW((base + L"\\read-only").c_str(), FILE_ATTRIBUTE_READONLY);
    delete_file_itself((base + L"\\plain").c_str());
    delete_file_itself((base + L"\\read-only").c_str());
    EXPECT_FALSE(exists(base + L"\\plain"));
    EXPECT_FALSE(exists(base + L"\\read-only"));

    make_tree(base + L"\\tree");
    EXPECT_FALSE(folder_in_use((base + L"\\tree").c_str()));
    {
        Held held;
        hold(&held, base + L"\\tree\\sub\\deeper\\c.txt", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        EXPECT_TRUE(folder_in_use((base + L"\\tree").c_str()));
    }
    EXPECT_TRUE(folder_in_use((base + L"\\missing").c_str()));
}

}  // namespace
