"""Libraries planted beside a launcher or in its current directory, under the
name of every library in the prefix's system folder: none of them is loaded
into the launcher, and its child still starts."""

import shutil
import unittest

from harness import packer, paths, programs, wine

PLANTED = paths.WIN_BIN / "planted_library.dll"


def system_library_names():
    folder = wine.PREFIX / "drive_c" / "windows" / "system32"
    return sorted(p.name for p in folder.iterdir() if p.name.lower().endswith(".dll"))


def plant(folder, names):
    # Copies, not links: Wine takes two names of one file for one library.
    for name in names:
        shutil.copyfile(PLANTED, folder / name)


def marks(*folders):
    return sorted(p.name for f in folders for p in f.iterdir() if p.name.endswith(".loaded"))


def tearDownModule():
    packer.remove_caches()


class PlantedLibraries(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.names = system_library_names()
        root = paths.scratch("planting")
        cls.beside, cls.current = root / "downloads", root / "current"
        cls.beside.mkdir()
        cls.current.mkdir()
        cls.exe = packer.probe_launcher(cls.beside)
        plant(cls.beside, cls.names)
        plant(cls.current, cls.names)

    def setUp(self):
        for f in (self.beside, self.current):
            for p in f.glob("*.loaded"):
                p.unlink()

    def test_the_prefix_has_the_system_libraries_to_plant(self):
        self.assertGreater(len(self.names), 400)
        self.assertIn("shcore.dll", [n.lower() for n in self.names])

    def test_a_program_importing_the_shell_loads_a_planted_library(self):
        # The marks are real: the probe imports SHELL32 statically, and run
        # from the planted folder it loads a planted library (Wine 8 loads
        # shcore.dll from the program's folder for its own shell32).
        probe = self.beside / "probe-direct.exe"
        shutil.copy(paths.probe_exe(), probe)
        try:
            # What the probe does with a planted library in it is that
            # library's affair (it may never end); the mark is made when the
            # library is loaded, so the run is ended after a while.
            programs.run(probe, cwd=self.current, timeout_ms=30000)
            self.assertNotEqual(marks(self.beside, self.current), [])
        finally:
            probe.unlink()

    def test_no_planted_library_is_loaded_and_the_child_starts(self):
        for run in ("cold", "warm"):
            with self.subTest(run):
                r, report = programs.run_probe(self.exe, cwd=self.current, env={"PROBE_EXIT": "5"})
                self.assertEqual(r.code, 5, r.stderr)
                self.assertIsNotNone(report)
                self.assertEqual(marks(self.beside, self.current), [])


if __name__ == "__main__":
    unittest.main()
