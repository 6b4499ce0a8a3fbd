// The file table grouped by folder: every file lands in the folder of its
// exact path, folders are numbered by their first file and list their files
// in table order, and a leaf is found only under its exact units.
#include "payload/table_folders.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Names as the archive holds them: UTF-16LE at odd offsets.
struct Names {
    std::vector<uint8_t> bytes;
    std::vector<FileEntry> entries;

    explicit Names(const std::vector<std::u16string>& names) {
        size_t total = 1;
        for (const auto& n : names) total += 2 * n.size() + 1;
        bytes.resize(total);
        size_t at = 1;
        for (const auto& n : names) {
            FileEntry e{};
            e.name = bytes.data() + at;
            e.name_units = uint32_t(n.size());
            for (char16_t u : n) {
                bytes[at++] = uint8_t(u);
                bytes[at++] = uint8_t(u >> 8);
            }
            ++at;   // the next name one byte further, so alignment varies
            entries.push_back(e);
        }
    }
};

struct Grouped {
    std::vector<uint8_t> memory;
    TableFolders t;

    explicit Grouped(const Names& names) : memory(table_folders_bytes(uint32_t(names.entries.size()))) {
        start_table_folders(&t, memory.data(), uint32_t(names.entries.size()));
        for (const FileEntry& e : names.entries) add_table_file(&t, &e);
    }
};

std::u16string folder_of(const std::u16string& name) {
    size_t cut = name.rfind(u'\\');
    return cut == std::u16string::npos ? u"" : name.substr(0, cut);
}

std::u16string leaf_of(const std::u16string& name) {
    size_t cut = name.rfind(u'\\');
    return cut == std::u16string::npos ? name : name.substr(cut + 1);
}

uint32_t find(const TableFolders& t, uint32_t folder, const std::u16string& leaf) {
    std::wstring w(leaf.begin(), leaf.end());
    return find_table_file(&t, folder, w.data(), w.size());
}

// Checks the grouping against a plain map of folder paths.
void expect_grouping(const std::vector<std::u16string>& names) {
    Names n(names);
    Grouped g(n);
    const TableFolders& t = g.t;
    ASSERT_EQ(t.file_count, names.size());
    std::map<std::u16string, std::vector<uint32_t>> by_folder;
    std::vector<std::u16string> first_seen;
    for (uint32_t i = 0; i < names.size(); ++i) {
        auto& files = by_folder[folder_of(names[i])];
        if (files.empty()) first_seen.push_back(folder_of(names[i]));
        files.push_back(i);
    }
    ASSERT_EQ(t.folder_count, first_seen.size());
    for (uint32_t d = 0; d < t.folder_count; ++d) {
        const std::vector<uint32_t>& expected = by_folder[first_seen[d]];
        std::vector<uint32_t> chained;
        for (uint32_t i = t.folders[d].first_file; i != NO_FILE; i = t.files[i].next_in_folder) chained.push_back(i);
        EXPECT_EQ(chained, expected) << "folder " << d;
        EXPECT_EQ(t.folders[d].file_count, expected.size());
        for (uint32_t i : expected) EXPECT_EQ(t.files[i].folder, d);
    }
    for (uint32_t i = 0; i < names.size(); ++i) {
        const uint32_t d = t.files[i].folder;
        EXPECT_EQ(find(t, d, leaf_of(names[i])), i);
        std::u16string other = leaf_of(names[i]);
        other.back() = other.back() == u'X' ? u'Y' : u'X';
        EXPECT_EQ(find(t, d, other), NO_FILE);
        // Another folder never gives this file, whatever its leaves.
        if (t.folder_count > 1) {
            EXPECT_NE(find(t, (d + 1) % t.folder_count, leaf_of(names[i])), i);
        }
    }
}

TEST(TableFolders, GroupsByExactFolderInTableOrder) {
    const std::vector<std::vector<std::u16string>> CASES = {
        {u"main.exe"},
        {u"main.exe", u"lib\\a.dll", u"b.txt", u"lib\\c.dll", u"lib\\deep\\d.txt", u"e.txt", u"lib\\deep\\f"},
        // Two spellings of one folder are two groups; a leaf differing only
        // in case is another leaf.
        {u"Lib\\a", u"lib\\a", u"LIB\\A", u"lib\\A"},
        // A folder whose name is another's prefix, and a file named like a folder.
        {u"ab\\x", u"a\\x", u"abc\\x", u"a", u"ab", u"a\\b\\x"},
        {u"\u00b5\\\u039c", u"\u039c\\\u00b5", u"\u00b5\\\u00b5"},
    };
    for (const auto& names : CASES) expect_grouping(names);
}

// Enough files for long hash chains and many folders, in an order that
// scatters every folder's files through the table.
TEST(TableFolders, ManyScatteredFilesStayWithTheirFolders) {
    std::vector<std::u16string> names;
    for (int i = 0; i < 5000; ++i) {
        int folder = (i * 7919) % 41;
        std::string n = folder == 0 ? "" : "tcl\\d" + std::to_string(folder % 13) + "\\s" + std::to_string(folder) + "\\";
        n += "f" + std::to_string(i) + (i % 3 == 0 ? ".tcl" : ".msg");
        names.emplace_back(n.begin(), n.end());
    }
    expect_grouping(names);
}

}  // namespace
