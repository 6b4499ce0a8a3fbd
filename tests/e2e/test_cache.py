"""The cache check and the repair of a target directory under Wine: which
starts touch nothing, which files a repair rewrites (new inode) and which it
only restamps (same inode). Launchers that run at once or die midway are
cases of the reliability suites (tests/reliability/test_stress.py and
test_crash.py)."""

import os
import shutil
import subprocess
import time
import unittest

from harness import corpus, packer, paths, programs, wine
from harness.archives import blob, checksum_from_crc, entry
from harness.packer import Build, main_exe_bytes
from harness.trees import TreeAssertions, snapshot


def small_tree_entries():
    return [entry("QuillfenLauncher.exe", main_exe_bytes()),
            entry("langrt311.dll", blob(250_000, 1)),
            entry("ext_zstd.pyd", blob(40_000, 2)),
            entry("assets\\version.txt", b"0.1.1.0\n"),
            entry("certs\\cacert.pem", blob(9_000, 3)),
            entry("tcl\\tcl8.6\\tzdata\\Europe\\Paris", blob(3_000, 4))]


class WarmAndRepair(TreeAssertions, unittest.TestCase):

    def setUp(self):
        self.b = Build("repair-" + self._testMethodName, small_tree_entries())
        self.assertSucceeded(self.b.run())
        self.assertTree(self.b)
        self.before = snapshot(self.b.cache)

    def changed(self):
        """(rewritten, restamped) names since setUp."""
        after = snapshot(self.b.cache)
        rewritten = sorted(k for k in self.before if after[k][0] != self.before[k][0])
        restamped = sorted(k for k in self.before
                           if after[k][0] == self.before[k][0] and after[k][1] != self.before[k][1])
        return rewritten, restamped

    def test_a_current_tree_is_left_untouched(self):
        for _ in range(3):
            self.assertSucceeded(self.b.run())
        self.assertEqual(snapshot(self.b.cache), self.before)

    def test_files_the_table_does_not_name_are_ignored(self):
        stray = self.b.path("assets/stray.png")
        stray.write_bytes(b"stray")
        self.assertSucceeded(self.b.run())
        self.assertEqual(stray.read_bytes(), b"stray")
        after = snapshot(self.b.cache)
        del after["assets/stray.png"]
        self.assertEqual(after, self.before)

    def test_a_deleted_file_is_restored_and_nothing_else_changes(self):
        time.sleep(1)   # a restamp would then differ in its whole seconds
        for missing in ("tcl", "QuillfenLauncher.exe", "ext_zstd.pyd"):
            with self.subTest(missing):
                before = snapshot(self.b.cache)
                p = self.b.path(missing)
                shutil.rmtree(p) if p.is_dir() else p.unlink()
                self.assertSucceeded(self.b.run())
                self.assertTree(self.b)
                # Every other file keeps its inode, time and size: a file
                # whose size and stamp show its checksum is not even opened.
                after = snapshot(self.b.cache)
                others = {n: v for n, v in before.items() if not n.startswith(missing)}
                self.assertEqual({n: after[n] for n in others}, others)
                self.assertSucceeded(self.b.run())
                self.assertEqual(snapshot(self.b.cache), after, "and the next start finds it current")

    def test_a_touched_file_is_restamped_without_a_rewrite(self):
        p = self.b.path("ext_zstd.pyd")
        st = os.stat(p)
        os.utime(p, ns=(st.st_atime_ns, st.st_mtime_ns + 1234))
        self.assertSucceeded(self.b.run())
        self.assertTree(self.b)
        rewritten, _ = self.changed()
        self.assertEqual(rewritten, [])
        after = snapshot(self.b.cache)
        self.assertEqual(after["ext_zstd.pyd"][0], self.before["ext_zstd.pyd"][0])

    def test_same_size_other_content_is_rewritten(self):
        p = self.b.path("certs/cacert.pem")
        p.write_bytes(blob(9_000, 99))
        self.assertSucceeded(self.b.run())
        self.assertTree(self.b)
        self.assertEqual(self.changed()[0], ["certs/cacert.pem"])

    def test_other_content_with_the_stamp_put_back_counts_as_current(self):
        p = self.b.path("certs/cacert.pem")
        st = os.stat(p)
        p.write_bytes(blob(9_000, 99))
        os.utime(p, ns=(st.st_atime_ns, st.st_mtime_ns))
        before = snapshot(self.b.cache)
        self.assertSucceeded(self.b.run())
        self.assertEqual(p.read_bytes(), blob(9_000, 99))   # the check reads no content
        self.assertEqual(snapshot(self.b.cache), before)

    def test_a_changed_size_is_rewritten(self):
        p = self.b.path("langrt311.dll")
        with open(p, "ab") as f:
            f.write(b"x")
        st = os.stat(p)
        os.utime(p, ns=(st.st_atime_ns, self.before["langrt311.dll"][1] * 100 - 116444736000000000 * 100))
        self.assertSucceeded(self.b.run())
        self.assertTree(self.b)
        self.assertEqual(self.changed()[0], ["langrt311.dll"])


BENCH = paths.SHARED_BENCH


@unittest.skipUnless(corpus.available(), "needs the benchmark tools in ../shared/bench")
class RealisticTree(TreeAssertions, unittest.TestCase):
    """The small benchmark tree: 40 files shaped like the packed
    application, the longest name and the deepest path included."""

    @classmethod
    def setUpClass(cls):
        work = paths.scratch("corpus-small")
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        subprocess.run([str(BENCH / "passthrough" / "build.sh"), str(work / "bin")], **quiet)
        cls.tree = work / "tree"
        rows = corpus.make(cls.tree, work / "bin" / "hello.exe", work / "manifest.tsv", small=True)
        cls.manifest = [(name.replace("\\", "/"), size, "%08x" % crc) for name, size, crc in rows]
        cls.product = packer.unique_product()
        cls.exe = packer.build_launcher(work / "launcher.exe", app_dir=cls.tree, main="QuillfenLauncher.exe",
                                     company="Brindlewick", product=cls.product, version="0.1.1.0")
        cls.cache = wine.cache_dir_for("Brindlewick", cls.product, "0.1.1.0")

    def test_cold_then_warm_then_a_repair(self):
        shutil.rmtree(self.cache, ignore_errors=True)
        self.assertSucceeded(programs.run(self.exe, wine_retry=True))
        for path, size, crc in self.manifest:
            p = self.cache / path
            self.assertEqual(p.read_bytes(), (self.tree / path).read_bytes(), path)
            self.assertStamped(p, checksum_from_crc(int(crc, 16)))
        before = snapshot(self.cache)
        self.assertEqual(sorted(before), sorted(m[0] for m in self.manifest))
        r = programs.run(self.exe, args=["7"], wine_retry=True)
        self.assertEqual(r.code, 7)
        self.assertEqual(snapshot(self.cache), before)

        deepest = max((m[0] for m in self.manifest), key=lambda n: (n.count("/"), n))
        (self.cache / deepest).unlink()
        self.assertSucceeded(programs.run(self.exe, wine_retry=True))
        after = snapshot(self.cache)
        self.assertEqual(after.keys(), before.keys())
        for name in before:   # kept in place, the restored one aside
            if name != deepest:
                self.assertEqual(after[name][0], before[name][0], name)
        self.assertEqual((self.cache / deepest).read_bytes(), (self.tree / deepest).read_bytes())


if __name__ == "__main__":
    unittest.main()
