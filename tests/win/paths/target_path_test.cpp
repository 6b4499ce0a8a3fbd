#include "paths/target_path.h"

#include "tests/name_rule_cases.h"
#include "tests/win/support/child_run.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

void set_target_directory(const std::wstring& text)
{
    ASSERT_LT(text.size(), PATH_CHARS);
    wmemcpy(target_directory, text.c_str(), text.size() + 1);
}

// The name as the archive stores it: UTF-16LE bytes, here at an odd address.
std::vector<uint8_t> name_bytes(const std::wstring& name)
{
    std::vector<uint8_t> bytes(1);
    for (wchar_t u : name) {
        bytes.push_back(static_cast<uint8_t>(u));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    return bytes;
}

}  // namespace

TEST(TargetPath, JoinsDirectoryAndNameWithinTheBound)
{
    struct JoinCase {
        size_t directory_units;
        size_t name_units;
        bool fits;
    };
    const JoinCase cases[] = {
        {4000, 94, true},    // 4,095 units: the longest path
        {4000, 95, false},
        {4093, 1, true},
        {4093, 2, false},
        {0, 4094, true},
        {0, 4095, false},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.directory_units) + " + " + std::to_string(c.name_units));
        const std::wstring directory(c.directory_units, L'd');
        const std::wstring name(c.name_units, L'\u00e9');
        set_target_directory(directory);
        const std::vector<uint8_t> bytes = name_bytes(name);
        static wchar_t out[PATH_CHARS];
        wmemset(out, L'#', PATH_CHARS);
        const bool fits = make_target_path(bytes.data() + 1, static_cast<uint32_t>(2 * name.size()), out);
        EXPECT_EQ(fits, c.fits);
        const std::wstring expected = directory + L"\\" + (c.fits ? name : L"");
        EXPECT_TRUE(std::wstring(out) == expected) << wcslen(out);
    }
}

TEST(TargetPath, NamesAreCopiedUnitForUnit)
{
    set_target_directory(L"C:\\t\\");
    // Units beyond ASCII and an odd trailing byte, which is not read.
    const std::wstring name = L"a\\b\u00e9\u4e2d\\c";
    std::vector<uint8_t> bytes = name_bytes(name);
    bytes.push_back(0x41);
    wchar_t out[PATH_CHARS];
    ASSERT_TRUE(make_target_path(bytes.data() + 1, static_cast<uint32_t>(2 * name.size() + 1), out));
    EXPECT_STREQ(out, L"C:\\t\\\\a\\b\u00e9\u4e2d\\c") << "the backslash is added even after one";
}

// Every name the shared rules refuse, a device, a stream, a drive or root,
// "..", trailing dots or blanks, is no target path.
TEST(TargetPath, NamesTheRulesRefuseAreNoTargetPath)
{
    set_target_directory(L"C:\\t");
    for (const NameRuleCase& c : NAME_RULE_CASES) {
        const std::wstring name(c.name, c.name + std::char_traits<char16_t>::length(c.name));
        SCOPED_TRACE(testing::PrintToString(name));
        const std::vector<uint8_t> bytes = name_bytes(name);
        wchar_t out[PATH_CHARS];
        const bool accepted = c.fault == NAME_FITS;
        EXPECT_EQ(make_target_path(bytes.data() + 1, static_cast<uint32_t>(2 * name.size()), out), accepted);
        EXPECT_TRUE(std::wstring(out) == (accepted ? L"C:\\t\\" + name : std::wstring(L"C:\\t\\")));
    }
    // The launcher's own files at the root are never an entry's target.
    const struct {
        const wchar_t* name;
        bool accepted;
    } OWN[] = {{L".orvane-cache", false}, {L".ORVANE-pending", false}, {L".orvane-x\\y.dll", false},
               {L"sub\\.orvane-cache", true}, {L".orvane", true}, {L"x.orvane-cache", true}};
    for (const auto& c : OWN) {
        const std::vector<uint8_t> bytes = name_bytes(c.name);
        wchar_t out[PATH_CHARS];
        EXPECT_EQ(make_target_path(bytes.data() + 1, static_cast<uint32_t>(2 * wcslen(c.name)), out), c.accepted)
            << testing::PrintToString(std::wstring(c.name));
    }
}

TEST(TargetPath, ADirectoryWithNoRoomForTheBackslashStops)
{
    EXPECT_EXIT(
        {
            set_target_directory(std::wstring(4095, L'd'));
            wchar_t out[PATH_CHARS];
            const uint8_t none = 0;
            make_target_path(&none, 0, out);
        },
        testing::ExitedWithCode(3), "");
}

TEST(TargetPath, RelativeDirectoriesAreMadeAbsolute)
{
    const std::wstring base = fresh_folder(L"absolute");
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(base.c_str()));

    set_target_directory(L"rel\\cache");
    make_absolute_target_dir();
    EXPECT_EQ(std::wstring(target_directory), base + L"\\rel\\cache");

    set_target_directory(L"C:\\already\\absolute");
    make_absolute_target_dir();
    EXPECT_STREQ(target_directory, L"C:\\already\\absolute");

    // The longest full path that fits, 4,095 units.
    const std::wstring longest = std::wstring(L"C:\\") + std::wstring(4092, L'x');
    set_target_directory(longest);
    make_absolute_target_dir();
    EXPECT_TRUE(std::wstring(target_directory) == longest);

    SetCurrentDirectoryW(saved);
}

// A closing separator names the same folder as none (so a first start
// stages beside it, not inside it); a root keeps the separator it needs.
TEST(TargetPath, ClosingSeparatorsGoExceptARootsOwn)
{
    const struct {
        const wchar_t* given;
        const wchar_t* full;
    } CASES[] = {
        {L"C:\\cache\\app\\", L"C:\\cache\\app"},
        {L"C:\\cache\\app\\\\\\", L"C:\\cache\\app"},
        {L"C:\\cache/app/", L"C:\\cache\\app"},
        {L"C:\\cache\\app", L"C:\\cache\\app"},
        {L"C:\\", L"C:\\"},
        {L"C:\\\\", L"C:\\"},
        {L"C:/", L"C:\\"},
        {L"\\\\server\\share\\", L"\\\\server\\share\\"},
        {L"\\\\server\\share\\dir\\", L"\\\\server\\share\\dir"},
        {L"\\\\?\\C:\\", L"\\\\?\\C:\\"},
        {L"\\\\?\\C:\\dir\\", L"\\\\?\\C:\\dir"},
        {L"\\\\?\\UNC\\server\\share\\", L"\\\\?\\UNC\\server\\share\\"},
        {L"\\\\?\\unc\\server\\share\\dir\\", L"\\\\?\\unc\\server\\share\\dir"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.given)));
        set_target_directory(c.given);
        make_absolute_target_dir();
        EXPECT_TRUE(std::wstring(target_directory) == c.full) << testing::PrintToString(std::wstring(target_directory));
    }
}

TEST(TargetPath, AFullPathTooLongStops)
{
    // Short as given, too long once the current directory is put before it.
    EXPECT_EXIT(
        {
            SetCurrentDirectoryW(L"C:\\windows");
            set_target_directory(std::wstring(4090, L'x'));
            make_absolute_target_dir();
        },
        testing::ExitedWithCode(3), "");
}
