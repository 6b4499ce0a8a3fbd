"""Damaged payload archives in real launcher images under Wine: each ends
with the header message on standard output and exit code 2, and the whole
table is checked before anything is written, so the cache is left
untouched wherever the damage lies."""

import struct
import unittest

from harness import archives, packer, paths, programs, wine

HEADER_LINE = b"Error, couldn't find attached data header.\n"
COMPANY = "Brindlewick"
VERSION = "0.1.1.0"


def raw_entry(name_units, flags=4, checksum=1, size=0, terminated=True, extra=None):
    """One entry of the first-read cases: flag 4, checksum 1 and size 0 unless told."""
    return archives.encode_entry(name_units, flags, checksum, size, extra, terminated)


raw_archive = archives.raw_archive


def valid_stream():
    return archives.zstd_compress(b"x")


U64_MAX = 2 ** 64 - 1

# Damage found by the framing checks or in the first entry: nothing unpacked.
FIRST_READ_CASES = [
    ("empty archive", b""),
    ("one byte", b"\0"),
    ("fifteen bytes", b"\0" * 15),
    ("table size past the archive", raw_archive(raw_entry(3), table_size=len(raw_entry(3)) + 1)),
    ("table size 268,435,457", raw_archive(raw_entry(3), table_size=268435457)),
    ("table size 2^64-1", raw_archive(raw_entry(3), table_size=U64_MAX)),
    ("stream one byte past the archive",
     raw_archive(raw_entry(3), valid_stream(), stream_size=len(valid_stream()) + 1)),
    ("stream past the archive behind a tail",
     raw_archive(raw_entry(3), valid_stream(), tail=b"\0" * 9, stream_size=len(valid_stream()) + 10)),
    ("stream size 2^64-1", raw_archive(raw_entry(3), valid_stream(), stream_size=U64_MAX)),
    ("table plus stream wrapping around",
     raw_archive(raw_entry(3), valid_stream(), stream_size=2 ** 64 - len(raw_entry(3)))),
    ("an empty table", raw_archive(b"", valid_stream())),
    ("fifteen bytes of table", raw_archive(b"\x04" + b"\0" * 14, valid_stream())),
    ("name of 4,096 units", raw_archive(raw_entry(4096), valid_stream())),
    ("empty name", raw_archive(raw_entry(""), valid_stream())),
    ("name without terminator", raw_archive(raw_entry(5, terminated=False), valid_stream())),
    ("terminator half inside the table",
     raw_archive(raw_entry(5, terminated=False) + b"\0", b"\0" + valid_stream())),
    ("flags 8", raw_archive(raw_entry(3, flags=8), valid_stream())),
    ("flags 9", raw_archive(raw_entry(3, flags=9), valid_stream())),
    ("flags 0x80000004", raw_archive(raw_entry(3, flags=0x80000004), valid_stream())),
    ("flag 2 with an empty second string", raw_archive(raw_entry(3, flags=6, extra=""), valid_stream())),
    ("flag 2 with a valid second string",
     raw_archive(raw_entry(3, flags=6, extra="second"), valid_stream())),
]


class DamagedArchive(unittest.TestCase):

    def launch(self, label, archive, existing=False):
        """A first start; with `existing` the target directory is there
        already (empty), so the files are written one by one instead of into
        a staging folder."""
        d = paths.scratch("framing")
        product = packer.unique_product()
        exe = packer.build_launcher(d / "launcher.exe", archive=archive, company=COMPANY,
                                 product=product, version=VERSION)
        cache = wine.cache_dir_for(COMPANY, product, VERSION)
        if existing:
            cache.mkdir(parents=True)
        return programs.run(exe, wine_retry=True), cache

    def test_framing_and_first_entry_damage_writes_nothing(self):
        for label, archive in FIRST_READ_CASES:
            with self.subTest(label):
                r, cache = self.launch(label, archive)
                self.assertEqual((r.code, r.stdout, r.stderr), (2, HEADER_LINE, b""))
                self.assertFalse(cache.exists(), "cache directory made")

    def test_walk_damage_after_the_entries_writes_nothing(self):
        main = paths.probe_exe().read_bytes()
        entries = [{"name": "QuillfenLauncher.exe", "data": main, "flags": 0},
                   {"name": "lib\\data.bin", "data": b"payload bytes", "flags": 4}]
        good = archives.make_archive(entries)
        t, s, s0, s1 = archives.layout(good)
        table, stream = good[16:s0], good[s0:s1]
        no_last = table.replace(struct.pack("<I", 4) + struct.pack("<I", archives.checksum_of(b"payload bytes")),
                                struct.pack("<I", 1) + struct.pack("<I", archives.checksum_of(b"payload bytes")))
        self.assertNotEqual(no_last, table)
        cases = [("bytes after the flag-4 entry", raw_archive(table + b"\0\0\0\0", stream, b"\0" * 9)),
                 ("no flag-4 entry", raw_archive(no_last, stream, b"\0" * 9))]
        # Into a staging folder and file by file alike, the table is walked
        # whole first: the entries before the damage are not written either.
        for label, archive in cases:
            for existing in (False, True):
                with self.subTest(label, existing=existing):
                    r, cache = self.launch(label, archive, existing)
                    self.assertEqual((r.code, r.stdout, r.stderr), (2, HEADER_LINE, b""))
                    beside = sorted(p.name for p in cache.parent.iterdir()) if cache.parent.exists() else []
                    self.assertEqual(beside, [cache.name] if existing else [])
                    if existing:
                        self.assertEqual(list(cache.iterdir()), [])

    def test_any_tail_is_accepted(self):
        entries = [{"name": "QuillfenLauncher.exe", "data": paths.probe_exe().read_bytes()}]
        for tail in (b"", b"\0", b"\xff" * 1000, None):
            with self.subTest(tail=None if tail is None else len(tail)):
                r, cache = self.launch("tail", archives.make_archive(entries, tail=tail))
                self.assertEqual((r.code, r.stdout[:1]), (0, b"{"), r.stdout[:200])
                self.assertTrue((cache / "QuillfenLauncher.exe").exists())


if __name__ == "__main__":
    unittest.main()
