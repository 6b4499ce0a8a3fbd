"""Project files and notices with the Windows packer (out/bin/orvane-pack.exe)
under Wine: a project file with Windows paths gives the bytes the Linux
packer writes from the same file, a bad file is refused with the same line
but for the file's spelling, and --notices prints the same text."""

import subprocess
import unittest

from harness import paths, wine

WIN_PACK = paths.OUT / "bin" / "orvane-pack.exe"

PROJECT = """# the demo's build, as a project would keep it
app-dir = '..{sep}app'
main = 'App.exe'
output = '{output}'
company = 'Acme Inc.'
product = 'Project File'
version = '2.1'
cache-spec = '{{CACHE_DIR}}\\{{COMPANY}}\\{{PRODUCT}}\\{{VERSION}}-{{BUILD}}'
console = true
level = 3
"""


def setUpModule():
    wine.ensure()


def pack(windows, args, cwd):
    cmd = (["wine", str(WIN_PACK)] if windows else [str(paths.PACK)]) + [str(a) for a in args]
    r = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                       timeout=300)
    # The C runtime writes text lines with CR LF, as Windows programs do.
    return (r.returncode, r.stdout.decode("utf-8").replace("\r\n", "\n"),
            r.stderr.decode("utf-8").replace("\r\n", "\n"))


class WindowsProjectFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = paths.scratch("project_file_windows")
        app = cls.dir / "app"
        app.mkdir()
        (app / "App.exe").write_bytes(paths.probe_exe(console=True).read_bytes())
        (app / "data").mkdir()
        (app / "data" / "notes.txt").write_bytes(b"notes")
        (cls.dir / "proj").mkdir()
        (cls.dir / "out").mkdir()

    def write(self, name, text):
        path = self.dir / "proj" / name
        path.write_text(text, encoding="utf-8")
        return path

    def test_gives_the_linux_packers_bytes(self):
        for windows, output in ((False, "../out/linux.exe"), (True, "..\\out\\windows.exe")):
            self.write("orvane-%d.toml" % windows, PROJECT.format(sep="\\" if windows else "/", output=output))
            # From the project's parent folder, so that the paths only work taken from the file's folder.
            code, out, err = pack(windows, ["build", "--config", "proj\\orvane-1.toml" if windows
                                            else "proj/orvane-0.toml"], self.dir)
            self.assertEqual((code, err), (0, ""), "windows" if windows else "linux")
        linux, windows = (self.dir / "out" / "linux.exe").read_bytes(), (self.dir / "out" / "windows.exe").read_bytes()
        self.assertGreater(len(linux), 0)
        self.assertTrue(linux == windows, "the Windows packer wrote other bytes from the project file")

    def test_refuses_a_bad_file_as_linux_does(self):
        cases = [
            ("unknown key", "colour = 'red'\n", 1),
            ("wrong type", "\nlevel = '3'\n", 2),
            ("bad value", "version = '1.x'\n", 1),
            ("missing folder", "app-dir = 'nowhere'\n", 1),
        ]
        for what, first, line in cases:
            with self.subTest(what):
                base = PROJECT.format(sep="/", output="../out/bad.exe").splitlines(True)
                keys = {l.split("=")[0].strip() for l in first.splitlines() if "=" in l}
                text = first + "".join(l for l in base if l.split("=")[0].strip() not in keys)
                self.write("bad.toml", text)
                results = [pack(windows, ["build", "--config", "bad.toml"], self.dir / "proj")
                           for windows in (False, True)]
                for code, out, err in results:
                    self.assertEqual(code, 2, err)
                    self.assertTrue(err.startswith("orvane-pack: bad.toml:%d: " % line), err)
                self.assertEqual(results[1][2], results[0][2])
                self.assertFalse((self.dir / "out" / "bad.exe").exists())

    def test_notices(self):
        code, out, err = pack(True, ["--notices"], self.dir)
        self.assertEqual((code, err), (0, ""))
        files = (paths.SOURCE / "LICENSE").read_text("utf-8") + "\n" + \
            (paths.SOURCE / "THIRD-PARTY-NOTICES").read_text("utf-8")
        self.assertEqual(out, files)


if __name__ == "__main__":
    unittest.main()
