// A start that fails while it unpacks takes back what it made, before its
// failure line: its staging folder, the temporary file it was writing, and
// nothing else.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

#include "report/fail.h"
#include "payload/extract.h"
#include "paths/append.h"
#include "format/path_chars.h"
#include "payload/staging.h"
#include "payload/temporary_name.h"
#include "payload/undo_on_failure.h"
#include "payload_support.h"

namespace {

const std::string DECODE_LINE = "Error, couldn't decode attached data.\n";

std::vector<TestEntry> tree_entries() {
    return {entry_of(L"main.exe", pattern(70000, 1)), entry_of(L"a\\b\\deep.bin", pattern(200000, 2)),
            entry_of(L"a\\one", Bytes{7}), entry_of(L"z\\last", pattern(40000, 3))};
}

// Every name below dir, folders included.
std::vector<std::wstring> names_below(const std::wstring& dir) {
    std::vector<std::wstring> out;
    for (const std::wstring& name : names_in(dir)) {
        out.push_back(name);
        for (const std::wstring& deeper : names_below(join(dir, name))) out.push_back(join(name, deeper));
    }
    return out;
}

Bytes content_of(const std::vector<TestEntry>& entries) {
    Bytes content;
    for (const TestEntry& e : entries) content.insert(content.end(), e.data.begin(), e.data.end());
    return content;
}

struct LateFailure {
    const char* what;
    std::vector<TestEntry> entries;
    Bytes stream;
    std::string line;   // a regular expression
};

// Failures that only the writing meets: the archive passes the checks made
// before it.
std::vector<LateFailure> late_failures() {
    const std::vector<TestEntry> base = tree_entries();
    const Bytes content = content_of(base);
    Bytes cut = stored_frame(content);
    cut.resize(cut.size() - 1000);
    std::vector<TestEntry> wrong_sum = base;
    wrong_sum.back().checksum ^= 0x100;
    const std::vector<TestEntry> clash = {entry_of(L"main.exe", pattern(70000, 1)), entry_of(L"a", Bytes{1}),
                                          entry_of(L"a\\b", Bytes{2})};
    return {
        {"a stream cut short", base, cut, regex_quote(DECODE_LINE)},
        {"data that does not match its checksum", wrong_sum, stored_frame(content), regex_quote(DECODE_LINE)},
        {"a file where a folder must go", clash, Bytes(),
         "Error, failed to open '.*\\\\a\\\\b.*' for writing\\.\n"},
    };
}

TEST(UndoDeathTest, AFailedFirstStartLeavesNeitherTheTargetNorAStagingFolder) {
    for (const LateFailure& c : late_failures()) {
        SCOPED_TRACE(c.what);
        const std::wstring dir = missing_target();
        const Bytes archive = archive_of(c.entries, c.stream);
        const ArchiveView view = view_of(archive);
        EXPECT_EXIT(
            {
                plain_lines_to_stderr();
                extract_into_staging_folder(&view);
            },
            testing::ExitedWithCode(2), testing::ContainsRegex("^" + c.line + "$"));
        EXPECT_TRUE(names_in(parent_of(dir)).empty());
    }
}

// The files put in place before the failure are right and stay; the file
// being written goes with its temporary name.
TEST(UndoDeathTest, AFailedRepairLeavesNoTemporaryFile) {
    for (const LateFailure& c : late_failures()) {
        SCOPED_TRACE(c.what);
        const std::wstring dir = scratch_target();
        const Bytes archive = archive_of(c.entries, c.stream);
        const ArchiveView view = view_of(archive);
        EXPECT_EXIT(
            {
                plain_lines_to_stderr();
                extract_payload(&view);
            },
            testing::ExitedWithCode(2), testing::ContainsRegex("^" + c.line + "$"));
        for (const std::wstring& name : names_below(dir)) EXPECT_EQ(name.find(L".tmp"), std::wstring::npos) << narrow(name);
        EXPECT_TRUE(read_file(join(dir, L"main.exe")) == pattern(70000, 1));
    }
}

// A folder of this process's staging name that was already there (an
// ended process with the same id left it) is never this run's to remove.
TEST(UndoDeathTest, AStagingFolderOfThisNameThatWasThereStays) {
    const std::wstring dir = missing_target();
    const std::vector<TestEntry> entries = tree_entries();
    const Bytes archive = archive_of(entries);
    const ArchiveView view = view_of(archive);
    EXPECT_EXIT(
        {
            // In the child: the folder of the child's own name.
            static wchar_t own[PATH_CHARS];
            WideBuffer name = wide_buffer(own, PATH_CHARS);
            append_text(&name, dir.c_str());
            append_temporary_suffix(&name);
            const std::wstring child_own = own;
            CreateDirectoryW(child_own.c_str(), nullptr);
            write_file(join(child_own, L"old"), Bytes{1});
            if (!extract_into_staging_folder(&view)) fail_decode();
        },
        testing::ExitedWithCode(2), "");
    const std::vector<std::wstring> left = names_in(parent_of(dir));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(names_in(join(parent_of(dir), left[0])), std::vector<std::wstring>{L"old"});
}

// A tree moved into place is the cache folder now: a failure after it,
// the child's start say, leaves it whole.
TEST(UndoDeathTest, ATreeInPlaceStaysWhenTheRunFailsAfterIt) {
    const std::wstring dir = missing_target();
    const std::vector<TestEntry> entries = tree_entries();
    const Bytes archive = archive_of(entries);
    const ArchiveView view = view_of(archive);
    EXPECT_EXIT(
        {
            extract_into_staging_folder(&view);
            fail_launch_child(ERROR_FILE_NOT_FOUND);
        },
        testing::ExitedWithCode(2), testing::ContainsRegex("^Error, couldn.t launch child \\(\\[Error 2\\] "));
    EXPECT_EQ(names_in(parent_of(dir)), std::vector<std::wstring>{leaf_of(dir)});
    for (const TestEntry& e : entries) EXPECT_TRUE(read_file(join(dir, e.name)) == e.data) << narrow(e.name);
}

// The fatal stop undoes too. A file still open in the folder is closed
// first, as Windows removes neither an open file nor a folder holding one;
// what was forgotten stays.
TEST(UndoDeathTest, AFatalStopTakesBackWhatIsRegisteredAndNothingElse) {
    const std::wstring dir = scratch_target();
    const std::wstring folder = join(dir, L"staged");
    const std::wstring temporary = join(dir, L"file.tmp");
    const auto open_new = [](const std::wstring& path) {
        return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    };
    const struct {
        const char* what;
        bool folder_goes;
        bool temporary_goes;
        std::function<void()> record;
    } CASES[] = {
        {"a staging folder with a file open in it", true, false,
         [&] {
             undo_on_failure_remove_folder(folder.c_str());
             undo_on_failure_close_file(open_new(join(folder, L"sub\\open")), nullptr);
         }},
        {"a temporary file, open", false, true,
         [&] { undo_on_failure_close_file(open_new(temporary), temporary.c_str()); }},
        {"both, forgotten", false, false,
         [&] {
             undo_on_failure_remove_folder(folder.c_str());
             HANDLE file = open_new(temporary);
             undo_on_failure_close_file(file, temporary.c_str());
             CloseHandle(file);
             undo_on_failure_forget_file();
             undo_on_failure_forget_folder();
         }},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        scratch_target();
        EXPECT_EXIT(
            {
                CreateDirectoryW(folder.c_str(), nullptr);
                CreateDirectoryW(join(folder, L"sub").c_str(), nullptr);
                write_file(join(folder, L"sub\\done"), Bytes{1});
                write_file(temporary, Bytes{2});
                c.record();
                fatal_stop();
            },
            testing::ExitedWithCode(3), "");
        EXPECT_EQ(exists(folder), !c.folder_goes);
        EXPECT_EQ(exists(temporary), !c.temporary_goes);
    }
}

}  // namespace
