"""Ctrl+C pressed on a terminal (tmux send-keys C-c) while a packed console
program runs, typed into a shell as a person types it: the shell gets the
exit status that the same program gives it unpacked, and a program that
takes its time to save after Ctrl+C saves and its code arrives. `wine`
passes on the low 8 bits of an exit code, which is all a shell's $? holds;
test_console reads all 32 bits through console_event.exe."""

import shutil
import unittest

from harness import packer, paths, programs, terminal, wine


class CtrlCOnATerminal(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = paths.scratch("terminal")
        app = cls.folder / "app"
        app.mkdir()
        shutil.copy(paths.probe_exe(console=True), app / "probe.exe")
        cls.packed = packer.build(cls.folder / "packed.exe", app_dir=app, main="probe.exe",
                                  extra_args=["--console"])
        (cls.folder / "unpacked").mkdir()
        cls.unpacked = shutil.copy(paths.probe_exe(console=True), cls.folder / "unpacked" / "probe.exe")

    def interrupt(self, exe, probe_env):
        """Runs exe on a terminal, presses Ctrl+C once the probe is ready;
        returns (the TerminalRun, the probe's report)."""
        ready, report = self.folder / "ready", programs.report_path()
        env = {"PROBE_READY": wine.win_path(ready), "PROBE_REPORT": wine.win_path(report),
               "PROBE_SLEEP_MS": "60000"}
        env.update(probe_env)
        run = terminal.run_in_terminal(exe, ready, env=env)
        got = programs.read_report(report)
        self.assertTrue(got["console"], "the probe has no console")
        return run, got

    def test_the_shell_gets_the_programs_own_status_after_ctrl_c(self):
        cases = [
            ("exits with 7", {"PROBE_EVENTS": "exit", "PROBE_EXIT": "7"}, 7),
            ("exits with 9", {"PROBE_EVENTS": "exit", "PROBE_EXIT": "9"}, 9),
            ("exits with 255", {"PROBE_EVENTS": "exit", "PROBE_EXIT": "255"}, 255),
            # The system's default handling (Wine: 0, Windows: 0xC000013A).
            ("has no handler", {}, None),
        ]
        for label, probe_env, status in cases:
            with self.subTest(label):
                unpacked, _ = self.interrupt(self.unpacked, probe_env)
                packed, _ = self.interrupt(self.packed, probe_env)
                if status is not None:
                    self.assertEqual(unpacked.code, status)
                self.assertEqual(packed.code, unpacked.code, packed.stderr)
                self.assertLess(packed.after_keys, 30)

    def test_a_program_saving_for_7_seconds_after_ctrl_c_saves_and_its_status_arrives(self):
        saved = self.folder / "saved.txt"
        saved.unlink(missing_ok=True)
        run, _ = self.interrupt(self.packed, {"PROBE_EVENTS": "exit", "PROBE_SAVE_MS": "7000",
                                              "PROBE_SAVE": wine.win_path(saved), "PROBE_EXIT": "9"})
        self.assertEqual(run.code, 9, run.stderr)
        self.assertEqual(saved.read_bytes(), b"saved")
        self.assertGreaterEqual(run.after_keys, 7.0)


def tearDownModule():
    packer.remove_caches()


if __name__ == "__main__":
    unittest.main()
