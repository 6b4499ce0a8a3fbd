"""The cache check by folder listing against the per-file query over trees
that only the Unix side can plant: links in place of files and folders,
two names that differ only in case, a name with a trailing blank. Both
checks run in one Windows program (cache_decisions.exe) over the same archive
and tree and must name the same first entry that is not current; the
expected answer is what Wine's own file system gives the query."""

import os
import unittest

from harness import paths, programs, wine
from harness.archives import blob, checksum_of, entry, make_archive

ALL_CURRENT = 0xFFFFFFFF
BIG = 24          # files in the listed folder, above the listing's threshold
PROGRAM = paths.WIN_BIN / "cache_decisions.exe"
STAMP_SECONDS = 1_700_000_000


def big(i):
    return "big\\f%03d.bin" % i


def sample_entries():
    """main.exe first, the big folder's files with others between them."""
    entries = [entry("main.exe", blob(700, 1))]
    for i in range(BIG):
        entries.append(entry(big(i), blob(100 + i, 10 + i)))
        if i == 5:
            entries.append(entry("top.dll", blob(300, 2)))
        if i == 12:
            entries.append(entry("sub\\s.txt", blob(40, 3)))
    return entries


def stamp(path, data):
    """The checksum stamp on a file's last-write time (100-ns units below
    the second), as the extraction gives it."""
    units = STAMP_SECONDS * 10_000_000 + checksum_of(data) % 10_000_000
    os.utime(path, ns=(units * 100, units * 100), follow_symlinks=False)


def write_current(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    stamp(path, data)


class ListingAgainstQuery(unittest.TestCase):

    def setUp(self):
        self.root = paths.scratch("cache-listing")
        self.entries = sample_entries()
        self.data = {e["name"]: e["data"] for e in self.entries}
        self.archive = self.root / "archive"
        self.archive.write_bytes(make_archive(self.entries))

    def index_of(self, name):
        return [e["name"] for e in self.entries].index(name)

    def tree(self, name):
        t = self.root / name
        for e in self.entries:
            write_current(t / e["name"].replace("\\", "/"), e["data"])
        return t

    def decisions(self, tree):
        r = programs.run(PROGRAM, [wine.win_path(self.archive), wine.win_path(tree)])
        self.assertEqual(r.code, 0, r.text())
        fields = dict(f.split("=") for f in r.stdout.decode().split())
        return int(fields["query"]), int(fields["listing"])

    def test_both_checks_decide_every_planted_tree_alike(self):
        outside = self.root / "outside"
        copy = outside / "f004.bin"
        write_current(copy, self.data[big(4)])
        (outside / "folder").mkdir()

        def link_to_a_current_copy(t):
            # Wine shows a Unix link to a file as the file itself: a plain
            # file of its size and time, so both checks take it as current.
            (t / "big/f004.bin").unlink()
            (t / "big/f004.bin").symlink_to(copy)

        def link_to_a_folder(t):
            (t / "big/f008.bin").unlink()
            (t / "big/f008.bin").symlink_to(outside / "folder", target_is_directory=True)

        def dangling_link(t):
            (t / "big/f009.bin").unlink()
            (t / "big/f009.bin").symlink_to(outside / "nothing")

        def linked_folder(t):
            moved = self.root / (t.name + "-big")
            (t / "big").rename(moved)
            (t / "big").symlink_to(moved, target_is_directory=True)

        def exact_name_stale_other_case_current(t):
            (t / "big/F010.BIN").write_bytes(self.data[big(10)])
            stamp(t / "big/F010.BIN", self.data[big(10)])
            os.utime(t / "big/f010.bin", ns=(10**18 + 1, 10**18 + 1))

        def exact_name_current_other_case_stale(t):
            (t / "big/F011.BIN").write_bytes(b"another")

        def only_other_cases(t):
            (t / "big/f012.bin").rename(t / "big/F012.bin")
            (t / "big/F012.BIN").write_bytes(b"another")

        def trailing_blank(t):
            (t / "big/f013.bin").rename(t / "big/f013.bin ")

        cases = [
            ("nothing changed", lambda t: None, ALL_CURRENT),
            ("a link to a current copy in place of a listed file", link_to_a_current_copy, ALL_CURRENT),
            ("a link to a folder in place of a listed file", link_to_a_folder, self.index_of(big(8))),
            ("a dangling link in place of a listed file", dangling_link, self.index_of(big(9))),
            ("the listed folder is a link to the current files", linked_folder, ALL_CURRENT),
            ("the exact name stale, another case current", exact_name_stale_other_case_current,
             self.index_of(big(10))),
            ("the exact name current, another case stale", exact_name_current_other_case_stale, ALL_CURRENT),
            # Which of two other-case names Wine's look-up takes is its own
            # affair: the listing must only agree with it.
            ("two names in other cases, neither exact", only_other_cases, None),
            ("a listed file's name with a trailing blank", trailing_blank, self.index_of(big(13))),
        ]
        for i, (what, change, expected) in enumerate(cases):
            with self.subTest(what):
                t = self.tree("t%d" % i)
                change(t)
                query, listing = self.decisions(t)
                if expected is not None:
                    self.assertEqual(query, expected, "the per-file query")
                self.assertEqual(listing, query, "the listing against the query")


if __name__ == "__main__":
    unittest.main()
