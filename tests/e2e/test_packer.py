"""`orvane-pack build` as a user runs it: what it refuses before doing any
work (one line, a failed exit, no output file), and `list` and `verify` on
the launcher images it makes."""

import os
import pty
import struct
import subprocess
import unittest

from harness import archives, packer, paths

BASE = ["--company", "Brindlewick", "--product", "Quillfen", "--version", "0.1.1.0"]
VERSION_RULE = "is not a version of four numbers from 0 to 65535 (like 1.2.3.4)"


def pack(*args, env=None):
    full_env = dict(os.environ)
    full_env.update(env or {})
    r = subprocess.run([str(paths.PACK)] + [str(a) for a in args], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=full_env)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def make_app(d):
    app = d / "app"
    (app / "assets").mkdir(parents=True)
    (app / "QuillfenLauncher.exe").write_bytes(paths.probe_exe().read_bytes())
    (app / "assets" / "version.txt").write_bytes(b"0.1.1.0\n")
    (app / "lib.dll").write_bytes(b"L" * 5000)
    return app


class BuildValidation(unittest.TestCase):

    def setUp(self):
        self.dir = paths.scratch("packer-validation")
        self.app = make_app(self.dir)
        self.out = self.dir / "out"
        self.out.mkdir()
        self.exe = self.out / "launcher.exe"

    def build(self, *extra, base=BASE, source=None, env=None):
        """extra options replace those of the same name in base."""
        src = source if source is not None else ["--app-dir", self.app, "--main", "QuillfenLauncher.exe"]
        given = dict(zip(base[::2], base[1::2]))
        given.update(zip(extra[::2], extra[1::2]))
        options = [x for kv in given.items() for x in kv]
        return pack("build", *src, "-o", self.exe, *options, env=env)

    def test_refusals(self):
        bad_icon = self.dir / "bad.ico"
        bad_icon.write_bytes(b"not an icon")
        cases = [
            ("short version", ["--version", "1.2.3"], f"--version '1.2.3' {VERSION_RULE}"),
            ("five parts", ["--version", "1.2.3.4.5"], f"--version '1.2.3.4.5' {VERSION_RULE}"),
            ("part over 65535", ["--version", "1.2.3.65536"], f"--version '1.2.3.65536' {VERSION_RULE}"),
            ("empty part", ["--version", "1..2.3"], f"--version '1..2.3' {VERSION_RULE}"),
            ("letters", ["--version", "1.2.3.x"], f"--version '1.2.3.x' {VERSION_RULE}"),
            ("sign", ["--version", "-1.2.3.4"], f"--version '-1.2.3.4' {VERSION_RULE}"),
            ("blank", ["--version", "1.2.3.4 "], f"--version '1.2.3.4 ' {VERSION_RULE}"),
            ("empty version", ["--version", ""], f"--version '' {VERSION_RULE}"),
            ("file version", ["--file-version", "1.0"], f"--file-version '1.0' {VERSION_RULE}"),
            ("product version", ["--product-version", "99999.0.0.0"],
             f"--product-version '99999.0.0.0' {VERSION_RULE}"),
            ("unknown variable", ["--cache-spec", "{CACHE_DIR}\\{NOPE}"],
             "--cache-spec: cache specification '{CACHE_DIR}\\{NOPE}': unknown variable {NOPE}"),
            ("empty variable", ["--cache-spec", "{TEMP}\\{}"],
             "--cache-spec: cache specification '{TEMP}\\{}': unknown variable {}"),
            ("unclosed brace", ["--cache-spec", "{CACHE_DIR}\\{COMPANY"],
             "--cache-spec: cache specification '{CACHE_DIR}\\{COMPANY': '{' without '}' (unbalanced brace)"),
            ("closing brace alone", ["--cache-spec", "{TEMP}\\x}"],
             "--cache-spec: cache specification '{TEMP}\\x}': '}' without '{' (unbalanced brace)"),
            ("nested brace", ["--cache-spec", "{A{TEMP}}"],
             "--cache-spec: cache specification '{A{TEMP}}': '{' inside a variable (unbalanced brace)"),
            ("cache specification relative to the current directory", ["--cache-spec", "RTC\\{PRODUCT}"],
             "--cache-spec: cache specification 'RTC\\{PRODUCT}': does not start with an absolute part "
             "(a folder variable such as {CACHE_DIR}, a drive such as C:\\ or \\\\server\\share)"),
            ("empty cache specification", ["--cache-spec", ""],
             "--cache-spec: the cache specification is empty"),
            ("company that cannot name a directory", ["--company", "Acme:Labs"],
             "--company 'Acme:Labs': cannot name a directory: ':' in a name (drive or alternate data stream)"),
            ("product with a backslash", ["--product", "a\\b"], "--product 'a\\b': contains a backslash"),
            ("empty product", ["--product", ""], "--product '': must not be empty"),
        ]
        for label, extra, message in cases:
            with self.subTest(label):
                code, out, err = self.build(*extra)
                self.assertEqual((code, out, err), (1, "", "orvane-pack: " + message + "\n"))
                self.assertEqual(os.listdir(self.out), [])

        # The icon's reason comes from the icon check; the line names the file.
        code, out, err = self.build("--icon", bad_icon)
        self.assertEqual(code, 1)
        self.assertTrue(err.startswith(f"orvane-pack: {bad_icon}: ") and err.count("\n") == 1, err)
        code, out, err = self.build(source=["--app-dir", self.app, "--main", "Missing.exe"])
        self.assertEqual((code, err), (1, f"orvane-pack: {self.app}/Missing.exe: main executable not found\n"))
        code, out, err = pack("build", "--app-dir", self.app, "--main", "QuillfenLauncher.exe",
                              "-o", self.dir / "no-such-dir" / "x.exe", *BASE)
        self.assertEqual((code, err), (1, f"orvane-pack: {self.dir}/no-such-dir/x.exe: the folder for the"
                                          " output does not exist or is not writable\n"))
        code, out, err = self.build(source=["--archive", self.dir / "none.bin"])
        self.assertEqual((code, err), (1, f"orvane-pack: {self.dir / 'none.bin'}: archive file not found\n"))
        self.assertEqual(os.listdir(self.out), [])

    def test_usage_errors(self):
        arc = self.dir / "a.bin"
        arc.write_bytes(b"\0" * 16)
        cases = [
            ("folder and archive", ["--app-dir", self.app, "--main", "QuillfenLauncher.exe", "--archive", arc], BASE),
            ("neither folder nor archive", [], BASE),
            ("folder without main", ["--app-dir", self.app], BASE),
            ("no company", ["--archive", arc], BASE[2:]),
        ]
        for label, source, base in cases:
            with self.subTest(label):
                code, out, err = self.build(source=source, base=base)
                self.assertEqual(code, 2)
                self.assertTrue(err.startswith("orvane-pack: usage: orvane-pack build"), err)
        self.assertEqual(os.listdir(self.out), [])

    def test_a_missing_or_damaged_kit_is_named_and_leaves_the_output_alone(self):
        kit = paths.OUT / "lib" / "orvane"
        gui = (kit / "launcher-gui.exe").read_bytes()
        magic = b"\x7fORVANE-CONFIG1\0"
        cases = [
            ("no kit", None,
             f"launcher kit incomplete: {self.dir / 'kit-0'}/launcher-gui.exe: No such file or directory;"
             " build the Windows side (scripts/build) or set ORVANE_KIT"),
            ("bytes after the last section", gui + b"x", "bytes follow its last section"),
            ("no configuration block", gui.replace(magic, b"\0" * len(magic)),
             "its configuration block is missing or found more than once"),
            ("not an image", b"not an image", "not a Windows executable image"),
        ]
        self.exe.write_bytes(b"earlier build")
        for i, (label, image, reason) in enumerate(cases):
            with self.subTest(label):
                d = self.dir / f"kit-{i}"
                if image is not None:
                    d.mkdir()
                    (d / "launcher-gui.exe").write_bytes(image)
                code, out, err = self.build(env={"ORVANE_KIT": str(d)})
                self.assertEqual((code, out), (1, ""))
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(reason, err)
                self.assertEqual(self.exe.read_bytes(), b"earlier build")
                self.assertEqual(os.listdir(self.out), ["launcher.exe"])


class Progress(unittest.TestCase):

    def test_progress_only_on_a_terminal(self):
        d = paths.scratch("packer-progress")
        app = make_app(d)
        leader, follower = pty.openpty()
        try:
            r = subprocess.run([str(paths.PACK), "archive", "--app-dir", str(app), "--main",
                                "QuillfenLauncher.exe", "-o", str(d / "a.bin")],
                               stdout=subprocess.PIPE, stderr=follower)
            os.close(follower)
            follower = None
            shown = b""
            while True:
                try:
                    chunk = os.read(leader, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            if follower is not None:
                os.close(follower)
            os.close(leader)
        self.assertEqual((r.returncode, r.stdout), (0, b""))
        last = shown.replace(b"\r\n", b"\n").split(b"\r")[-1]
        self.assertRegex(last, rb"\Aorvane-pack: compressing 100% \([0-9.]+ of [0-9.]+ MB, [0-9.]+ MB out\)\n\Z")
        quiet = subprocess.run([str(paths.PACK), "archive", "--app-dir", str(app), "--main",
                                "QuillfenLauncher.exe", "-o", str(d / "b.bin")], capture_output=True)
        self.assertEqual((quiet.returncode, quiet.stdout, quiet.stderr), (0, b"", b""))


class BuildDefaults(unittest.TestCase):

    def test_defaults_equal_their_explicit_values(self):
        d = paths.scratch("packer-defaults")
        app = make_app(d)
        icon = paths.OUT / "demo-app" / "assets" / "QuillfenLauncher.ico"
        (app / "assets" / "QuillfenLauncher.ico").write_bytes(icon.read_bytes())
        source = ["--app-dir", app, "--main", "QuillfenLauncher.exe"]

        def build(name, *extra):
            exe = d / name
            code, _, err = pack("build", *source, "-o", exe, *BASE, *extra)
            self.assertEqual(code, 0, err)
            return exe.read_bytes()

        default = build("default.exe")
        explicit = build("explicit.exe", "--file-version", "0.1.1.0", "--product-version", "0.1.1.0",
                         "--cache-spec", "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}",
                         "--description", "Quillfen Launcher",
                         "--copyright", "Copyright (C) Brindlewick. Licensed under the terms of its licence agreement.",
                         "--icon", app / "assets" / "QuillfenLauncher.ico")
        self.assertTrue(default == explicit, "a default differs from its explicit value")
        for label, extra in [("file version", ["--file-version", "0.1.1.1"]),
                             ("product version", ["--product-version", "0.1.1.1"]),
                             ("cache specification", ["--cache-spec", "{TEMP}\\{PRODUCT}"]),
                             ("description", ["--description", "Other"]),
                             ("copyright", ["--copyright", "Other"])]:
            with self.subTest(label):
                self.assertFalse(build("other.exe", *extra) == default)
        # The icon has an effect at all: the same archive without it differs.
        archive = d / "payload.bin"
        self.assertEqual(pack("archive", *source, "-o", archive)[0], 0)
        source = ["--archive", archive]
        self.assertFalse(build("no-icon.exe") == build("icon.exe", "--icon", icon))


class LauncherInspection(unittest.TestCase):

    def test_list_and_verify_find_the_archive_in_a_launcher(self):
        d = paths.scratch("packer-inspect")
        app = make_app(d)
        archive = d / "payload.bin"
        code, _, err = pack("archive", "--app-dir", app, "--main", "QuillfenLauncher.exe", "-o", archive)
        self.assertEqual(code, 0, err)
        exe = packer.build_launcher(d / "from-archive.exe", archive=archive)
        exe_from_dir = packer.build_launcher(d / "from-dir.exe", app_dir=app, main="QuillfenLauncher.exe",
                                          product="Quillfen")
        exe_again = packer.build_launcher(d / "again.exe", app_dir=app, main="QuillfenLauncher.exe",
                                       product="Quillfen")
        self.assertEqual(exe_from_dir.read_bytes(), exe_again.read_bytes())

        data = archive.read_bytes()
        image = exe.read_bytes()
        at = image.find(data)
        self.assertGreater(at, 0)
        self.assertEqual(image.find(data, at + 1), -1)

        total = sum(f.stat().st_size for f in app.rglob("*") if f.is_file())
        code, listed, err = pack("list", archive)
        self.assertEqual(code, 0, err)
        self.assertIn("    4  0x", listed)
        for path in (exe, exe_from_dir):
            with self.subTest(path.name):
                code, out, err = pack("list", path)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(out, f"embedded archive at file offset {at}, {len(data)} bytes\n" + listed)
                code, out, err = pack("verify", path)
                self.assertEqual((code, out, err), (0, f"{path}: ok, 3 entries, {total} bytes\n", ""))

    def test_verify_names_the_damage_in_a_launcher(self):
        main = b"MZ" + b"\0" * 100
        good = [{"name": "QuillfenLauncher.exe", "data": main, "flags": 0},
                {"name": "data.bin", "data": b"content", "flags": 4}]
        cases = [
            ("checksum", archives.make_archive([good[0], dict(good[1], checksum=0x1234)]),
             "entry 2 (data.bin) has checksum 0x00001234 but its content gives 0x"),
            ("stream cut short", archives.make_archive(good, stream=archives.zstd_compress(main)),
             "the stream ends before the data of entry 2 is complete"),
            ("flag 2", archives.make_archive([good[0], dict(good[1], flags=6, extra="x")]),
             "entry 2 (data.bin) has flag 2, which the launcher never unpacks"),
            ("unsafe name", archives.make_archive([good[0], dict(good[1], name="..\\evil.dll")]),
             "entry 2 (..\\evil.dll): '.' or '..' path component"),
            ("header", struct.pack("<QQ", 1000, 0), "the header's table or stream size does not fit in its 16 bytes"),
            ("no flag 4", archives.make_archive([good[0], dict(good[1], flags=0)]),
             "no entry marks the end of the file table (flag 4)"),
        ]
        d = paths.scratch("packer-verify")
        for label, archive, problem in cases:
            with self.subTest(label):
                exe = packer.build_launcher(d / "damaged.exe", archive=archive)
                code, out, err = pack("verify", exe)
                self.assertEqual((code, out), (1, ""))
                self.assertTrue(err.startswith(f"orvane-pack: {exe}: damaged archive: {problem}"), err)
                self.assertEqual(err.count("\n"), 1)


if __name__ == "__main__":
    unittest.main()
