"""A launcher ended from outside, as Task Manager or a CI time-out ends it
(TerminateProcess from another process, console_event.exe --terminate), while
its child runs: the child ends with it, through the job the launcher put it
in, and what the child started itself runs on; built with
--no-kill-with-launcher, the child runs on too and ends by itself."""

import shutil
import time
import unittest

from harness import packer, paths, programs, wine

KILLED_WITH = 0xDEAD
CHILD_EXIT = 7
CHILD_SLEEP_MS = 4000


def wait_until(done, limit):
    deadline = time.monotonic() + limit
    while not done():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


class KilledLauncher(unittest.TestCase):
    def run_killed(self, label, extra_args):
        """Builds a launcher whose probe starts a program of its own (a copy
        of hold_open.exe, packed beside it), ends the launcher once the probe
        is ready and returns (the ends, the probe's report, the program's
        path in the cache, its stop file)."""
        folder = paths.scratch("killed-" + label)
        app = folder / "app"
        app.mkdir()
        shutil.copy(paths.probe_exe(), app / "probe.exe")
        shutil.copy(paths.HOLD_OPEN, app / "grandchild.exe")
        product = packer.unique_product()
        exe = packer.build(folder / "launch.exe", app_dir=app, main="probe.exe", product=product,
                           extra_args=extra_args)
        grandchild = wine.cache_dir_for(packer.COMPANY, product, packer.VERSION) / "grandchild.exe"
        held, started, stop = folder / "held.txt", folder / "grandchild-ready", folder / "grandchild-stop"
        held.write_bytes(b"held")
        self.addCleanup(programs.end_leftovers, grandchild)
        self.addCleanup(stop.touch)
        ready, report = folder / "ready", programs.report_path()
        env = {"PROBE_READY": wine.win_path(ready), "PROBE_REPORT": wine.win_path(report),
               "PROBE_SLEEP_MS": str(CHILD_SLEEP_MS), "PROBE_EXIT": str(CHILD_EXIT),
               "PROBE_SPAWN": programs.command_line(wine.win_path(grandchild),
                                                    [wine.win_path(p) for p in (held, started, stop)])}
        ends = programs.run_on_console(exe, ready, env=env, terminate=KILLED_WITH, wine_retry=True)
        self.assertEqual(ends["launcher"]["code"], KILLED_WITH)
        self.assertIn("child", ends, "the probe never got ready")
        return ends, programs.read_report(report), grandchild, started, stop

    def assert_grandchild_runs_on(self, grandchild, started, stop):
        self.assertTrue(wait_until(started.exists, 30), "the child's own program never started")
        self.assertTrue(programs.leftovers(grandchild), "the child's own program ended with the launcher")
        stop.touch()
        self.assertTrue(wait_until(lambda: not programs.leftovers(grandchild), 30),
                        "the child's own program did not end on its stop file")

    def test_the_child_ends_with_the_launcher_and_its_own_children_run_on(self):
        ends, report, grandchild, started, stop = self.run_killed("default", [])
        self.assertTrue(report["in_job"])
        self.assertLess(ends["child"]["ms"], 1000)
        self.assertNotEqual(ends["child"]["code"], CHILD_EXIT)
        self.assert_grandchild_runs_on(grandchild, started, stop)

    def test_built_not_to_kill_the_child_runs_on_and_ends_by_itself(self):
        ends, report, grandchild, started, stop = self.run_killed("no-kill", ["--no-kill-with-launcher"])
        self.assertFalse(report["in_job"])
        self.assertEqual(ends["child"]["code"], CHILD_EXIT)
        self.assertGreater(ends["child"]["ms"], CHILD_SLEEP_MS // 2)
        self.assert_grandchild_runs_on(grandchild, started, stop)


def tearDownModule():
    packer.remove_caches()


if __name__ == "__main__":
    unittest.main()
