// A write that the system reports as successful but short must never put a
// truncated file in place.
#include <windows.h>

#include <gtest/gtest.h>

#include "payload/extract.h"
#include "payload/staging.h"
#include "payload_support.h"
#include "tests/win/support/import_hook.h"

namespace {

ImportHook* write_hook = nullptr;

// The last piece of every file lands one byte short while the system
// reports success, as a write to a full volume may; the failure report on
// the standard handles goes out whole.
BOOL WINAPI short_last_piece(HANDLE file, LPCVOID data, DWORD n, LPDWORD written, LPOVERLAPPED overlapped)
{
    auto write = original_of<BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED)>(*write_hook);
    if (file == GetStdHandle(STD_OUTPUT_HANDLE) || file == GetStdHandle(STD_ERROR_HANDLE) || n == 0 ||
        n >= 32768)
        return write(file, data, n, written, overlapped);
    BOOL ok = write(file, data, n - 1, written, overlapped);
    SetLastError(ERROR_SUCCESS);
    return ok;
}

std::string disk_full_line() {
    wchar_t text[512] = L"";
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_DISK_FULL, 0, text,
                   512, nullptr);
    std::wstring system_text = text;
    while (!system_text.empty() && (system_text.back() == L'\n' || system_text.back() == L'\r'))
        system_text.pop_back();
    return "Error, couldn't unpack file to target path. ([Error 112] " + narrow(system_text) + ")\n";
}

// The temporary file that got the short write goes too.
TEST(ShortWriteDeathTest, EndsTheRunAndLeavesTheTargetAsItWas) {
    std::wstring dir = scratch_target();
    std::vector<TestEntry> entries = {entry_of(L"main.exe", pattern(40000, 1))};
    write_file(join(dir, L"main.exe"), pattern(40000, 2));   // an old file of the same size
    Bytes archive = archive_of(entries);
    ArchiveView view = view_of(archive);
    EXPECT_EXIT(
        {
            write_hook = new ImportHook("WriteFile", reinterpret_cast<void*>(short_last_piece));
            extract_payload(&view);
        },
        testing::ExitedWithCode(2), testing::Matcher<const std::string&>(disk_full_line()));
    EXPECT_TRUE(read_file(join(dir, L"main.exe")) == pattern(40000, 2));
    EXPECT_EQ(names_in(dir), std::vector<std::wstring>{L"main.exe"});
}

// A first start that runs out of room leaves no staging folder behind.
TEST(ShortWriteDeathTest, AFirstStartLeavesNothing) {
    std::wstring dir = missing_target();
    std::vector<TestEntry> entries = {entry_of(L"main.exe", pattern(40000, 1)), entry_of(L"lib\\x.dll", pattern(40000, 2))};
    Bytes archive = archive_of(entries);
    ArchiveView view = view_of(archive);
    EXPECT_EXIT(
        {
            write_hook = new ImportHook("WriteFile", reinterpret_cast<void*>(short_last_piece));
            extract_into_staging_folder(&view);
        },
        testing::ExitedWithCode(2), testing::Matcher<const std::string&>(disk_full_line()));
    EXPECT_TRUE(names_in(parent_of(dir)).empty());
}

}  // namespace
