#include "payload_support.h"

#include "tests/win/support/remove_tree.h"

#include <windows.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "format/checksum_rule.h"
#include "paths/target_path.h"

Block raw_block(const Bytes& bytes) { return Block{RAW_BLOCK, bytes, 0}; }
Block rle_block(uint8_t byte, uint32_t count) { return Block{RLE_BLOCK, Bytes{byte}, count}; }

Block literals_block(const Bytes& bytes) {
    uint32_t n = uint32_t(bytes.size());
    Bytes body = {uint8_t((n << 4) | (3 << 2)), uint8_t(n >> 4), uint8_t(n >> 12)};   // raw literals
    body.insert(body.end(), bytes.begin(), bytes.end());
    body.push_back(0);   // no sequences
    return Block{COMPRESSED_BLOCK, body, 0};
}

Bytes zstd_frame(const std::vector<Block>& blocks, bool ends) {
    Bytes out;
    put_u32(&out, 0xFD2FB528u);
    out.push_back(0x00);        // no content size, no checksum, no dictionary
    out.push_back(7 << 3);      // window 2^(10 + 7) = 128 KiB
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        uint32_t size = b.type == RLE_BLOCK ? b.count : uint32_t(b.bytes.size());
        uint32_t header = (size << 3) | (uint32_t(b.type) << 1) | (ends && i + 1 == blocks.size() ? 1u : 0u);
        out.push_back(uint8_t(header));
        out.push_back(uint8_t(header >> 8));
        out.push_back(uint8_t(header >> 16));
        out.insert(out.end(), b.bytes.begin(), b.bytes.end());
    }
    if (blocks.empty() && ends) {   // one empty last block
        out.push_back(1);
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

Bytes stored_frame(const Bytes& content) {
    std::vector<Block> blocks;
    for (size_t at = 0; at < content.size(); at += 131072) {
        size_t n = std::min<size_t>(131072, content.size() - at);
        blocks.push_back(raw_block(Bytes(content.begin() + at, content.begin() + at + n)));
    }
    return zstd_frame(blocks);
}

Bytes skippable_frame(uint32_t length) {
    Bytes out;
    put_u32(&out, 0x184D2A50u);
    put_u32(&out, length);
    out.resize(out.size() + length, 0xEE);
    return out;
}

Bytes sized_frame(const Bytes& content, uint64_t recorded) {
    Bytes plain = stored_frame(content);
    Bytes out(plain.begin(), plain.begin() + 4);
    out.push_back(0xC0);            // an 8-byte content size, no checksum, no dictionary
    out.push_back(plain[5]);        // the same window
    put_u64(&out, recorded);
    out.insert(out.end(), plain.begin() + 6, plain.end());
    return out;
}

Bytes pattern(size_t size, uint32_t seed) {
    Bytes out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = uint8_t(x);
    }
    return out;
}

uint32_t crc_entry(const Bytes& data) {
    return checksum_from_crc(uint32_t(crc32(0, data.data(), uInt(data.size()))));
}

TestEntry entry_of(const std::wstring& name, const Bytes& data) {
    return TestEntry{name, data, 0, crc_entry(data), data.size()};
}

Bytes table_only(const std::vector<TestEntry>& entries) {
    Bytes table;
    for (const TestEntry& e : entries) {
        Bytes entry = entry_bytes(e.flags, e.checksum, e.size, name_units(e.name));
        table.insert(table.end(), entry.begin(), entry.end());
    }
    return table;
}

std::vector<ImproperTable> tables_without_a_proper_end(std::vector<TestEntry> entries) {
    for (auto& e : entries) e.flags = 0;
    Bytes no_last = table_only(entries);
    entries.back().flags = ENTRY_FLAG_LAST;
    Bytes trailing = table_only(entries);
    trailing.push_back(0);
    trailing.push_back(0);
    const uint32_t count = uint32_t(entries.size());
    return {
        {"empty table", {}, 0},
        {"no flag-4 entry", no_last, count},
        {"bytes after the flag-4 entry", trailing, count},
        {"table cut inside the last name", Bytes(no_last.begin(), no_last.end() - 3), count - 1},
    };
}

Bytes archive_from(const Bytes& table, const Bytes& stream) {
    return archive_bytes(table.size(), stream.size(), table, stream, Bytes());
}

Bytes archive_of(std::vector<TestEntry> entries, const Bytes& stream) {
    bool has_last = false;
    for (const TestEntry& e : entries) has_last = has_last || (e.flags & ENTRY_FLAG_LAST);
    if (!has_last && !entries.empty()) entries.back().flags |= ENTRY_FLAG_LAST;
    Bytes content;
    for (const TestEntry& e : entries) content.insert(content.end(), e.data.begin(), e.data.end());
    Bytes s = stream.empty() ? stored_frame(content) : stream;
    return archive_from(table_only(entries), s);
}

ArchiveView view_of(const Bytes& archive) {
    ArchiveView view{};
    EXPECT_TRUE(check_archive_framing(archive.data(), archive.size(), &view));
    return view;
}

std::wstring scratch_target(const wchar_t* leaf) {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    std::wstring base = std::wstring(temp) + L"orvane-payload-test";
    CreateDirectoryW(base.c_str(), nullptr);
    std::wstring dir = base + L"\\" + std::wstring(name.begin(), name.end());
    remove_tree(dir);
    CreateDirectoryW(dir.c_str(), nullptr);
    std::wstring target = dir + L"\\" + leaf;
    CreateDirectoryW(target.c_str(), nullptr);
    wcscpy(target_directory, target.c_str());
    return target;
}

std::wstring missing_target() {
    std::wstring dir = scratch_target();
    RemoveDirectoryW(dir.c_str());
    return dir;
}

std::wstring parent_of(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }
std::wstring leaf_of(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

std::wstring join(const std::wstring& dir, const std::wstring& name) { return dir + L"\\" + name; }

void write_file(const std::wstring& path, const Bytes& data) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << narrow(path);
    DWORD written = 0;
    if (!data.empty()) WriteFile(h, data.data(), DWORD(data.size()), &written, nullptr);
    CloseHandle(h);
    ASSERT_EQ(written, data.size());
}

Bytes read_file(const std::wstring& path, bool* present) {
    Bytes out;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (present) *present = h != INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE) return out;
    uint8_t buf[65536];
    DWORD n;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.insert(out.end(), buf, buf + n);
    CloseHandle(h);
    return out;
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

uint64_t last_write_time(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d)) return 0;
    return (uint64_t(d.ftLastWriteTime.dwHighDateTime) << 32) | d.ftLastWriteTime.dwLowDateTime;
}

void set_last_write_time(const std::wstring& path, uint64_t t) {
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << narrow(path);
    FILETIME ft{DWORD(t), DWORD(t >> 32)};
    SetFileTime(h, nullptr, nullptr, &ft);
    CloseHandle(h);
}

uint64_t now_file_time() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

uint64_t file_identity(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info;
    BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) return 0;
    return (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

std::vector<std::wstring> names_in(const std::wstring& dir) {
    std::vector<std::wstring> out;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") out.push_back(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    std::sort(out.begin(), out.end());
    return out;
}

std::string regex_quote(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

void plain_lines_to_stderr() { SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE)); }
