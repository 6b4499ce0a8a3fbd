// Walking a whole file table: the packer's reader, and the launcher's one
// walk (next_entry), which also stops at a second string and says which
// rule ended it.
#include <gtest/gtest.h>

#include "placed_archive.h"
#include "tools/archive/reader.h"

namespace {

// The four-unit extra string goes in only when flags hold ENTRY_FLAG_EXTRA_STRING; otherwise
// entry_bytes gets a null pointer. With the default three-unit name, entry(0) takes 24 bytes, the
// offset at which ReportsWhatIsWrong expects its second entry.
Bytes entry(uint32_t flags, uint32_t name_units = 3) {
    Bytes extra = units_of(4);
    return entry_bytes(flags, 1, 10, units_of(name_units),
                       (flags & ENTRY_FLAG_EXTRA_STRING) ? &extra : nullptr);
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One table with two sets of expectations, since the two walks differ on a second string: for
// entries with flags 0, 2, 4 the packer's reader takes all three, while the launcher's walk gives
// one and stops with WALK_SECOND_STRING.
struct WalkCase {
    const char* what;
    Bytes table;
    bool complete;
    size_t entries_read;
    bool launcher_complete;
    size_t launcher_entries;
    WalkBreak launcher_break;   // which rule ended the launcher's walk
};

TEST(Walk, EndsOnlyAtTheFlag4EntryThatEndsTheTable) {
    const WalkCase cases[] = {
        {"empty table", Bytes(), true, 0, true, 0, WALK_UNBROKEN},
        {"one entry", entry(4), true, 1, true, 1, WALK_UNBROKEN},
        {"three entries", join({entry(0), entry(1), entry(5)}), true, 3, true, 3, WALK_UNBROKEN},
        {"flag 2 entry walked over", join({entry(0), entry(2), entry(4)}), true, 3, false, 1, WALK_SECOND_STRING},
        {"two bytes after the last entry", join({entry(4), Bytes(2, 0)}), false, 1, false, 1, WALK_BYTES_AFTER_LAST},
        {"sixteen bytes after the last entry", join({entry(0), entry(4), Bytes(16, 0)}), false, 2, false, 2, WALK_BYTES_AFTER_LAST},
        {"a whole entry after the last entry", join({entry(4), entry(0)}), false, 1, false, 1, WALK_BYTES_AFTER_LAST},
        {"no flag 4 entry, table filled exactly", join({entry(0), entry(1)}), false, 2, false, 2, WALK_NO_LAST_ENTRY},
        {"no flag 4 entry, short rest", join({entry(0), Bytes(10, 0)}), false, 1, false, 1, WALK_ENTRY_INVALID},
        {"invalid entry in the middle", join({entry(0), entry(8), entry(4)}), false, 1, false, 1, WALK_ENTRY_INVALID},
    };
    for (const WalkCase& c : cases) {
        Bytes archive = archive_bytes(c.table.size(), 16, c.table, Bytes(16, 0), Bytes());
        PlacedArchive p;
        place_archive(archive, &p);
        ArchiveView view;
        // Framing has to pass even for the broken tables, so that what fails below is the walk and
        // not the check before it.
        ASSERT_TRUE(check_archive_framing(p.data, p.size, &view)) << c.what;
        std::vector<FileEntry> entries;
        std::string problem;
        EXPECT_EQ(walk_file_table(view, &entries, &problem), c.complete) << c.what;
        // Entries read before the break stay in the list: two stray bytes after a single flag 4
        // entry still leave one.
        EXPECT_EQ(entries.size(), c.entries_read) << c.what;
        if (!c.complete) {
            EXPECT_FALSE(problem.empty()) << c.what;
        }
        TableWalk walk = walk_table(&view);
        FileEntry e;
        size_t given = 0;
        while (next_entry(&walk, &e)) ++given;
        // next_entry returns false both at a proper end and at a break, so the count alone can't
        // tell them apart; walk_complete and broken do.
        EXPECT_EQ(walk_complete(&walk), c.launcher_complete) << c.what;
        EXPECT_EQ(given, c.launcher_entries) << c.what;
        EXPECT_EQ(walk.broken, c.launcher_break) << c.what;
        EXPECT_FALSE(next_entry(&walk, &e)) << c.what << ": a walk that is over stays over";
    }
}

// The messages are compared whole. Entries are counted from 1 and offsets from the start of the
// table, so an invalid entry behind one good entry is number 2.
TEST(Walk, ReportsWhatIsWrong) {
    struct { Bytes table; const char* problem; } cases[] = {
        {join({entry(4), Bytes(6, 0)}), "6 bytes follow the last entry in the file table"},
        {join({entry(0)}), "no entry marks the end of the file table (flag 4)"},
        {join({entry(0), entry(9)}), "entry 2 at table offset 24 is invalid"},
    };
    for (auto& c : cases) {
        Bytes archive = archive_bytes(c.table.size(), 0, c.table, Bytes(), Bytes());
        ArchiveView view;
        ASSERT_TRUE(check_archive_framing(archive.data(), archive.size(), &view));
        std::vector<FileEntry> entries;
        std::string problem;
        EXPECT_FALSE(walk_file_table(view, &entries, &problem));
        EXPECT_EQ(problem, c.problem);
    }
}

}  // namespace
