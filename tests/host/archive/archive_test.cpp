// The framing checks and the entry reader over hand-made archives.
#include <gtest/gtest.h>

#include "placed_archive.h"
#include "format/archive.h"

namespace {

bool framing_of(const Bytes& archive, ArchiveView* view) {
    PlacedArchive p;
    place_archive(archive, &p);
    bool ok = check_archive_framing(p.data, p.size, view);
    if (ok) {
        EXPECT_EQ(view->table_start, p.data + 16);
        EXPECT_EQ(view->stream_start, view->table_end);
        EXPECT_LE(view->table_end + view->stream_size, p.data + p.size);
    }
    return ok;
}

struct FramingCase {
    const char* what;
    uint64_t table_size, stream_size;
    size_t table_bytes, stream_bytes, tail_bytes;   // what actually follows the header
    bool passes;
};

const uint64_t MAX64 = ~(uint64_t)0;

TEST(Framing, SizesAgainstTheArchiveLength) {
    const FramingCase cases[] = {
        {"empty table and stream, no tail", 0, 0, 0, 0, 0, true},
        {"table fills the archive", 40, 0, 40, 0, 0, true},
        {"table one byte past the archive", 41, 0, 40, 0, 0, false},
        {"stream ends at the archive's end", 10, 30, 10, 30, 0, true},
        {"stream one byte past the archive", 10, 31, 10, 30, 0, false},
        {"stream past the end behind a tail", 10, 40, 10, 30, 9, false},
        {"tail of 1 byte", 10, 20, 10, 20, 1, true},
        {"tail of 9 bytes", 10, 20, 10, 20, 9, true},
        {"tail of 1000 bytes", 10, 20, 10, 20, 1000, true},
        {"table size 2^64-1", MAX64, 0, 40, 0, 0, false},
        {"stream size 2^64-1", 0, MAX64, 0, 40, 0, false},
        {"table plus stream wraps to the length", 8, MAX64 - 7, 8, 16, 0, false},
        {"table plus stream wraps to zero", 16, (uint64_t)0 - 16, 16, 0, 0, false},
    };
    for (const FramingCase& c : cases) {
        Bytes archive = archive_bytes(c.table_size, c.stream_size, Bytes(c.table_bytes, 0x11),
                                      Bytes(c.stream_bytes, 0x22), Bytes(c.tail_bytes, 0x33));
        ArchiveView view;
        EXPECT_EQ(framing_of(archive, &view), c.passes) << c.what;
        if (c.passes) {
            EXPECT_EQ((uint64_t)(view.table_end - view.table_start), c.table_size) << c.what;
            EXPECT_EQ(view.stream_size, c.stream_size) << c.what;
        }
    }
}

TEST(Framing, ArchivesShorterThanTheHeaderFail) {
    for (size_t n : {0, 1, 8, 15}) {
        Bytes archive(n, 0);   // every size field that fits reads 0
        ArchiveView view;
        EXPECT_FALSE(framing_of(archive, &view)) << n << " bytes";
    }
    ArchiveView view;
    EXPECT_TRUE(framing_of(Bytes(16, 0), &view));
}

TEST(Framing, TableLimitIs256MiB) {
    const uint64_t limit = 268435456;
    for (uint64_t table : {limit, limit + 1}) {
        Bytes archive = archive_bytes(table, 0, Bytes(), Bytes(), Bytes());
        archive.resize(16 + limit + 1, 0);   // room for either table
        ArchiveView view;
        EXPECT_EQ(check_archive_framing(archive.data(), archive.size(), &view), table == limit)
            << "table size " << table;
    }
}

// One entry alone as the whole table; zero bytes follow the table (as a
// stream) so that a reader looking past the table's end finds terminators.
// The archive stays alive until the next call, for the entry's pointers.
bool entry_in_table(const Bytes& table, FileEntry* e, const Bytes& after = Bytes(64, 0)) {
    Bytes archive = archive_bytes(table.size(), after.size(), table, after, Bytes());
    static PlacedArchive p;
    place_archive(archive, &p);
    ArchiveView view;
    if (!check_archive_framing(p.data, p.size, &view)) {
        ADD_FAILURE() << "framing";
        return false;
    }
    bool ok = read_file_entry(&view, view.table_start, e);
    if (ok) {
        EXPECT_LE(e->next, view.table_end);
        e->next = (const uint8_t*)(uintptr_t)(e->next - view.table_start);   // as an offset
    }
    return ok;
}

TEST(Entry, FieldsAreDecodedUnaligned) {
    Bytes name = units_of(3);
    FileEntry e;
    ASSERT_TRUE(entry_in_table(entry_bytes(5, 0xDEADBEEF, 0x0123456789ABCDEFull, name), &e));
    EXPECT_EQ(e.flags, 5u);
    EXPECT_EQ(e.checksum, 0xDEADBEEFu);
    EXPECT_EQ(e.size, 0x0123456789ABCDEFull);
    EXPECT_EQ(e.name_units, 3u);
    EXPECT_EQ(e.name[0], 'a');
    EXPECT_EQ(e.name[4], 'c');
    EXPECT_EQ(e.extra, nullptr);
    EXPECT_EQ((uintptr_t)e.next, 16u + 8u);
}

TEST(Entry, NameLength) {
    struct { const char* what; Bytes name; bool valid; } cases[] = {
        {"one unit", units_of(1), true},
        {"4,095 units", units_of(4095), true},
        {"4,096 units, terminator after them", units_of(4096), false},
        {"empty name", units_of(0), false},
    };
    for (auto& c : cases) {
        FileEntry e;
        Bytes table = entry_bytes(4, 1, 1, c.name);
        EXPECT_EQ(entry_in_table(table, &e), c.valid) << c.what;
        if (c.valid) {
            EXPECT_EQ(e.name_units, c.name.size() / 2 - 1) << c.what;
            EXPECT_EQ((uintptr_t)e.next, table.size()) << c.what;
        }
    }
}

TEST(Entry, EverythingMustLieBeforeTheTableEnd) {
    struct { const char* what; Bytes table; } cases[] = {
        {"no bytes left", Bytes()},
        {"15 bytes left", Bytes(15, 0)},
        {"fixed part only", entry_bytes(4, 1, 1, Bytes())},
        {"name without terminator", entry_bytes(4, 1, 1, units_of(5, false))},
        {"terminator half inside the table",
         [] { Bytes t = entry_bytes(4, 1, 1, units_of(5, false)); t.push_back(0); return t; }()},
        {"odd byte before the end",
         [] { Bytes t = entry_bytes(4, 1, 1, units_of(5, false)); t.push_back('x'); return t; }()},
    };
    for (auto& c : cases) {
        FileEntry e;
        EXPECT_FALSE(entry_in_table(c.table, &e)) << c.what;
    }
    // Fifteen bytes at the end of a longer table, not at its start.
    Bytes table = entry_bytes(0, 1, 1, units_of(2));
    table.resize(table.size() + 15, 0);
    Bytes archive = archive_bytes(table.size(), 0, table, Bytes(), Bytes());
    PlacedArchive p;
    place_archive(archive, &p);
    ArchiveView view;
    ASSERT_TRUE(check_archive_framing(p.data, p.size, &view));
    FileEntry first, second;
    ASSERT_TRUE(read_file_entry(&view, view.table_start, &first));
    EXPECT_FALSE(read_file_entry(&view, first.next, &second));
}

TEST(Entry, Flags) {
    struct { uint32_t flags; bool valid; } cases[] = {
        {0, true}, {1, true}, {4, true}, {5, true}, {3, true}, {7, true},
        {8, false}, {9, false}, {12, false}, {0x10, false}, {0x100, false},
        {0x80000000u, false}, {0xFFFFFFFFu, false}, {0x80000004u, false},
    };
    Bytes extra = units_of(2);
    for (auto& c : cases) {
        FileEntry e;
        Bytes table = entry_bytes(c.flags, 1, 1, units_of(2),
                                  (c.flags & ENTRY_FLAG_EXTRA_STRING) ? &extra : nullptr);
        EXPECT_EQ(entry_in_table(table, &e), c.valid) << "flags " << c.flags;
        if (c.valid) {
            EXPECT_EQ(e.flags, c.flags);
        }
    }
}

TEST(Entry, SecondString) {
    struct { const char* what; Bytes extra; bool valid; } cases[] = {
        {"valid second string", units_of(7), true},
        {"4,095 units", units_of(4095), true},
        {"4,096 units", units_of(4096), false},
        {"empty second string", units_of(0), false},
        {"second string missing", Bytes(), false},
        {"second string without terminator", units_of(3, false), false},
    };
    for (auto& c : cases) {
        FileEntry e;
        Bytes table = entry_bytes(ENTRY_FLAG_EXTRA_STRING | ENTRY_FLAG_LAST, 1, 1, units_of(2), &c.extra);
        EXPECT_EQ(entry_in_table(table, &e), c.valid) << c.what;
        if (c.valid) {
            EXPECT_EQ(e.extra_units, c.extra.size() / 2 - 1) << c.what;
            EXPECT_EQ(e.extra, e.name + 6) << c.what;
            EXPECT_EQ((uintptr_t)e.next, table.size()) << c.what;
        }
    }
    // Without flag 2 the same bytes are not a second string but the next entry.
    Bytes extra = units_of(7);
    FileEntry e;
    Bytes table = entry_bytes(ENTRY_FLAG_LAST, 1, 1, units_of(2), &extra);
    ASSERT_TRUE(entry_in_table(table, &e));
    EXPECT_EQ((uintptr_t)e.next, 16u + 6u);
}

TEST(Entry, PositionOutsideTheTableIsAViolation) {
    Bytes table = entry_bytes(4, 1, 1, units_of(2));
    Bytes archive = archive_bytes(table.size(), 0, table, Bytes(), Bytes(32, 0));
    PlacedArchive p;
    place_archive(archive, &p);
    ArchiveView view;
    ASSERT_TRUE(check_archive_framing(p.data, p.size, &view));
    FileEntry e;
    EXPECT_FALSE(read_file_entry(&view, view.table_end, &e));
    EXPECT_FALSE(read_file_entry(&view, view.table_end + 2, &e));
    EXPECT_FALSE(read_file_entry(&view, p.data, &e));
}

}  // namespace
