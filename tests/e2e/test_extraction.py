"""The extraction of real launchers under Wine: what a cold start writes and
what each kind of damage in the target directory or the payload shows.
Symbolic links at target paths and full or read-only volumes are cases of
the hostile-environment suite (tests/reliability/test_hostile.py)."""

import os
import re
import time
import unittest

from harness import archives, packer, trees, wine
from harness.archives import blob, entry
from harness.packer import Build, main_exe_bytes
from harness.trees import (TreeAssertions, UNITS_PER_SECOND, UNIX_EPOCH_AS_FILE_TIME, set_windows_time, snapshot,
                           temporary_files, windows_time)

TARGET_LINE = "Error, failed to open '{}' for writing.\n"
DECODE_LINE = b"Error, couldn't decode attached data.\n"
UNPACK_LINE = re.compile(rb"\AError, couldn't unpack file to target path\. \(\[Error 112\] [^\n]+\)\n\Z")


def snapshot_time_floor():
    """The current time as a file time, cut down to its whole second."""
    t = time.time_ns() // 100 + UNIX_EPOCH_AS_FILE_TIME
    return t - t % UNITS_PER_SECOND


def sample_entries():
    return [entry("QuillfenLauncher.exe", main_exe_bytes()),
            entry("langrt311.dll", blob(300_001, 1)),
            entry("empty.txt", b""),
            entry("assets\\version.txt", b"0.1.1.0\n"),
            entry("tcl\\tcl8.6\\tzdata\\Europe\\Paris", blob(70_000, 2)),
            entry("tcl\\tcl8.6\\init.tcl", blob(32_768, 3))]


class ColdExtraction(TreeAssertions, unittest.TestCase):

    def test_writes_every_file_with_its_parents_and_stamp(self):
        b = Build("cold", sample_entries())
        before = snapshot_time_floor()
        self.assertSucceeded(b.run())
        self.assertTree(b)
        self.assertEqual(temporary_files(b.cache), [])
        self.assertEqual(sorted(snapshot(b.cache)),
                         sorted(e["name"].replace("\\", "/") for e in b.entries))
        for e in b.entries:   # the whole seconds are the moment of the extraction
            t = windows_time(os.stat(b.path(e["name"])))
            self.assertGreaterEqual(t, before, e["name"])

    def test_entries_without_checksum_are_written_on_every_start(self):
        entries = [entry("QuillfenLauncher.exe", main_exe_bytes()),
                   entry("nosum.bin", blob(5000, 4), checksum=0),
                   entry("kept.bin", blob(5000, 5))]
        b = Build("nosum", entries)
        inodes = []
        for _ in range(3):
            self.assertSucceeded(b.run())
            s = snapshot(b.cache)
            inodes.append((s["nosum.bin"][0], s["kept.bin"][0]))
            self.assertEqual(s["nosum.bin"][1] % UNITS_PER_SECOND, 0)
            self.assertEqual(b.path("nosum.bin").read_bytes(), entries[1]["data"])
        # A freed inode number may come back, so only consecutive runs are
        # compared: a temporary file never gets the number of the file that
        # still stands at its target.
        for earlier, later in zip(inodes, inodes[1:]):
            self.assertNotEqual(earlier[0], later[0], "written anew each time")
            self.assertEqual(earlier[1], later[1], "never rewritten")

    def test_empty_entries_keep_an_empty_file_and_create_a_missing_one(self):
        entries = [entry("QuillfenLauncher.exe", main_exe_bytes()), entry("a\\empty1", b""),
                   entry("a\\empty2", b"")]
        b = Build("empty", entries)
        self.assertSucceeded(b.run())
        kept = snapshot(b.cache)["a/empty1"][0]
        b.path("a/empty2").unlink()
        set_windows_time(b.path("a/empty1"), 0x01D0000000000000)   # not a stamp of checksum 1
        self.assertSucceeded(b.run())
        self.assertTree(b)
        self.assertEqual(snapshot(b.cache)["a/empty1"][0], kept)

    def test_decoded_bytes_beyond_the_entries_are_accepted(self):
        entries = sample_entries()[:2]
        content = b"".join(e["data"] for e in entries) + blob(200_000, 9)
        b = Build("surplus", entries, archive=archives.make_archive(entries, stream=archives.zstd_compress(content)))
        self.assertSucceeded(b.run())
        self.assertTree(b)


class DamageAndFailures(TreeAssertions, unittest.TestCase):

    def test_a_directory_at_a_target_path_names_the_target(self):
        b = Build("dir-at-target", sample_entries())
        (b.cache / "assets" / "version.txt").mkdir(parents=True)
        for _ in range(2):   # and the same on the next start: it is never taken as current
            r = b.run()
            self.assertEqual(r.code, 2)
            target = wine.win_path(b.cache) + "\\assets\\version.txt"
            self.assertEqual(r.stderr.decode(), TARGET_LINE.format(target))
            self.assertEqual(temporary_files(b.cache), [])
            self.assertTree(b, b.entries[:3])

    def test_a_cut_stream_keeps_earlier_files_and_takes_back_the_partial_temporary_file(self):
        entries = [entry("QuillfenLauncher.exe", main_exe_bytes()), entry("second.dll", blob(50_000, 1)),
                   entry("third.dll", blob(600_000, 2))]
        stream = archives.zstd_compress(b"".join(e["data"] for e in entries), level=1)
        b = Build("cut", entries, archive=archives.make_archive(entries, stream=stream[:-20_000]))
        b.cache.mkdir(parents=True)
        r = b.run()
        self.assertEqual((r.code, r.stdout, r.stderr), (2, DECODE_LINE, b""))
        self.assertTree(b, entries[:2])
        self.assertFalse(b.path("third.dll").exists())
        self.assertEqual(temporary_files(b.cache), [])

    def test_a_cut_stream_into_a_new_folder_leaves_neither_the_target_nor_a_staging_folder(self):
        entries = [entry("QuillfenLauncher.exe", main_exe_bytes()), entry("second.dll", blob(50_000, 1)),
                   entry("third.dll", blob(600_000, 2))]
        stream = archives.zstd_compress(b"".join(e["data"] for e in entries), level=1)
        b = Build("cut-new", entries, archive=archives.make_archive(entries, stream=stream[:-20_000]))
        for _ in range(2):
            r = b.run()
            self.assertEqual((r.code, r.stdout, r.stderr), (2, DECODE_LINE, b""))
            self.assertFalse(b.cache.exists())
            self.assertEqual(sorted(b.cache.parent.iterdir()), [])

    def test_data_that_decodes_cleanly_but_wrongly_never_lands_under_its_name(self):
        # Incompressible data goes into raw blocks, where a flipped bit
        # decodes without complaint when the frame has no content checksum.
        noise = os.urandom(100_000)
        entries = [entry("QuillfenLauncher.exe", main_exe_bytes()), entry("noise.bin", noise),
                   entry("after.txt", b"after")]
        stream = bytearray(archives.zstd_compress(b"".join(e["data"] for e in entries)))
        stream[len(stream) - 5_000] ^= 0x01
        product = packer.unique_product()
        right = Build("wrong-data-a", entries, product=product)
        damaged = Build("wrong-data-b", entries, product=product,
                        archive=archives.make_archive(entries, stream=bytes(stream)))
        self.assertSucceeded(right.run())
        b = damaged
        for prepare in (lambda: b.path("noise.bin").unlink(),
                        lambda: b.path("noise.bin").write_bytes(b"old")):
            prepare()
            before = b.path("noise.bin").read_bytes() if b.path("noise.bin").exists() else None
            r = b.run()
            self.assertEqual((r.code, r.stdout, r.stderr), (2, DECODE_LINE, b""))
            now = b.path("noise.bin").read_bytes() if b.path("noise.bin").exists() else None
            self.assertEqual(now, before)
            self.assertFalse(b.path("after.txt").exists() and b.path("after.txt").read_bytes() != b"after")
        self.assertSucceeded(right.run())
        self.assertTree(right)

    def test_a_damaged_stream_ends_the_run_with_the_decode_line(self):
        entries = sample_entries()[:2]
        stream = bytearray(archives.zstd_compress(b"".join(e["data"] for e in entries)))
        stream[len(stream) // 2] ^= 0xFF
        stream[len(stream) // 2 + 1] ^= 0xFF
        b = Build("damaged", entries, archive=archives.make_archive(entries, stream=bytes(stream)))
        r = b.run()
        self.assertEqual((r.code, r.stdout), (2, DECODE_LINE))


if __name__ == "__main__":
    unittest.main()
