"""Links inside the target directory: a folder below it that is a link (a
Unix symbolic link, which Wine shows as a directory with the reparse
attribute) never carries a write or a stamp out of the cache. The run ends
with the target-path line naming the file it would have written through the
link; the link stays, and what it points to is left as it was.

Wine 8 cannot make a Windows junction (FSCTL_SET_REPARSE_POINT answers
ERROR_NOT_SUPPORTED) and its CreateSymbolicLinkW reports success without
making anything, so only Unix links are planted here."""

import os
import shutil
import unittest

from harness import paths, wine
from harness.archives import blob, entry
from harness.failures import OPEN_FOR_WRITING
from harness.packer import Build, main_exe_bytes
from harness.trees import TreeAssertions, snapshot, temporary_files

USERS_OWN = b"the user's own first.dll"


def link_entries():
    return [entry("QuillfenLauncher.exe", main_exe_bytes()),
            entry("lib\\first.dll", blob(40_000, 1)),
            entry("a\\b\\first.dll", blob(30_000, 2)),
            entry("a\\other.txt", b"other")]


class LinkedFolders(TreeAssertions, unittest.TestCase):

    def setUp(self):
        self.outside = paths.scratch("cache-links-outside")
        (self.outside / "first.dll").write_bytes(USERS_OWN)
        os.utime(self.outside / "first.dll", ns=(1_650_000_000_000_000_000,) * 2)

    def refuses(self, b, folder):
        """Two starts end with the line naming the file below the link, and
        nothing outside changes; once the link is gone a start repairs."""
        before = snapshot(self.outside)
        for _ in range(2):
            r = b.run()
            self.assertEqual((r.code, r.stdout), (2, b""), r.stderr)
            target = wine.win_path(b.cache) + "\\" + folder + "\\first.dll"
            self.assertEqual(r.stderr.decode(), OPEN_FOR_WRITING.format(target))
            self.assertEqual(snapshot(self.outside), before)
            self.assertEqual((self.outside / "first.dll").read_bytes(), USERS_OWN)
            self.assertTrue(b.path(folder).is_symlink())
            self.assertEqual(temporary_files(b.cache), [])
        b.path(folder).unlink()
        self.assertSucceeded(b.run())
        self.assertTree(b)
        self.assertEqual(snapshot(self.outside), before)

    def test_a_link_planted_before_the_first_start(self):
        b = Build("link-before", link_entries())
        b.cache.mkdir(parents=True)
        b.path("lib").symlink_to(self.outside, target_is_directory=True)
        self.refuses(b, "lib")

    def test_a_link_in_place_of_a_folder_after_a_first_start(self):
        b = Build("link-after", link_entries())
        self.assertSucceeded(b.run())
        shutil.rmtree(b.path("lib"))
        b.path("lib").symlink_to(self.outside, target_is_directory=True)
        self.refuses(b, "lib")

    def test_a_nested_link(self):
        b = Build("link-nested", link_entries())
        self.assertSucceeded(b.run())
        shutil.rmtree(b.path("a\\b"))
        b.path("a\\b").symlink_to(self.outside, target_is_directory=True)
        self.refuses(b, "a\\b")

    def test_a_link_holding_an_identical_tree_is_refused_too(self):
        # Its files would pass by content and get stamped through the link.
        b = Build("link-identical", link_entries())
        self.assertSucceeded(b.run())
        shutil.copyfile(b.path("lib\\first.dll"), self.outside / "first.dll")
        os.utime(self.outside / "first.dll", ns=(1_650_000_000_000_000_000,) * 2)
        shutil.rmtree(b.path("lib"))
        b.path("lib").symlink_to(self.outside, target_is_directory=True)
        before = snapshot(self.outside)
        r = b.run()
        self.assertEqual(r.code, 2)
        self.assertEqual(snapshot(self.outside), before)


# A writer on another machine, which cannot be asked whether it still runs:
# its leftovers go once nothing in them changed for an hour.
FOREIGN_SUFFIX = ".tmp4242.%016x.%08x" % (1, 0x5eed)
LONG_AGO_NS = 1_650_000_000_000_000_000


class LinksInLeftovers(TreeAssertions, unittest.TestCase):
    """An ended launcher's leftovers go, but a link in them is never followed:
    nothing it points to is deleted. Windows deletes the link itself; Wine
    shows a Unix link to a file as the file behind it, and deleting that
    deletes the file behind it, so under Wine the link stays."""

    def setUp(self):
        self.outside = paths.scratch("cache-links-leftovers-outside")
        (self.outside / "first.dll").write_bytes(USERS_OWN)
        (self.outside / "folder").mkdir()
        (self.outside / "folder" / "kept.txt").write_bytes(b"kept")
        (self.outside / "empty").mkdir()
        # Wine shows a link with the times of what it points to.
        self.age(self.outside)

    def age(self, path):
        for root, dirs, files in os.walk(path):
            for name in dirs + files:
                os.utime(os.path.join(root, name), ns=(LONG_AGO_NS,) * 2, follow_symlinks=False)
        os.utime(path, ns=(LONG_AGO_NS,) * 2)

    def test_a_staging_leftover_goes_but_not_what_its_links_point_to(self):
        b = Build("leftover-staging-links", link_entries())
        staging = b.cache.parent / (b.cache.name + FOREIGN_SUFFIX)
        (staging / "lib").mkdir(parents=True)
        (staging / "lib" / "first.dll").write_bytes(b"half written")
        (staging / "a" / "b").mkdir(parents=True)
        (staging / "a" / "b" / "first.dll").symlink_to(self.outside / "first.dll")
        (staging / "a" / "to-folder").symlink_to(self.outside / "folder", target_is_directory=True)
        (staging / "a" / "to-empty").symlink_to(self.outside / "empty", target_is_directory=True)
        self.age(staging)
        before = snapshot(self.outside)
        self.assertSucceeded(b.run())
        self.assertTree(b)
        self.assertEqual(snapshot(self.outside), before)
        self.assertTrue((self.outside / "empty").is_dir())
        self.assertFalse((staging / "lib").exists())
        # Windows removes the links and then the folder; Wine keeps the links
        # and the folders that hold them.
        if staging.exists():
            self.assertEqual(sorted(os.listdir(staging / "a")), ["b", "to-empty", "to-folder"])
            self.assertEqual(os.listdir(staging / "a" / "b"), ["first.dll"])
            self.assertTrue((staging / "a" / "b" / "first.dll").is_symlink())

    def test_a_temporary_file_leftover_that_is_a_link_is_not_followed(self):
        b = Build("leftover-file-link", link_entries())
        self.assertSucceeded(b.run())
        b.path("lib\\first.dll").unlink()
        leftover = b.path("lib\\first.dll").parent / ("first.dll" + FOREIGN_SUFFIX)
        leftover.symlink_to(self.outside / "first.dll")
        before = snapshot(self.outside)
        self.assertSucceeded(b.run())
        self.assertTree(b)
        self.assertEqual(snapshot(self.outside), before)
        self.assertEqual((self.outside / "first.dll").read_bytes(), USERS_OWN)


if __name__ == "__main__":
    unittest.main()
