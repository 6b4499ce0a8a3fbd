// The image name handed to process creation: the main executable's path
// while it is shorter than MAX_PATH, else a short (8.3) form of it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "launcher/child_image.h"
#include "format/path_chars.h"
#include "tests/win/support/child_run.h"

namespace {

// Made through the \\?\ form, which every Windows takes beyond MAX_PATH.
void make_file(const std::wstring& folder, const std::wstring& relative)
{
    std::wstring path = folder;
    size_t at = 0;
    while ((at = relative.find(L'\\', at)) != std::wstring::npos) {
        CreateDirectoryW((L"\\\\?\\" + folder + L"\\" + relative.substr(0, at)).c_str(), nullptr);
        ++at;
    }
    const HANDLE file = CreateFileW((L"\\\\?\\" + folder + L"\\" + relative).c_str(), GENERIC_WRITE, 0,
                                    nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
}

wchar_t main_executable_path[PATH_CHARS];

void set_main_executable(const std::wstring& path)
{
    ASSERT_LT(path.size(), PATH_CHARS);
    wmemcpy(main_executable_path, path.c_str(), path.size() + 1);
}

std::wstring long_form(const std::wstring& path)
{
    static wchar_t out[PATH_CHARS];
    const DWORD n = GetLongPathNameW(path.c_str(), out, PATH_CHARS);
    return n == 0 || n >= PATH_CHARS ? L"<none>" : std::wstring(out, n);
}

}  // namespace

TEST(ChildImage, APathBelowMaxPathIsTakenAsItIs)
{
    const std::wstring folder = fresh_folder(L"image-short");
    make_file(folder, L"app.exe");
    set_main_executable(folder + L"\\app.exe");
    EXPECT_EQ(child_image_name(main_executable_path), main_executable_path);
}

TEST(ChildImage, ALongFolderIsShortenedAndTheFileNameKept)
{
    const std::wstring folder = fresh_folder(L"image-long");
    const std::wstring part(200, L'L');
    const std::wstring relative = part + L"\\" + part + L"\\Application.exe";
    make_file(folder, relative);
    set_main_executable(folder + L"\\" + relative);
    ASSERT_GE(wcslen(main_executable_path), 260u);
    const std::wstring image = child_image_name(main_executable_path);
    EXPECT_LT(image.size(), 260u);
    EXPECT_EQ(image.substr(image.size() - 16), L"\\Application.exe");
    EXPECT_EQ(long_form(image), long_form(main_executable_path));
}

TEST(ChildImage, ALongFileNameIsShortenedWhenTheFolderAloneIsNotEnough)
{
    const std::wstring folder = fresh_folder(L"image-name");
    const std::wstring relative = std::wstring(40, L'd') + L"\\" + std::wstring(240, L'N') + L".exe";
    make_file(folder, relative);
    set_main_executable(folder + L"\\" + relative);
    const std::wstring image = child_image_name(main_executable_path);
    EXPECT_LT(image.size(), 260u);
    EXPECT_EQ(long_form(image), long_form(main_executable_path));
}

TEST(ChildImage, APathWithNoFormBelowMaxPathEndsTheRun)
{
    const std::wstring folder = fresh_folder(L"image-deep");
    std::wstring relative;   // one-unit names have no shorter form
    for (int i = 0; i < 130; ++i) relative += L"d\\";
    relative += L"a.exe";
    make_file(folder, relative);
    set_main_executable(folder + L"\\" + relative);
    EXPECT_EXIT(child_image_name(main_executable_path), testing::ExitedWithCode(2),
                "^Error, couldn't launch child \\(\\[Error 206\\] ");
}
