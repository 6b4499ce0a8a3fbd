"""The console-subsystem launcher (`orvane-pack build --console`) as console
programs are used: from cmd, which waits for it and takes its exit code,
with pipes and redirections, and with Ctrl+C on the console it shares with
its child. The GUI launcher (`--gui`) differs from the console one in
nothing but the subsystem field (and so the checksum).

Wine's own find.exe finds nothing in piped input, even from a plain program,
so the pipe test reads through more.exe."""

import os
import struct
import subprocess
import unittest

from harness import packer, paths, programs, wine
from harness import pe
import test_console


def console_launcher(folder, name="console.exe", console=True, product=None):
    """A launcher built with --console (or --gui) whose main executable is
    the console build of the probe."""
    folder = paths.scratch(folder)
    app = folder / "app"
    app.mkdir()
    (app / "probe.exe").write_bytes((paths.WIN_BIN / "probe_console.exe").read_bytes())
    return packer.build(folder / name, app_dir=app, main="probe.exe", product=product or packer.unique_product(),
                    extra_args=["--console"] if console else ["--gui"])


def cmd(line, env=None, timeout=120):
    """Runs `cmd /c line` under Wine; returns (exit code, stdout bytes)."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    r = subprocess.run(["wine", "cmd", "/c", line], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=full_env, timeout=timeout)
    return r.returncode, r.stdout


class FromCmd(unittest.TestCase):
    # Paths without blanks, so that no quoting rule of cmd /c comes in.
    @classmethod
    def setUpClass(cls):
        cls.exe = console_launcher("console-cmd")
        cls.dir = cls.exe.parent
        cls.win = wine.win_path(cls.exe)

    def test_cmd_waits_and_takes_the_exit_code(self):
        bat = self.dir / "run.bat"
        bat.write_bytes(b"@echo off\r\n" + self.win.encode() + b"\r\necho code=%ERRORLEVEL%\r\n")
        env = {"PROBE_EXIT": "7", "PROBE_STDOUT": "from the child\r\n",
               "PROBE_REPORT": wine.win_path(programs.report_path())}
        code, out = cmd(wine.win_path(bat), env=env)
        self.assertEqual(out.replace(b"\r\n", b"\n"), b"from the child\ncode=7\n")
        code, out = cmd(f'{self.win}', env=env)
        self.assertEqual((code, out), (7, b"from the child\r\n"))

    def test_pipe_and_redirections_carry_the_output_and_the_input(self):
        report = programs.report_path()
        env = {"PROBE_STDOUT": "piped line\r\n", "PROBE_REPORT": wine.win_path(report)}
        code, out = cmd(f'{self.win} | more', env=env)
        self.assertEqual((code, out.strip()), (0, b"piped line"))
        programs.read_report(report)

        saved = self.dir / "v.txt"
        code, out = cmd(f'{self.win} > {wine.win_path(saved)} & type {wine.win_path(saved)}', env=env)
        self.assertEqual((code, out), (0, b"piped line\r\n"))
        programs.read_report(report)

        given = self.dir / "in.txt"
        given.write_bytes(b"typed input\r\n")
        env["PROBE_STDIN"] = "1"
        code, out = cmd(f'{self.win} < {wine.win_path(given)}', env=env)
        self.assertEqual(code, 0)
        self.assertEqual(bytes.fromhex(programs.read_report(report)["stdin"]), b"typed input\r\n")


class ConsoleLauncherEvents(test_console.ConsoleEvents):
    """The console tests again, with the console launcher and a console child."""

    @classmethod
    def setUpClass(cls):
        cls.folder = paths.scratch("console-events")
        app = cls.folder / "app"
        app.mkdir()
        (app / "probe.exe").write_bytes((paths.WIN_BIN / "probe_console.exe").read_bytes())
        cls.exe = packer.build(cls.folder / "launch.exe", app_dir=app, main="probe.exe", extra_args=["--console"])

    # The same path as the GUI launcher's, which test_console runs once.
    test_event_during_extraction_starts_no_child_and_keeps_the_files = None


class Subsystems(unittest.TestCase):
    def test_console_and_gui_images_differ_only_in_subsystem_and_checksum(self):
        product = packer.unique_product()
        gui = console_launcher("console-subsystem", "gui.exe", console=False, product=product).read_bytes()
        con = console_launcher("console-subsystem-2", "gui.exe", console=True, product=product).read_bytes()
        self.assertEqual((pe.parse(gui).subsystem, pe.parse(con).subsystem), (2, 3))
        opt = struct.unpack_from("<I", gui, 0x3C)[0] + 24
        differ = [i for i in range(len(gui)) if gui[i] != con[i]]
        self.assertEqual(len(gui), len(con))
        self.assertTrue(all(opt + 64 <= i < opt + 68 or i == opt + 68 for i in differ), differ)


def tearDownModule():
    packer.remove_caches()


if __name__ == "__main__":
    unittest.main()
