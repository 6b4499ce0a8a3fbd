"""The cache over several builds under Wine: {BUILD} gives each archive a
folder of its own, --remove-older-versions clears this product's other
version folders beside the target after an extraction (only marked folders
of the cache spec's shape, never one in use, never anything behind a link), a
rebuilt version gets exactly its files, and --remove-after-run removes a
per-run folder once the child has ended, keeping the child's exit code, and
the folders of killed runs at a later start."""

import json
import os
import pathlib
import re
import shutil
import sys
import threading
import time
import unittest
import uuid

from harness import archives, packer, paths, programs, reliability, trees, wine

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "reliability"))
from test_hostile import Held  # noqa: E402

COMPANY = "Brindlewick"
BUILD_SPEC = "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{BUILD}"
DIGEST = re.compile(r"^[a-z2-7]{12}$")


def entries(release):
    """A small tree per release: the probe first, one module only this
    release ships, and a data file whose content differs per release."""
    return [archives.entry("probe.exe", packer.main_exe_bytes()),
            archives.entry(f"modules\\only-{release}.txt", f"module of {release}\n".encode()),
            archives.entry("data\\common.bin", archives.blob(20_000, ord(release[-1])))]


class Product:
    """Launchers of one product, each over its own archive."""

    def __init__(self, name, cache_spec=BUILD_SPEC, flags=()):
        self.name = packer.unique_product()
        self.work = paths.scratch("lifetime-" + name)
        self.cache_spec, self.flags = cache_spec, list(flags)
        self.root = wine.local_appdata() / COMPANY / self.name

    def launcher(self, release, version="1.0.0.0"):
        return packer.build_launcher(self.work / f"{release}.exe", archive=archives.make_archive(entries(release)),
                                  company=COMPANY, product=self.name, version=version,
                                  cache_spec=self.cache_spec, extra_args=self.flags)

    def folders(self):
        return sorted(p.name for p in self.root.iterdir()) if self.root.exists() else []

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class BuildFolders(unittest.TestCase):

    def setUp(self):
        self.product = Product("build-" + self._testMethodName)
        self.addCleanup(self.product.remove)

    def test_each_archive_unpacks_into_a_folder_of_its_own(self):
        v1, v2 = self.product.launcher("v1"), self.product.launcher("v2")
        again = packer.build_launcher(self.product.work / "v1-again.exe", archive=archives.make_archive(entries("v1")),
                                   company=COMPANY, product=self.product.name, version="1.0.0.0",
                                   cache_spec=BUILD_SPEC)
        folders = {}
        for exe in (v1, v2, again, v1):
            r, report = programs.run_probe(exe)
            self.assertEqual(r.code, 0, r.stderr)
            folder = pathlib.PureWindowsPath(report["module_path"]).parent
            folders.setdefault(exe.name, folder.name)
        self.assertRegex(folders["v1.exe"], DIGEST)
        self.assertNotEqual(folders["v1.exe"], folders["v2.exe"])
        self.assertEqual(folders["v1.exe"], folders["v1-again.exe"])
        # Nothing of one build shows in the other's folder.
        self.assertEqual(sorted(os.listdir(self.product.root / folders["v1.exe"] / "modules")), ["only-v1.txt"])
        self.assertEqual(sorted(os.listdir(self.product.root / folders["v2.exe"] / "modules")), ["only-v2.txt"])

    def test_switching_between_two_builds_rewrites_nothing(self):
        v1, v2 = self.product.launcher("v1"), self.product.launcher("v2")
        for exe in (v1, v2):
            self.assertEqual(programs.run(exe).code, 0)
        before = trees.snapshot(self.product.root)
        for exe in (v1, v2, v1):
            self.assertEqual(programs.run(exe).code, 0)
        self.assertEqual(trees.snapshot(self.product.root), before)


VERSION_SPEC = "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}"
MARKER = ".orvane-cache"
PENDING = ".orvane-pending"


def foreign_suffix(pid=4242):
    """A temporary suffix of a writer on another machine, which cannot be
    asked whether it still runs."""
    return ".tmp%d.%016x.%08x" % (pid, 1, 0x5eed)


def age(path, seconds):
    """Makes every entry at and below path look untouched for `seconds`."""
    t = time.time() - seconds
    for root, dirs, files in os.walk(path):
        for name in dirs + files:
            os.utime(os.path.join(root, name), (t, t), follow_symlinks=False)
    os.utime(path, (t, t))


def wait_for(path, seconds=30):
    for _ in range(int(seconds / 0.05)):
        if path.exists():
            return True
        time.sleep(0.05)
    return False


class Running:
    """A launcher started with its probe sleeping, until stop()."""

    def __init__(self, exe, sleep_ms=60000):
        self.exe = exe
        self.ready = paths.runs_dir() / (uuid.uuid4().hex[:10] + ".ready")
        self.report = paths.runs_dir() / (uuid.uuid4().hex[:10] + ".json")
        env = {"PROBE_READY": wine.win_path(self.ready), "PROBE_REPORT": wine.win_path(self.report),
               "PROBE_SLEEP_MS": str(sleep_ms)}
        self.process = programs.start_direct(exe, env=env)
        if not wait_for(self.ready):
            code = self.process.poll()
            self.stop()
            # Which of the two: a launcher that ended (2: a failure line) or
            # one still running after the wait.
            raise AssertionError("the probe did not start; the launcher " +
                                 ("was still running" if code is None else f"ended with {code}"))

    def folder(self):
        report = json.loads(self.report.read_text(encoding="ascii"))
        return wine.unix_path(str(pathlib.PureWindowsPath(report["module_path"]).parent))

    def stop(self):
        programs.kill_direct(self.process, self.exe)
        programs.end_leftovers(self.exe)
        self.ready.unlink(missing_ok=True)
        self.report.unlink(missing_ok=True)


class RemoveOlderVersions(unittest.TestCase):
    """Only this product's marked folders of the cache spec's shape go, and only
    when nothing uses them; everything else beside them stays."""

    def setUp(self):
        self.product = Product("older-" + self._testMethodName, cache_spec=VERSION_SPEC,
                               flags=["--remove-older-versions"])
        self.addCleanup(self.product.remove)
        self.outside = paths.scratch("lifetime-outside-" + self._testMethodName)
        (self.outside / "keep.txt").write_bytes(b"outside the cache")
        (self.outside / "sub").mkdir()
        (self.outside / "sub" / "deep.txt").write_bytes(b"deeper outside")
        (self.outside / "empty").mkdir()

    def launcher(self, release, version):
        return self.product.launcher(release, version=version)

    def start(self, exe):
        r = programs.run(exe, wine_retry=True)
        self.assertEqual(r.code, 0, r.stderr)

    def test_three_versions_remove_only_their_own_older_folders(self):
        root = self.product.root
        v1, v2, v3 = (self.launcher(f"v{n}", f"{n}.0.0.0") for n in (1, 2, 3))
        self.start(v1)
        self.assertTrue((root / "1.0.0.0" / MARKER).is_file())
        # What the user and other products keep beside the version folders.
        (root / "Settings").mkdir()
        (root / "Settings" / "prefs.ini").write_bytes(b"[prefs]\n")
        (root / "notes.txt").write_bytes(b"a file of the user's")
        shutil.copytree(root / "1.0.0.0", root / "1.0.0.0 backup")     # marker and all
        (root / "0.9.0.0").mkdir()                                       # the right shape, no marker
        (root / "0.9.0.0" / "old.dll").write_bytes(b"old")
        other = Product("older-other-" + self._testMethodName, cache_spec=VERSION_SPEC,
                        flags=["--remove-older-versions"])
        self.addCleanup(other.remove)
        self.start(other.launcher("v1", version="1.0.0.0"))
        shutil.copytree(other.root / "1.0.0.0", root / "9.0.0.0")        # another product's marker
        kept = {name: trees.snapshot(root / name) for name in ("Settings", "1.0.0.0 backup", "0.9.0.0", "9.0.0.0")}
        others = trees.snapshot(other.root)

        # The first upgrade while version 1 runs: its folder stays whole and
        # a mark makes the next start of version 2 look again.
        running = Running(v1)
        try:
            before = trees.snapshot(root / "1.0.0.0")
            self.start(v2)
            self.assertEqual(trees.snapshot(root / "1.0.0.0"), before)
            self.assertTrue((root / "2.0.0.0" / PENDING).exists())
        finally:
            running.stop()
        self.start(v2)
        self.assertFalse((root / "1.0.0.0").exists())
        self.assertFalse((root / "2.0.0.0" / PENDING).exists())
        self.start(v3)
        self.assertEqual(self.product.folders(),
                         sorted(["0.9.0.0", "1.0.0.0 backup", "3.0.0.0", "9.0.0.0", "Settings", "notes.txt"]))
        for name, snapshot in kept.items():
            self.assertEqual(trees.snapshot(root / name), snapshot, name)
        self.assertEqual(trees.snapshot(other.root), others)
        self.assertEqual((root / "notes.txt").read_bytes(), b"a file of the user's")

    def test_staging_and_moved_trees_go_only_once_their_writer_has_ended(self):
        root = self.product.root
        self.start(self.launcher("v1", "1.0.0.0"))
        fresh = root / ("0.5.0.0" + foreign_suffix(8))       # another machine, still being written
        quiet = root / ("0.6.0.0" + foreign_suffix(12))      # another machine, untouched for two hours
        users = root / "0.7.0.0.tmp4242"                       # a user's folder of the old look
        for folder in (fresh, quiet, users):
            shutil.copytree(root / "1.0.0.0", folder)
        age(quiet, 7200)
        self.start(self.launcher("v2", "2.0.0.0"))
        self.assertTrue(fresh.exists())
        self.assertFalse(quiet.exists())
        self.assertTrue(users.exists())
        self.assertFalse((root / "1.0.0.0").exists())

    def test_a_warm_start_removes_nothing(self):
        root = self.product.root
        v2 = self.launcher("v2", "2.0.0.0")
        self.start(v2)
        shutil.copytree(root / "2.0.0.0", root / "1.0.0.0")
        self.start(v2)
        self.assertIn("1.0.0.0", self.product.folders())

    def test_a_file_held_open_keeps_its_folder_whole_and_the_rest_goes(self):
        root = self.product.root
        self.start(self.launcher("v1", "1.0.0.0"))
        shutil.copytree(root / "1.0.0.0", root / "0.9.0.0")
        before = trees.snapshot(root / "1.0.0.0")
        (reliability.WORK / "hostile").mkdir(parents=True, exist_ok=True)
        held = Held(root / "1.0.0.0" / "data" / "common.bin")
        try:
            self.start(self.launcher("v2", "2.0.0.0"))
        finally:
            held.release()
        self.assertEqual(trees.snapshot(root / "1.0.0.0"), before)
        self.assertNotIn("0.9.0.0", self.product.folders())
        self.assertEqual(self.product.folders(), ["1.0.0.0", "2.0.0.0"])

    def test_links_in_and_beside_older_folders_lose_only_the_link(self):
        root = self.product.root
        self.start(self.launcher("v1", "1.0.0.0"))
        v1 = root / "1.0.0.0"
        (v1 / "to-dir").symlink_to(self.outside, target_is_directory=True)
        (v1 / "data" / "to-file").symlink_to(self.outside / "keep.txt")
        (v1 / "data" / "to-empty").symlink_to(self.outside / "empty", target_is_directory=True)
        (root / "0.8.0.0").symlink_to(self.outside, target_is_directory=True)
        (root / "to-empty").symlink_to(self.outside / "empty", target_is_directory=True)
        before = trees.snapshot(self.outside)
        self.start(self.launcher("v2", "2.0.0.0"))
        self.assertEqual(trees.snapshot(self.outside), before)
        self.assertTrue((self.outside / "empty").is_dir())
        # Everything else of the older folder is gone. Wine cannot remove a
        # Unix link by its Windows name (it shows a link to a file as the file
        # behind it, and refuses to remove one to a folder), so under Wine the
        # links, and the folders that hold them, stay (under the name the
        # folder was moved to).
        moved = [p for p in root.iterdir() if p.name.startswith("1.0.0.0")]
        self.assertEqual(len(moved), 1, moved)
        self.assertFalse((moved[0] / "modules").exists())
        self.assertFalse((moved[0] / "probe.exe").exists())
        self.assertEqual(sorted(os.listdir(moved[0])), ["data", "to-dir"])
        self.assertEqual(sorted(os.listdir(moved[0] / "data")), ["to-empty", "to-file"])
        self.assertTrue((root / "0.8.0.0").is_symlink())

    def test_three_versions_started_at_once_all_start_and_lose_no_file(self):
        launchers = [self.launcher(f"v{n}", f"{n}.0.0.0") for n in (1, 2, 3)]
        results = {}

        def start_many(n, exe):
            env = {"PROBE_SLEEP_MS": "300", "PROBE_FILES": f"data\\common.bin;modules\\only-v{n}.txt;probe.exe"}
            results[n] = programs.run_many(exe, 24, env=env, wine_retry=True)

        threads = [threading.Thread(target=start_many, args=(n, exe)) for n, exe in enumerate(launchers, 1)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for n in (1, 2, 3):
            codes = sorted({r.code for r in results[n]})
            self.assertEqual(codes, [0], "version %d: %s" % (n, results[n][0].stderr[-2000:]))


class RebuiltVersion(unittest.TestCase):
    """A new build in the folder of the same version gets exactly its files."""

    def test_files_only_the_earlier_build_wrote_go_and_the_user_s_stay(self):
        product = Product("rebuild-" + self._testMethodName, cache_spec=VERSION_SPEC)
        self.addCleanup(product.remove)
        folder = product.root / "1.0.0.0"
        self.assertEqual(programs.run(product.launcher("v1"), wine_retry=True).code, 0)
        (folder / "modules" / "mine.txt").write_bytes(b"the user's")
        (folder / "user.ini").write_bytes(b"the user's")
        r = programs.run(product.launcher("v2"), wine_retry=True)
        self.assertEqual(r.code, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(folder / "modules")), ["mine.txt", "only-v2.txt"])
        self.assertEqual((folder / "user.ini").read_bytes(), b"the user's")
        # Back to the first build: its module returns, the second's goes.
        self.assertEqual(programs.run(product.launcher("v1"), wine_retry=True).code, 0)
        self.assertEqual(sorted(os.listdir(folder / "modules")), ["mine.txt", "only-v1.txt"])


class RemoveAfterRun(unittest.TestCase):

    def launcher(self, cache_spec, flags=("--remove-after-run",)):
        work = paths.scratch("lifetime-after-run-" + self._testMethodName)
        return packer.build_launcher(work / "after-run.exe", archive=archives.make_archive(entries("v1")),
                                  company=COMPANY, version="1.0.0.0", cache_spec=cache_spec, extra_args=flags)

    def run_folder(self, exe, code=0):
        """Runs exe; returns the folder it unpacked, as a Unix path."""
        r, report = programs.run_probe(exe, env={"PROBE_EXIT": str(code)})
        self.assertEqual(r.code, code)
        folder = wine.unix_path(str(pathlib.PureWindowsPath(report["module_path"]).parent))
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def test_the_per_run_folder_is_gone_after_the_run_and_the_code_is_the_child_s(self):
        for cache_spec, code in (("{TEMP}\\tp-{PID}", 0), ("{TEMP}\\tp-{RANDOM}", 7),
                           ("{TEMP}\\tp-{TIME}-{TIME_US}", 0xC0000005)):
            folder = self.run_folder(self.launcher(cache_spec), code)
            self.assertTrue(folder.name.startswith("tp-"), folder)
            self.assertFalse(folder.exists(), cache_spec)

    def test_a_killed_launcher_s_folder_goes_at_the_next_start(self):
        exe = self.launcher("{TEMP}\\tp-{PID}")
        running = Running(exe)
        folder = running.folder()
        self.addCleanup(shutil.rmtree, folder, True)
        running.stop()
        self.assertTrue((folder / MARKER).exists())
        unrelated = folder.parent / ("tp-%d" % (os.getpid() + 1000000))   # the same shape, no marker
        unrelated.mkdir(exist_ok=True)
        self.addCleanup(shutil.rmtree, unrelated, True)
        self.run_folder(exe)
        self.assertFalse(folder.exists())
        self.assertTrue(unrelated.exists())

    def test_a_running_launcher_s_folder_stays(self):
        exe = self.launcher("{TEMP}\\tp-{RANDOM}")
        running = Running(exe)
        try:
            folder = running.folder()
            self.addCleanup(shutil.rmtree, folder, True)
            before = trees.snapshot(folder)
            self.run_folder(exe)
            self.assertEqual(trees.snapshot(folder), before)
        finally:
            running.stop()

    def test_without_the_option_the_folder_stays(self):
        folder = self.run_folder(self.launcher("{TEMP}\\tp-{RANDOM}", flags=()))
        self.assertTrue((folder / "probe.exe").exists())


if __name__ == "__main__":
    unittest.main()
