// A damaged or tampered archive on a start that is not warm: the whole table
// and the sizes the stream records are checked before the first write, so
// both ways of unpacking end with the failure line and nothing created.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

#include "format/path_chars.h"
#include "payload/extract.h"
#include "payload/staging.h"
#include "payload_support.h"

namespace {

const std::string HEADER_LINE = "Error, couldn't find attached data header.\n";
const std::string DECODE_LINE = "Error, couldn't decode attached data.\n";

std::vector<TestEntry> base_entries() {
    return {entry_of(L"main.exe", pattern(1000, 1)), entry_of(L"lib\\a.dll", pattern(70000, 2)),
            entry_of(L"last.txt", pattern(10, 3))};
}

Bytes content_of(const std::vector<TestEntry>& entries) {
    Bytes content;
    for (const TestEntry& e : entries) content.insert(content.end(), e.data.begin(), e.data.end());
    return content;
}

// The base archive with its last entry (the one written last) changed.
Bytes with_last(const std::function<void(TestEntry&)>& change) {
    std::vector<TestEntry> entries = base_entries();
    change(entries.back());
    return archive_of(entries, stored_frame(content_of(base_entries())));
}

// A name of `units` units in components of at most 200.
std::wstring long_name(size_t units) {
    std::wstring name;
    while (units > 200) {
        name += std::wstring(199, L'd') + L"\\";
        units -= 200;
    }
    return name + std::wstring(units, L'f');
}

struct DamageCase {
    std::string what;
    Bytes archive;
    int code;
    std::string line;
};

// The damage sits in or after the last entry, so a check made as the files
// are written would already have written the ones before it.
std::vector<DamageCase> damage_cases(const std::wstring& target) {
    const std::vector<TestEntry> base = base_entries();
    const Bytes content = content_of(base);
    const Bytes table = table_only(base);
    std::vector<TestEntry> flagged = base;
    flagged.back().flags = ENTRY_FLAG_LAST;
    const Bytes good_table = table_only(flagged);
    std::vector<DamageCase> cases;
    cases.push_back({"an empty table", archive_from({}, stored_frame(content)), 2, HEADER_LINE});
    cases.push_back({"no flag-4 entry", archive_from(table, stored_frame(content)), 2, HEADER_LINE});
    Bytes trailing = good_table;
    trailing.insert(trailing.end(), {0, 0});
    cases.push_back({"bytes after the flag-4 entry", archive_from(trailing, stored_frame(content)), 2, HEADER_LINE});
    std::vector<TestEntry> last = base;
    last.back().flags = ENTRY_FLAG_LAST | ENTRY_FLAG_EXTRA_STRING;
    Bytes extra = table_only(last);
    extra.insert(extra.end(), {'x', 0, 0, 0});
    cases.push_back({"a second string on the last entry", archive_from(extra, stored_frame(content)), 2, HEADER_LINE});
    cases.push_back({"an unknown flag on the last entry",
                     with_last([](TestEntry& e) { e.flags = ENTRY_FLAG_LAST | 8; }), 2, HEADER_LINE});
    cases.push_back({"a name up out of the target",
                     with_last([](TestEntry& e) { e.name = L"..\\up.txt"; }), 2, HEADER_LINE});
    cases.push_back({"a device name", with_last([](TestEntry& e) { e.name = L"lib\\NUL"; }), 2, HEADER_LINE});
    cases.push_back({"a stream name", with_last([](TestEntry& e) { e.name = L"main.exe:hidden"; }), 2, HEADER_LINE});
    cases.push_back({"sizes that add up past 2^64 - 1",
                     with_last([](TestEntry& e) { e.size = ~uint64_t(0) - 70000; }), 2, HEADER_LINE});
    cases.push_back({"sizes beyond the content size the frame records",
                     archive_of(base, sized_frame(content, content.size() - 1)), 2, DECODE_LINE});
    cases.push_back({"a stream that is no zstd frame", archive_of(base, content), 2, DECODE_LINE});
    cases.push_back({"an empty stream", archive_from(good_table, {}), 2, DECODE_LINE});
    // The first frame records half, and its blocks run past the stream's end.
    Bytes first = sized_frame(Bytes(content.begin(), content.begin() + 40000), 40000);
    first.resize(first.size() - 100);
    cases.push_back({"the first of two frames cut short", archive_of(base, first), 2, DECODE_LINE});
    // The target path fills the bound: with the temporary suffix it would
    // not fit, and the run stops as the append itself would.
    const size_t longest = PATH_CHARS - 1 - target.size() - 1;
    cases.push_back({"a name with no room for the temporary suffix",
                     with_last([&](TestEntry& e) { e.name = long_name(longest); }), 3, ""});
    return cases;
}

TEST(TableCheckDeathTest, ADamagedArchiveEndsTheRunWithNothingCreated) {
    for (bool first_start : {true, false}) {
        const std::wstring dir = first_start ? missing_target() : scratch_target();
        for (const DamageCase& c : damage_cases(dir)) {
            SCOPED_TRACE(c.what + (first_start ? ", into a staging folder" : ", file by file"));
            const ArchiveView view = view_of(c.archive);
            EXPECT_EXIT(
                {
                    plain_lines_to_stderr();
                    if (first_start) extract_into_staging_folder(&view);
                    else extract_payload(&view);
                },
                testing::ExitedWithCode(c.code), testing::Matcher<const std::string&>(c.line));
            EXPECT_TRUE(names_in(first_start ? parent_of(dir) : dir).empty());
        }
    }
}

// Surplus decoded bytes and frames that record no size pass the check; so
// does garbage where the table needs nothing decoded.
TEST(TableCheck, StreamsThatHoldWhatTheTableNeedsPass) {
    const std::vector<TestEntry> base = base_entries();
    Bytes content = content_of(base);
    Bytes more = content;
    more.insert(more.end(), 5000, 0xAB);
    const Bytes half(content.begin(), content.begin() + 40000);
    const Bytes rest(content.begin() + 40000, content.end());
    Bytes two = sized_frame(half, half.size());
    const Bytes second = sized_frame(rest, rest.size());
    two.insert(two.end(), second.begin(), second.end());
    Bytes skipped = skippable_frame(20);
    skipped.insert(skipped.end(), two.begin(), two.end());
    const struct {
        const char* what;
        std::vector<TestEntry> entries;
        Bytes stream;
    } CASES[] = {
        {"a frame that records its size", base, sized_frame(content, content.size())},
        {"a frame that records more", base, sized_frame(more, more.size())},
        {"a frame that records no size", base, stored_frame(content)},
        {"two frames that record their sizes", base, two},
        {"a skippable frame first", base, skipped},
        {"empty files over no stream at all", {entry_of(L"main.exe", {}), entry_of(L"b", {})}, Bytes{0xFF}},
    };
    // A folder of its own per case: the extraction remembers the folders it
    // has made for the rest of the process.
    int n = 0;
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        const std::wstring dir = scratch_target((L"target" + std::to_wstring(n++)).c_str());
        const Bytes archive = archive_of(c.entries, c.stream);
        const ArchiveView view = view_of(archive);
        extract_payload(&view);
        for (const TestEntry& e : c.entries) EXPECT_TRUE(read_file(join(dir, e.name)) == e.data) << narrow(e.name);
    }
}

}  // namespace
