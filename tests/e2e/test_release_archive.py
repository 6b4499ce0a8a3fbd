"""scripts/release-archive.py, which writes the release archives: the same
files give the same bytes whatever their times, owners and the order the
folder lists them in, and each entry says what a user unpacks."""

import os
import subprocess
import sys
import tarfile
import unittest
import zipfile

from harness import paths

WRITER = paths.SOURCE / "scripts" / "release-archive.py"
EPOCH = 1767225600


class ReleaseArchive(unittest.TestCase):
    def make_folder(self, root, order, stamp):
        """orvane-1/ with a program, a text and a folder, created in `order`
        and stamped `stamp` (seconds since 1970)."""
        top = root / "orvane-1"
        files = {"bin/tool": (b"#!/bin/sh\n", 0o775), "share/doc/README.md": (b"text\n", 0o664),
                 "lib/x/y.dat": (b"\0" * 300, 0o600)}
        for name in (order if order else sorted(files)):
            data, mode = files[name]
            path = top / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
            os.chmod(path, mode)
        for here, dirs, names in os.walk(top):
            for n in dirs + names:
                os.utime(os.path.join(here, n), (stamp, stamp))
        return top

    def write(self, folder, out):
        subprocess.run([sys.executable, str(WRITER), str(folder), str(out), str(EPOCH)], check=True)
        return out.read_bytes()

    def test_same_files_same_bytes(self):
        d = paths.scratch("release_archive")
        first = self.make_folder(d / "a", ["share/doc/README.md", "lib/x/y.dat", "bin/tool"], 1000000000)
        second = self.make_folder(d / "b", ["bin/tool", "lib/x/y.dat", "share/doc/README.md"], 1900000000)
        for suffix in (".tar.gz", ".zip"):
            with self.subTest(suffix):
                self.assertEqual(self.write(first, d / ("a" + suffix)), self.write(second, d / ("b" + suffix)))

    def test_entries(self):
        d = paths.scratch("release_archive_entries")
        top = self.make_folder(d, None, 1000000000)
        expected = [("orvane-1", 0o755), ("orvane-1/bin", 0o755), ("orvane-1/bin/tool", 0o755),
                    ("orvane-1/lib", 0o755), ("orvane-1/lib/x", 0o755), ("orvane-1/lib/x/y.dat", 0o644),
                    ("orvane-1/share", 0o755), ("orvane-1/share/doc", 0o755),
                    ("orvane-1/share/doc/README.md", 0o644)]
        raw = self.write(top, d / "r.tar.gz")
        # The gzip header: no file name (flags 0) and the fixed time.
        self.assertEqual((raw[:4], int.from_bytes(raw[4:8], "little")), (b"\x1f\x8b\x08\x00", EPOCH))
        with tarfile.open(d / "r.tar.gz") as t:
            members = t.getmembers()
        self.assertEqual([(m.name, m.mode) for m in members], expected)
        for m in members:
            self.assertEqual((m.mtime, m.uid, m.gid, m.uname, m.gname), (EPOCH, 0, 0, "", ""), m.name)
        self.write(top, d / "r.zip")
        with zipfile.ZipFile(d / "r.zip") as z:
            infos = z.infolist()
            self.assertEqual([(i.filename.rstrip("/"), (i.external_attr >> 16) & 0o777) for i in infos], expected)
            self.assertEqual({i.date_time for i in infos}, {(2026, 1, 1, 0, 0, 0)})
            self.assertEqual(z.read("orvane-1/lib/x/y.dat"), b"\0" * 300)


if __name__ == "__main__":
    unittest.main()
