"""The cache over several builds under Wine: {BUILD} gives each archive a
folder of its own, --remove-older-versions clears the other folders beside
the target after an extraction (never a folder in use, never anything behind
a link), and --remove-after-run removes a per-run folder once the child has
ended, keeping the child's exit code."""

import os
import pathlib
import re
import shutil
import sys
import time
import unittest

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


class RemoveOlderVersions(unittest.TestCase):

    def setUp(self):
        self.product = Product("older-" + self._testMethodName, flags=["--remove-older-versions"])
        self.addCleanup(self.product.remove)
        self.outside = paths.scratch("lifetime-outside-" + self._testMethodName)
        (self.outside / "keep.txt").write_bytes(b"outside the cache")
        (self.outside / "sub").mkdir()
        (self.outside / "sub" / "deep.txt").write_bytes(b"deeper outside")
        (self.outside / "empty").mkdir()

    def start(self, release):
        exe = self.product.launcher(release)
        r = programs.run(exe)
        self.assertEqual(r.code, 0, r.stderr)
        return exe

    def only_folder(self):
        folders = [f for f in self.product.folders() if (self.product.root / f).is_dir()]
        self.assertEqual(len(folders), 1, folders)
        return folders[0]

    def test_an_extraction_removes_the_other_folders_and_keeps_plain_files(self):
        self.start("v1")
        (self.product.root / "notes.txt").write_bytes(b"a file of the user's")
        (self.product.root / "0.9.0.0" / "deep" / "er").mkdir(parents=True)
        (self.product.root / "0.9.0.0" / "deep" / "er" / "x.dll").write_bytes(b"x")
        self.start("v2")
        self.assertEqual(sorted(self.product.folders()), sorted([self.only_folder(), "notes.txt"]))
        self.assertTrue((self.product.root / self.only_folder() / "modules" / "only-v2.txt").exists())

    def test_another_launcher_s_staging_folder_stays(self):
        self.start("v1")
        staging = self.product.root / (self.only_folder() + "x.tmp4242")
        (staging / "sub").mkdir(parents=True)
        (staging / "sub" / "part.dll").write_bytes(b"being unpacked")
        (self.product.root / "0.9.0.0").mkdir()
        self.start("v2")
        self.assertEqual((staging / "sub" / "part.dll").read_bytes(), b"being unpacked")
        self.assertNotIn("0.9.0.0", self.product.folders())

    def test_a_warm_start_removes_nothing(self):
        v2 = self.start("v2")
        (self.product.root / "stale").mkdir()
        self.assertEqual(programs.run(v2).code, 0)
        self.assertIn("stale", self.product.folders())

    def test_a_version_still_running_keeps_all_its_files(self):
        v1 = self.product.launcher("v1")
        self.assertEqual(programs.run(v1).code, 0)
        v1_folder = self.only_folder()
        before = trees.snapshot(self.product.root / v1_folder)
        ready = paths.runs_dir() / (self.product.name + ".ready")
        env = {"PROBE_READY": wine.win_path(ready), "PROBE_SLEEP_MS": "60000"}
        running = programs.start_direct(v1, env=env)
        try:
            for _ in range(600):
                if ready.exists():
                    break
                time.sleep(0.05)
            self.assertTrue(ready.exists(), "the running version did not start")
            self.start("v2")
            self.assertEqual(trees.snapshot(self.product.root / v1_folder), before)
            self.assertEqual(len(self.product.folders()), 2)
        finally:
            programs.kill_direct(running, v1)
            programs.end_leftovers(v1)
            ready.unlink(missing_ok=True)

    def test_a_file_held_open_keeps_its_folder_whole_and_the_rest_goes(self):
        self.start("v1")
        v1_folder = self.only_folder()
        (self.product.root / "0.9.0.0").mkdir()
        (self.product.root / "0.9.0.0" / "old.dll").write_bytes(b"old")
        before = trees.snapshot(self.product.root / v1_folder)
        (reliability.WORK / "hostile").mkdir(parents=True, exist_ok=True)
        held = Held(self.product.root / v1_folder / "data" / "common.bin")
        try:
            self.start("v2")
        finally:
            held.release()
        self.assertEqual(trees.snapshot(self.product.root / v1_folder), before)
        self.assertNotIn("0.9.0.0", self.product.folders())
        self.assertEqual(len(self.product.folders()), 2)

    def test_links_in_and_beside_older_folders_lose_only_the_link(self):
        self.start("v1")
        v1 = self.product.root / self.only_folder()
        (v1 / "to-dir").symlink_to(self.outside, target_is_directory=True)
        (v1 / "data" / "to-file").symlink_to(self.outside / "keep.txt")
        (v1 / "data" / "to-empty").symlink_to(self.outside / "empty", target_is_directory=True)
        (self.product.root / "beside").symlink_to(self.outside, target_is_directory=True)
        (self.product.root / "to-empty").symlink_to(self.outside / "empty", target_is_directory=True)
        before = trees.snapshot(self.outside)
        self.start("v2")
        self.assertEqual(trees.snapshot(self.outside), before)
        self.assertTrue((self.outside / "empty").is_dir())
        # Everything else of the older folder is gone. Wine cannot remove a
        # Unix link by its Windows name (it shows a link to a file as the file
        # behind it, and refuses to remove one to a folder), so under Wine the
        # links, and the folders that hold them, stay.
        self.assertFalse((v1 / "modules").exists())
        self.assertFalse((v1 / "probe.exe").exists())
        self.assertEqual(sorted(os.listdir(v1)), ["data", "to-dir"])
        self.assertEqual(sorted(os.listdir(v1 / "data")), ["to-empty", "to-file"])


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

    def test_without_the_option_the_folder_stays(self):
        folder = self.run_folder(self.launcher("{TEMP}\\tp-{RANDOM}", flags=()))
        self.assertTrue((folder / "probe.exe").exists())


if __name__ == "__main__":
    unittest.main()
