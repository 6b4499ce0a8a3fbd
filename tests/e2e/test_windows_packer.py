"""The Windows packer (out/bin/orvane-pack.exe) under Wine against the Linux
packer: the same inputs give the same bytes, Windows paths work in each form,
and names are refused for the same reasons."""

import os
import shutil
import subprocess
import threading
import time
import unittest

from harness import packer, paths, pe, programs, retry, wine

WIN_PACK = paths.OUT / "bin" / "orvane-pack.exe"
DEMO_APP = paths.OUT / "demo-app"
DEMO_MAIN = "QuillfenLauncher.exe"

# The command lines compared, by command, from an app folder, its main
# executable and an output path (each in the packer's own path form). Both
# packers find the same kit, out/lib/orvane, beside their folder.
COMMANDS = {
    "archive": lambda app, main, out: ["archive", "--app-dir", app, "--main", main, "-o", out],
    "build": lambda app, main, out: ["build", "--app-dir", app, "--main", main, "-o", out, "--company",
                                     "Brindlewick", "--product", "Quillfen", "--version", "0.1.1.0"],
}


def setUpModule():
    # Wine's services up first, so that none of them holds a pipe of ours.
    wine.ensure()


def linux_pack(args, cwd=None):
    return tuple(packer.pack(*args, cwd=cwd))


def windows_pack(args, cwd=None):
    """Runs the Windows packer under Wine, which gives it the arguments as a
    wide command line and the Unix folder cwd as its current folder."""
    r = subprocess.run(["wine", str(WIN_PACK)] + [str(a) for a in args], stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd, timeout=300)
    # The C runtime writes text lines with CR LF, as Windows programs do.
    return (r.returncode, r.stdout.decode("utf-8").replace("\r\n", "\n"),
            r.stderr.decode("utf-8").replace("\r\n", "\n"))


def make_unicode_tree(root):
    """Names from several scripts, outside the BMP, in nested folders, and
    with the same names in two orders of case-free sorting."""
    app = root / "Ünïcødé app"
    files = {
        "Ärger.exe": paths.probe_exe().read_bytes(),
        "😀 smile.txt": b"outside the BMP\n",
        "日本語/ファイル.txt": "内容\n".encode("utf-8"),
        "Ελληνικά/αρχείο.dat": bytes(range(256)) * 40,
        "sub/z.txt": b"z",
        "sub/\uff21 wide.txt": b"fullwidth A sorts after every ASCII name",
        "sub/\U0001f600/deep/é.txt": b"e acute",
        "empty.bin": b"",
    }
    for rel, data in files.items():
        (app / rel).parent.mkdir(parents=True, exist_ok=True)
        (app / rel).write_bytes(data)
    return app, "Ärger.exe"


class Program(unittest.TestCase):

    def test_imports_only_system_dlls(self):
        # The C++ runtime, the thread library and zlib are linked in: a
        # copied orvane-pack.exe needs nothing beside it.
        img = pe.parse(WIN_PACK.read_bytes())
        self.assertEqual(sorted(name.lower() for name, _ in pe.imports(img)), ["kernel32.dll", "msvcrt.dll"])
        self.assertEqual(img.directory(pe.DIR_DELAY_IMPORT), (0, 0))


class SameBytes(unittest.TestCase):
    """For each input and command, the two packers' outputs are equal."""

    @classmethod
    def setUpClass(cls):
        cls.dir = paths.scratch("windows-packer-bytes")
        cls.inputs = {"demo": (DEMO_APP, DEMO_MAIN), "unicode": make_unicode_tree(cls.dir)}
        # The launcher's kind and icon taken from the main executable.
        for name, program in (("console main with icons", "probe_console_icon.exe"),
                              ("GUI main with icons", "probe_icon.exe")):
            app = cls.dir / name.replace(" ", "-")
            app.mkdir(exist_ok=True)
            shutil.copy(paths.WIN_BIN / program, app / "main.exe")
            cls.inputs[name] = (app, "main.exe")

    def test_outputs_are_identical(self):
        for command, line in COMMANDS.items():
            for name, (app, main) in self.inputs.items():
                with self.subTest(command=command, input=name):
                    linux_out = self.dir / f"{command}-{name}-linux.out"
                    windows_out = self.dir / f"{command}-{name}-windows.out"
                    code, _, err = linux_pack(line(app, main, linux_out))
                    self.assertEqual((code, err), (0, ""))
                    code, _, err = windows_pack(line(wine.win_path(app), main, wine.win_path(windows_out)))
                    self.assertEqual((code, err), (0, ""))
                    self.assertEqual(windows_out.read_bytes(), linux_out.read_bytes())

    def test_list_and_verify_read_what_linux_reads(self):
        app, main = self.inputs["unicode"]
        archive = self.dir / "listed.bin"
        self.assertEqual(linux_pack(COMMANDS["archive"](app, main, archive))[0], 0)
        launcher = packer.build_launcher(self.dir / "listed.exe", archive=archive)
        total = sum(f.stat().st_size for f in app.rglob("*") if f.is_file())
        for label, path in (("archive", archive), ("launcher", launcher)):
            with self.subTest(label):
                self.assertEqual(windows_pack(["list", wine.win_path(path)]), linux_pack(["list", path]))
                code, out, _ = windows_pack(["verify", wine.win_path(path)])
                self.assertEqual((code, out), (0, f"{wine.win_path(path)}: ok, 8 entries, {total} bytes\n"))


    def test_info_and_a_launcher_as_the_archive_read_what_linux_reads(self):
        app, main = self.inputs["console main with icons"]
        launcher = self.dir / "info.exe"
        self.assertEqual(linux_pack(COMMANDS["build"](app, main, launcher))[0], 0)
        for args in (["info"], ["info", "--json"]):
            with self.subTest(" ".join(args)):
                code, out, err = windows_pack(args + [wine.win_path(launcher)])
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(out.replace(wine.win_path(launcher).replace("\\", "\\\\"), str(launcher))
                                 .replace(wine.win_path(launcher), str(launcher)),
                                 linux_pack(args + [launcher])[1])
        again = self.dir / "again.exe"
        line = COMMANDS["build"](app, main, wine.win_path(again))
        line[1:5] = ["--archive", wine.win_path(launcher)]
        self.assertEqual(windows_pack(line)[0], 0)
        self.assertEqual(again.read_bytes(), launcher.read_bytes())


class WindowsPaths(unittest.TestCase):
    """Every way of writing a Windows path names the same folder and file."""

    @classmethod
    def setUpClass(cls):
        cls.dir = paths.scratch("windows-packer-paths")
        cls.app, cls.main = make_unicode_tree(cls.dir)
        cls.reference = cls.dir / "reference.bin"
        code, _, err = linux_pack(COMMANDS["archive"](cls.app, cls.main, cls.reference))
        assert code == 0, err

    def pack_and_compare(self, app, out, written, cwd=None):
        """app and out in a Windows form; written: where out is on this side."""
        written.unlink(missing_ok=True)
        code, _, err = windows_pack(COMMANDS["archive"](app, self.main, out), cwd=cwd)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(written.read_bytes(), self.reference.read_bytes())

    def test_path_forms(self):
        written = self.dir / "out.bin"
        app, out = wine.win_path(self.app), wine.win_path(written)
        forms = [
            ("backslashes", app, out),
            ("forward slashes", app.replace("\\", "/"), out.replace("\\", "/")),
            ("long-path prefix", "\\\\?\\" + app, "\\\\?\\" + out),
            ("trailing separator", app + "\\", out),
            ("dot components", app + "\\..\\" + self.app.name + "\\.", out),
        ]
        for label, app_form, out_form in forms:
            with self.subTest(label):
                self.pack_and_compare(app_form, out_form, written)
                for command in ("list", "verify"):
                    code, _, err = windows_pack([command, out_form])
                    self.assertEqual((command, code, err), (command, 0, ""))

    def test_relative_paths(self):
        self.pack_and_compare(self.app.name, "relative.bin", self.dir / "relative.bin", cwd=self.dir)

    def test_folder_deeper_than_max_path(self):
        # 300 characters of folders above the app: beyond MAX_PATH (260) for
        # the folder itself and for every file in it.
        deep = self.dir / "d" / ("l" * 95) / ("o" * 95) / ("n" * 95)
        app, main = make_unicode_tree(deep)
        self.assertGreater(len(wine.win_path(app)), 300)
        for label, form in (("drive form", wine.win_path(app)), ("prefix form", "\\\\?\\" + wine.win_path(app))):
            with self.subTest(label):
                self.pack_and_compare(form, wine.win_path(deep / "out.bin"), deep / "out.bin")


# A pack that ends on Ctrl+C does so within milliseconds; this one would run
# for many seconds more.
RESEND_AFTER_MS = 5000


class Interrupted(unittest.TestCase):

    def test_ctrl_c_keeps_the_old_output_and_leaves_no_temporary(self):
        d = paths.scratch("windows-packer-ctrl-c")
        app = d / "app"
        app.mkdir()
        (app / "App.exe").write_bytes(b"MZ")
        # Incompressible at level 19 on one worker: many seconds of work.
        (app / "big.bin").write_bytes(os.urandom(32 << 20))
        out, ready = d / "out.bin", d / "ready"
        out.write_bytes(b"the previous output")

        def signal_when_writing():
            # The event goes out once the packer writes its temporary file.
            limit = time.monotonic() + 60
            while time.monotonic() < limit and not any(p.name.startswith("out.bin.tmp") for p in d.iterdir()):
                time.sleep(0.02)
            ready.write_text("0")

        watcher = threading.Thread(target=signal_when_writing)
        watcher.start()
        # The handler is in place before the temporary file exists, and it
        # ends the process whatever the event (or falls to the system's
        # handler, which ends it too): a packer still running seconds after
        # the event never got it. Wine drops one now and then (seen once in
        # a CI run: the pack went on to its end); only then is it sent once
        # more, counted.
        r = programs.run_on_console(WIN_PACK, ready, args=COMMANDS["archive"](
            wine.win_path(app), "App.exe", wine.win_path(out)) + ["--threads", "1"],
            resend_after_ms=RESEND_AFTER_MS)
        watcher.join()
        if r["sends"] > 1:
            retry.record("Ctrl+C not delivered: sent once more")
        seen = f"{r['launcher']}, events sent {r['sends']}, terminal: {r['output'][-400:]!r}"
        self.assertNotEqual(r["launcher"]["ms"], -1, "the pack ended before the event: " + seen)
        self.assertLess(r["launcher"]["ms"], RESEND_AFTER_MS + 5000, "the pack did not end on the event: " + seen)
        self.assertEqual(r["launcher"]["code"], 0xC000013A, seen)   # STATUS_CONTROL_C_EXIT
        self.assertEqual(out.read_bytes(), b"the previous output")
        self.assertEqual(sorted(p.name for p in d.iterdir()), ["app", "out.bin", "ready"])


class OutputThatIsAnInput(unittest.TestCase):
    """The Windows packer knows a file by its volume serial number and file
    index, whatever the path's spelling: an -o that is the packer itself, a
    kit image or a file of the application folder is refused before any
    work, and the file stays as it was."""

    def test_refusals(self):
        root = paths.scratch("windows-packer-outputs")
        (root / "bin").mkdir()
        shutil.copy2(WIN_PACK, root / "bin" / "orvane-pack.exe")
        shutil.copytree(paths.OUT / "lib" / "orvane", root / "lib" / "orvane")
        app = root / "app"
        app.mkdir()
        shutil.copy2(paths.probe_exe(), app / "App.exe")
        (app / "lib.dll").write_bytes(b"a library")
        os.link(app / "lib.dll", root / "alias.dll")
        w = wine.win_path(root)
        reads = ", which this run reads\n"
        cases = [
            ("the packer, in another case", f"{w}\\BIN\\Orvane-Pack.EXE", root / "bin" / "orvane-pack.exe",
             f"the output is this packer's own program {w}\\bin\\orvane-pack.exe" + reads),
            ("a kit image", f"{w}/lib/orvane/launcher-console.exe", root / "lib" / "orvane" / "launcher-console.exe",
             f"the output is the launcher kit's image {w}\\bin\\..\\lib\\orvane\\launcher-console.exe" + reads),
            ("a file of the folder through a hard link", f"{w}\\alias.dll", app / "lib.dll",
             f"the output is a file of the application folder {w}\\app\\lib.dll" + reads),
            ("a folder", f"{w}\\bin", root / "bin" / "orvane-pack.exe", "is a folder; -o names the file to write\n"),
        ]
        for label, output, kept, reason in cases:
            with self.subTest(label):
                before = kept.read_bytes()
                r = subprocess.run(["wine", str(root / "bin" / "orvane-pack.exe"),
                                    *COMMANDS["build"](f"{w}\\app", "App.exe", output)],
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
                err = r.stderr.decode("utf-8").replace("\r\n", "\n")
                self.assertEqual((r.returncode, err), (2, f"orvane-pack: {output}: {reason}"))
                self.assertTrue(kept.read_bytes() == before, f"{kept} was changed")


class NameRules(unittest.TestCase):
    """A name that the Linux packer refuses is refused on Windows with the
    same reason, when Windows can show such a name at all."""

    CASES = [
        ("device name", {"CON": b"c"}, "CON", "a Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9)"),
        ("device name with extension", {"sub/nul.txt": b"n"}, "sub\\nul.txt",
         "a Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9)"),
        ("names differing only in case", {"lib/Ä.dll": b"1", "lib/ä.dll": b"2"}, "lib\\ä.dll",
         "name differs only in case from {APP}\\lib\\Ä.dll"),
        ("reserved folder name", {".Orvane-Data/x.txt": b"x"}, ".Orvane-Data",
         "a top-level name beginning '.orvane-' is reserved for the launcher's own files"),
    ]

    def test_refusals_match(self):
        for label, files, bad, reason in self.CASES:
            with self.subTest(label):
                root = paths.scratch("windows-packer-names")
                app = root / "app"
                app.mkdir()
                (app / "App.exe").write_bytes(b"MZ")
                for rel, data in files.items():
                    (app / rel).parent.mkdir(parents=True, exist_ok=True)
                    (app / rel).write_bytes(data)
                code, _, err = linux_pack(COMMANDS["archive"](app, "App.exe", root / "l.bin"))
                linux_reason = reason.replace("{APP}\\", f"{app}/").replace("\\", "/")
                self.assertEqual((code, err), (2, f"orvane-pack: {app}/{bad.replace(chr(92), '/')}: {linux_reason}\n"))
                win_app = wine.win_path(app)
                code, _, err = windows_pack(COMMANDS["archive"](win_app, "App.exe", wine.win_path(root / "w.bin")))
                self.assertEqual((code, err), (2, f"orvane-pack: {win_app}\\{bad}: {reason.replace('{APP}', win_app)}\n"))
                self.assertEqual(sorted(p.name for p in root.iterdir()), ["app"])


if __name__ == "__main__":
    unittest.main()
