// file_checksum: the CRC-32 of a file on disk, 0 only for failure.
#include <windows.h>

#include <gtest/gtest.h>

#include "payload/extract.h"
#include "payload_support.h"

namespace {

TEST(FileChecksum, ContentCases) {
    const struct {
        const char* what;
        Bytes data;
        uint32_t expected;
    } CASES[] = {
        {"empty file", {}, 1},
        {"CRC-32 of 0", {0x9d, 0x0a, 0xd9, 0x6d}, 1},
        {"check value", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0xCBF43926u},
        {"one byte", {0}, 0xD202EF8Du},
        {"larger than one mapping page", pattern(70001, 3), crc_entry(pattern(70001, 3))},
    };
    std::wstring dir = scratch_target();
    for (const auto& c : CASES) {
        std::wstring path = join(dir, L"f");
        write_file(path, c.data);
        EXPECT_EQ(file_checksum(path.c_str()), c.expected) << c.what;
    }
}

TEST(FileChecksum, ZeroWhenTheFileCannotBeRead) {
    std::wstring dir = scratch_target();
    CreateDirectoryW(join(dir, L"sub").c_str(), nullptr);
    EXPECT_EQ(file_checksum(join(dir, L"missing").c_str()), 0u);
    EXPECT_EQ(file_checksum(join(dir, L"sub").c_str()), 0u);
    EXPECT_EQ(file_checksum(join(dir, L"missing-dir\\f").c_str()), 0u);
}

TEST(FileChecksum, ReadsAFileThatAnotherHandleHoldsOpenForWriting) {
    std::wstring path = join(scratch_target(), L"busy");
    write_file(path, {'a', 'b', 'c'});
    HANDLE other = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(file_checksum(path.c_str()), 0x352441C2u);
    CloseHandle(other);
}

}  // namespace
