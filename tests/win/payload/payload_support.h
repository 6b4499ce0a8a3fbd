// Small archives (on the tests' one writer, tests/archive_bytes.h) and zstd
// frames built in memory, and a scratch target directory per test.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "format/archive.h"
#include "tests/archive_bytes.h"
#include "tests/win/support/utf8.h"

// zstd frames written by hand: raw blocks carry their bytes, RLE blocks one
// byte repeated. Window 128 KiB, no content size, no checksum.
// A compressed block of raw literals and no sequences is decoded whole, so
// the decoder takes all its input at once.
enum BlockType { RAW_BLOCK = 0, RLE_BLOCK = 1, COMPRESSED_BLOCK = 2 };
struct Block {
    BlockType type;
    Bytes bytes;          // raw, literals: the content; rle: one byte
    uint32_t count;       // rle: how many times
};
Block raw_block(const Bytes& bytes);
Block rle_block(uint8_t byte, uint32_t count);
Block literals_block(const Bytes& bytes);   // at most 131,068 bytes
// Without `ends` no block is marked last: the frame stops after the blocks
// given, as a stream cut at a block boundary does.
Bytes zstd_frame(const std::vector<Block>& blocks, bool ends = true);
// The same content as one frame of raw blocks of at most 128 KiB.
Bytes stored_frame(const Bytes& content);
// A skippable frame: decodes to nothing.
Bytes skippable_frame(uint32_t length);
// stored_frame whose header records `recorded` as its content size, as the
// packer's frames do.
Bytes sized_frame(const Bytes& content, uint64_t recorded);

Bytes pattern(size_t size, uint32_t seed);
uint32_t crc_entry(const Bytes& data);   // the stored checksum of the data's zlib CRC-32

struct TestEntry {
    std::wstring name;
    Bytes data;
    uint32_t flags;
    uint32_t checksum;
    uint64_t size;
};
// Entry with the checksum and size of its data and no flags.
TestEntry entry_of(const std::wstring& name, const Bytes& data);

// Header, file table (the last entry gets flag 4 unless some entry already
// carries it) and stream; `stream` empty means stored_frame of the contents.
Bytes archive_of(std::vector<TestEntry> entries, const Bytes& stream = Bytes());
Bytes table_only(const std::vector<TestEntry>& entries);   // flags as given

// Tables of these entries (flags set here) that do not end as the format
// says, each with the index of the first entry a check counts as stale.
struct ImproperTable {
    const char* what;
    Bytes table;
    uint32_t first_stale;
};
std::vector<ImproperTable> tables_without_a_proper_end(std::vector<TestEntry> entries);
// Header, the table bytes and the stream bytes as given.
Bytes archive_from(const Bytes& table, const Bytes& stream);
ArchiveView view_of(const Bytes& archive);

// A fresh, empty directory named after the running test, made the target
// directory. The same test gives the same directory in a death test's child.
std::wstring scratch_target(const wchar_t* leaf = L"target");
// The same, but the target directory does not exist yet: a first start.
std::wstring missing_target();
std::wstring parent_of(const std::wstring& path);
std::wstring leaf_of(const std::wstring& path);
std::wstring join(const std::wstring& dir, const std::wstring& name);

void write_file(const std::wstring& path, const Bytes& data);
Bytes read_file(const std::wstring& path, bool* present = nullptr);
bool exists(const std::wstring& path);
uint64_t last_write_time(const std::wstring& path);
void set_last_write_time(const std::wstring& path, uint64_t t);
uint64_t now_file_time();
// Volume serial and file index: tells a rewritten file from one kept in place.
uint64_t file_identity(const std::wstring& path);
std::vector<std::wstring> names_in(const std::wstring& dir);
std::string regex_quote(const std::string& text);

// The launcher's plain failure lines go to standard output, and a death
// test sees standard error only: called first in a death test's statement,
// before anything is written, so that the line can be matched.
void plain_lines_to_stderr();
