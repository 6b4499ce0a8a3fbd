"""The cache check and the repair of a target directory under Wine: which
starts touch nothing, which files a repair rewrites (new inode) and which it
only restamps (same inode), and launchers that run at once or die midway."""

import os
import random
import shutil
import subprocess
import time
import unittest

from harness import corpus, packer, paths, programs, wine
from harness.archives import blob, entry
from harness.packer import Build, main_exe_bytes
from harness.programs import direct_time_ms, start_and_kill
from harness.trees import TreeAssertions, snapshot, temporary_files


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

    def test_a_deleted_file_is_restored_and_only_it_is_written(self):
        time.sleep(1)   # the fresh stamps then differ in their whole seconds
        shutil.rmtree(self.b.path("tcl"))
        self.assertSucceeded(self.b.run())
        self.assertTree(self.b)
        # The restored file may get the freed inode number back, so only the
        # others are compared: every one kept and restamped.
        rewritten, restamped = self.changed()
        others = sorted(n for n in self.before if not n.startswith("tcl/"))
        self.assertEqual([n for n in rewritten if n in others], [])
        self.assertEqual([n for n in restamped if n in others], others)
        after = snapshot(self.b.cache)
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
        subprocess.run([str(BENCH / "make-corpus"), "--main", str(work / "bin" / "hello.exe"), "--small",
                        "--manifest", str(work / "manifest.tsv"), str(cls.tree)], **quiet)
        cls.manifest = [line.split("\t") for line in (work / "manifest.tsv").read_text().splitlines()]
        cls.product = packer.unique_product()
        cls.exe = packer.build_launcher(work / "launcher.exe", app_dir=cls.tree, main="QuillfenLauncher.exe",
                                     company="Brindlewick", product=cls.product, version="0.1.1.0")
        cls.cache = wine.cache_dir_for("Brindlewick", cls.product, "0.1.1.0")

    def test_cold_then_warm_then_a_repair(self):
        shutil.rmtree(self.cache, ignore_errors=True)
        self.assertSucceeded(programs.run(self.exe))
        for path, size, crc in self.manifest:
            p = self.cache / path
            self.assertEqual(p.read_bytes(), (self.tree / path).read_bytes(), path)
            self.assertStamped(p, int(crc, 16) or 1)
        before = snapshot(self.cache)
        self.assertEqual(sorted(before), sorted(m[0] for m in self.manifest))
        r = programs.run(self.exe, args=["7"])
        self.assertEqual(r.code, 7)
        self.assertEqual(snapshot(self.cache), before)

        deepest = max((m[0] for m in self.manifest), key=lambda n: (n.count("/"), n))
        (self.cache / deepest).unlink()
        self.assertSucceeded(programs.run(self.exe))
        after = snapshot(self.cache)
        self.assertEqual(after.keys(), before.keys())
        for name in before:   # kept in place, the restored one aside
            if name != deepest:
                self.assertEqual(after[name][0], before[name][0], name)
        self.assertEqual((self.cache / deepest).read_bytes(), (self.tree / deepest).read_bytes())


def big_tree_entries():
    """About 30 MB in many files of a few sizes, the main executable first."""
    rnd = random.Random(5)
    entries = [entry("QuillfenLauncher.exe", main_exe_bytes())]
    sizes = [4_000_000, 2_500_000] + [rnd.randint(1_000, 400_000) for _ in range(130)]
    for i, size in enumerate(sizes):
        entries.append(entry("lib\\d%02d\\f%03d.bin" % (i % 17, i), blob(size, 1000 + i)))
    return entries


class ConcurrencyAndKills(TreeAssertions, unittest.TestCase):

    def test_eight_launchers_on_one_cold_cache_all_succeed(self):
        b = Build("eight", small_tree_entries())
        results = programs.run_many(b.exe, 8)
        self.assertEqual(len(results), 8)
        for r in results:
            self.assertEqual((r.ended, r.code), ("exit", 0), r.stderr)
        self.assertTree(b)
        self.assertEqual(temporary_files(b.cache), [])
        before = snapshot(b.cache)
        self.assertSucceeded(b.run())
        self.assertEqual(snapshot(b.cache), before, "the tree they left is current")

    def test_a_launcher_killed_during_extraction_leaves_a_tree_the_next_start_repairs(self):
        entries = big_tree_entries()
        total = sum(len(e["data"]) for e in entries)
        self.assertGreater(total, 28_000_000)
        b = Build("killed", entries)
        cold = []
        for _ in range(3):
            shutil.rmtree(b.cache, ignore_errors=True)
            cold.append(direct_time_ms(b.exe))
        self.assertTree(b)
        cold_ms = sorted(cold)[1]
        # Random moments until ten of them have cut an extraction short (the
        # tree then lacks a file, or holds a temporary one).
        rnd = random.Random(11)
        names = {e["name"].replace("\\", "/") for e in entries}
        interrupted = tries = stuck_children = 0
        while interrupted < 10:
            tries += 1
            self.assertLess(tries, 60, "too few kills landed inside the extraction")
            ms = rnd.uniform(0.02, 0.98) * cold_ms
            shutil.rmtree(b.cache)
            stuck_children += start_and_kill(b.exe, ms)
            left = set(snapshot(b.cache)) if b.cache.exists() else set()
            interrupted += left != names
            repaired = b.run(timeout=120)
            self.assertEqual(repaired.code, 0, "after a kill at %d ms: %r" % (ms, repaired.stderr))
            self.assertTree(b)
            # A killed run may leave its own temporary file, nothing else.
            for name in temporary_files(b.cache):
                self.assertRegex(name, r"\.(bin|exe)\.tmp\d+\Z")
        if stuck_children:
            print("\n%d kill(s) left a child that Wine never started" % stuck_children)


if __name__ == "__main__":
    unittest.main()
