"""Console events through real launcher images under Wine.

The launcher and the probe are GUI-subsystem programs. Under Wine 8 both are
attached to the console of the program that starts them (Windows attaches no
GUI program to a console), so console_event.exe, run on a terminal so that
Wine gives it a console, reaches both with a real event. Wine delivers only
CTRL_C_EVENT sent to the whole console: CTRL_BREAK_EVENT and events sent to a
process group never arrive, and close, log-off and shut-down events cannot be
generated at all. Those events are covered by the launcher's Windows tests
(tests/win/launch), which call the handler directly on a real child while the
main path waits for it. The interrupt is the child's own: the launcher lets
it pass and ends with the child's exit code, all 32 bits, however long the
child takes. Before a child exists the system's default handling ends the
launcher; Wine's ends a process with exit code 0 (Windows: 0xC000013A), so
that exit code, which is the system's, is not asserted here. test_terminal
presses Ctrl+C on a terminal instead."""

import shutil
import unittest

from harness import packer, paths, programs, wine

GRACE_MS = 5000


class ConsoleEvents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = paths.scratch("console")
        cls.exe = packer.probe_launcher(cls.folder)

    def send(self, exe, probe_env):
        ready = self.folder / "ready"
        ready.unlink(missing_ok=True)
        report = programs.report_path()
        env = {"PROBE_READY": wine.win_path(ready), "PROBE_REPORT": wine.win_path(report),
               "PROBE_SLEEP_MS": "60000", "PROBE_EXIT": "7"}
        env.update(probe_env)
        ends = programs.run_on_console(exe, ready, env=env, event=0)
        self.assertEqual(ends["console"], "inherited", "console_event.exe got no console")
        return ends, programs.read_report(report)

    def test_child_ending_on_the_event_passes_its_code_on(self):
        ends, report = self.send(self.exe, {"PROBE_EVENTS": "exit", "PROBE_EXIT": "0xC0000005"})
        self.assertTrue(report["console"], "the child shares the console")
        self.assertEqual(ends["child"]["pid"], report["pid"])
        self.assertEqual(ends["child"]["code"], 0xC0000005)
        self.assertEqual(ends["launcher"]["code"], 0xC0000005)
        self.assertLess(ends["child"]["ms"], GRACE_MS - 1000)
        self.assertLess(ends["launcher"]["ms"], GRACE_MS - 1000)

    def test_child_ignoring_the_event_runs_on_and_its_code_arrives(self):
        # It ends by itself well after the grace that close events get.
        ends, report = self.send(self.exe, {"PROBE_EVENTS": "ignore", "PROBE_SLEEP_MS": str(GRACE_MS + 3000),
                                            "PROBE_EXIT": "0x80000007"})
        self.assertEqual(ends["child"]["code"], 0x80000007)
        self.assertGreaterEqual(ends["child"]["ms"], GRACE_MS + 1000)
        self.assertEqual(ends["launcher"]["code"], 0x80000007)
        self.assertGreaterEqual(ends["launcher"]["ms"], ends["child"]["ms"])

    def test_event_during_extraction_starts_no_child_and_keeps_the_files(self):
        # The main executable is unpacked first; the event comes while the
        # large second file is written, before any child exists.
        folder = self.folder / "extracting"
        product = packer.unique_product()
        exe = packer.probe_launcher(folder, extra_files={"big.bin": bytes(400 * 1024 * 1024)},
                                product=product)
        cache = wine.cache_dir_for("Brindlewick", product, "0.1.1.0")
        self.addCleanup(shutil.rmtree, cache, ignore_errors=True)
        # An existing target directory: its files appear one by one (a new
        # one's appear all at once, after the last is written).
        cache.mkdir(parents=True)
        report = programs.report_path()
        ends = programs.run_on_console(exe, cache / "probe.exe", event=0,
                                         env={"PROBE_REPORT": wine.win_path(report)})
        self.assertEqual(ends["console"], "inherited", "console_event.exe got no console")
        self.assertNotIn("child", ends)
        self.assertIsNone(programs.read_report(report), "a child was started")
        self.assertLess(ends["launcher"]["ms"], GRACE_MS - 1000)
        self.assertTrue((cache / "probe.exe").is_file())


def tearDownModule():
    packer.remove_caches()


if __name__ == "__main__":
    unittest.main()
