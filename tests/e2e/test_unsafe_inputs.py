"""Inputs a hostile neighbour controls, through real launchers under Wine: a
temporary folder the system cannot give, and archives whose names Windows
would read as devices, streams or other paths."""

import pathlib
import shutil
import subprocess
import unittest

from harness import archives, packer, paths, programs, wine
from harness.packer import pack

TEMP_SPEC = "{TEMP}\\RTC\\{PRODUCT}"


def run_with_environment(exe, settings, cwd):
    """Runs exe through cmd with these variables set: Wine takes TMP and TEMP
    from its own registry, never from the Unix environment."""
    sets = "".join(f"set {k}={v}&& " for k, v in settings.items())
    line = f"{sets}cd /d {wine.win_path(cwd)}&& {wine.win_path(exe)}"
    return subprocess.run(["wine", "cmd", "/c", line], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120)


def tearDownModule():
    packer.remove_caches()


class UnavailableTemporaryFolder(unittest.TestCase):
    def test_a_temporary_folder_over_the_limit_ends_with_the_expansion_line(self):
        folder = paths.scratch("unsafe-temp")
        product = packer.unique_product()
        exe = packer.probe_launcher(folder, cache_spec=TEMP_SPEC, product=product)
        too_long = "C:\\" + "t" * 300   # beyond MAX_PATH: GetTempPathW gives nothing
        r = run_with_environment(exe, {"TMP": too_long, "TEMP": too_long}, folder)
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertIn(b"Error, couldn't runtime expand spec '" + TEMP_SPEC.encode() + b"'.", r.stderr)
        # Before, the rest of the template was made absolute against the
        # current drive's root (Z:\ is the host's root under Wine).
        self.assertFalse(pathlib.Path("/RTC", product).exists())
        self.assertFalse((folder / "RTC").exists())

    def test_the_system_temporary_folder_is_used_when_it_can_be_given(self):
        folder = paths.scratch("unsafe-temp-ok")
        product = packer.unique_product()
        exe = packer.probe_launcher(folder, cache_spec=TEMP_SPEC, product=product)
        temp = wine.PREFIX / "drive_c" / "users" / wine.wine_user() / "Temp"
        try:
            r, report = programs.run_probe(exe, env={"PROBE_EXIT": "4"})
            self.assertEqual(r.code, 4, r.stderr)
            self.assertEqual(wine.unix_path(report["module_path"]), temp / "RTC" / product / "probe.exe")
        finally:
            shutil.rmtree(temp / "RTC" / product, ignore_errors=True)



class LongCachePaths(unittest.TestCase):
    """Process creation takes an image name of at most MAX_PATH units. The
    launcher starts a longer one through its short (8.3) form (the Windows
    test ChildImage); no start of such an image is run here, because Wine 8's
    process creation reads an unset buffer for any image whose long form
    passes MAX_PATH (it crashed at 1,016, 1,418 and 1,619 units and started
    at 1,217), where Windows takes the short form as given."""

    def launch(self, name, cache_spec):
        folder = paths.scratch(name)
        product = packer.unique_product()
        exe = packer.probe_launcher(folder, cache_spec=cache_spec + "\\{PRODUCT}", product=product)
        return exe, wine.local_appdata() / cache_spec.split("\\")[1]

    def test_the_packer_warns_when_a_typical_profile_would_pass_the_limit(self):
        folder = paths.scratch("unsafe-warn")
        archive = folder / "a.archive"
        archive.write_bytes(archives.make_archive([archives.entry("Main.exe", b"MZ")]))
        # C:\\Users\\ + 20 + \\AppData\\Local = 43 units; the default
        # cache spec adds company, product and version, then \\Main.exe.
        for product, warned in (("P" * 190, False), ("P" * 191, True)):
            with self.subTest(len(product)):
                r = pack("build", "--archive", archive, "-o", folder / "out.exe", "--company", "Company",
                         "--product", product, "--version", "1.0.0.0")
                self.assertEqual(r.code, 0, r.err)
                if warned:
                    self.assertEqual(r.err, "orvane-pack: warning: the main executable's path would "
                                     "be 260 units for a user of a typical profile (C:\\Users\\ + 20 units + "
                                     "\\AppData\\Local\\), more than the 259 that Windows starts; the launcher "
                                     "then needs the volume's short (8.3) names\n")
                else:
                    self.assertEqual(r.err, "")

    def test_a_path_without_a_short_enough_form_ends_with_the_launch_line(self):
        # Components of one unit have no shorter form.
        cache_spec = "{CACHE_DIR}\\deep" + "\\d" * 120
        exe, top = self.launch("unsafe-deep", cache_spec)
        try:
            r, report = programs.run_probe(exe)
            self.assertEqual(r.code, 2)
            self.assertIsNone(report)
            self.assertRegex(r.stderr, rb"^Error, couldn't launch child \(\[Error 206\] [^\n]+\)\n$")
        finally:
            shutil.rmtree(top, ignore_errors=True)



class BuildFromArchive(unittest.TestCase):
    """`build --archive` embeds only what `verify` accepts, and refuses the
    rest with verify's own line."""

    NAMES = [["COM7"], ["NUL.txt"], ["d\\CON"], ["probe.exe:evil"], ["C:x.txt"], ["\\abs.txt"],
             ["..\\up.txt"], ["trailing."], ["trailing "], ["Data.bin", "data.bin"],
             ["Alongname.txt", "alon~ldi.txt"]]

    def test_names_verify_refuses_are_refused_by_build_with_the_same_line(self):
        folder = paths.scratch("unsafe-archive")
        probe = paths.probe_exe().read_bytes()
        for names in self.NAMES:
            with self.subTest(names):
                entries = [archives.entry("probe.exe", probe)] + [archives.entry(n, b"x") for n in names]
                archive = folder / "bad.archive"
                archive.write_bytes(archives.make_archive(entries))
                out = folder / "bad.exe"
                verify = pack("verify", archive)
                build = pack("build", "--archive", archive, "-o", out, "--company", "C", "--product", "P",
                             "--version", "1.0.0.0")
                self.assertEqual(verify.code, 1)
                self.assertIn(": damaged archive: ", verify.err)
                # build refuses before any work, so a usage error; verify found damage.
                self.assertEqual((build.code, build.err), (2, verify.err))
                self.assertFalse(out.exists())

    def test_an_archive_verify_accepts_is_embedded(self):
        folder = paths.scratch("unsafe-archive-ok")
        entries = [archives.entry("probe.exe", paths.probe_exe().read_bytes()),
                   archives.entry("COM10", b"x"), archives.entry("d\\CONSOLE", b"y")]
        archive = folder / "ok.archive"
        archive.write_bytes(archives.make_archive(entries))
        self.assertEqual(pack("verify", archive).code, 0)
        exe = packer.build(folder / "ok.exe", archive=archive)
        r, report = programs.run_probe(exe, env={"PROBE_EXIT": "9"})
        self.assertEqual(r.code, 9, r.stderr)



class DeviceNamesInTheArchive(unittest.TestCase):
    def test_an_entry_named_after_a_device_is_not_written_into_it(self):
        # COM7 mapped to a file: before, the launcher wrote the entry's bytes
        # into it and started the child.
        folder = paths.scratch("unsafe-device")
        device_file = folder / "com7-device"
        device_file.write_bytes(b"device")
        link = wine.PREFIX / "dosdevices" / "com7"
        link.symlink_to(device_file)
        try:
            product = packer.unique_product()
            exe = packer.build(folder / "device.exe", product=product, archive=archives.make_archive(
                [archives.entry("probe.exe", paths.probe_exe().read_bytes()), archives.entry("COM7", b"payload")]))
            r, report = programs.run_probe(exe)
            self.assertEqual((r.code, r.stdout, r.stderr), (2, b"Error, couldn't find attached data header.\n", b""))
            self.assertIsNone(report)
            self.assertEqual(device_file.read_bytes(), b"device")
        finally:
            link.unlink()


class CaseAndShortNames(unittest.TestCase):
    def test_names_the_file_system_keeps_apart_are_packed_and_unpacked_apart(self):
        folder = paths.scratch("unsafe-case")
        files = {"\u00b5.txt": b"micro", "\u039c.txt": b"mu", "\u03c2.txt": b"final sigma",
                 "\u03c3.txt": b"sigma", "\u0131.txt": b"dotless", "i.txt": b"i"}
        product = packer.unique_product()
        exe = packer.probe_launcher(folder, extra_files=files, product=product)
        r, report = programs.run_probe(exe, env={"PROBE_EXIT": "0"})
        self.assertEqual(r.code, 0, r.stderr)
        cache = wine.cache_dir_for(packer.COMPANY, product, packer.VERSION)
        for name, data in files.items():
            self.assertEqual((cache / name).read_bytes(), data, name)


    def test_a_name_that_can_be_another_names_short_name_is_refused_naming_both(self):
        # Wine gives Alongname.txt the short name ALON~LDI.TXT, NTFS ALONGN~1.TXT:
        # packed together, the second write would replace the first.
        for alias in ("alon~ldi.txt", "ALONGN~1.TXT"):
            with self.subTest(alias):
                folder = paths.scratch("unsafe-short")
                app = folder / "app"
                app.mkdir()
                shutil.copy(paths.probe_exe(), app / "probe.exe")
                (app / "Alongname.txt").write_bytes(b"long")
                (app / alias).write_bytes(b"short")
                out = folder / "out.exe"
                r = pack("build", "--app-dir", app, "--main", "probe.exe", "-o", out, "--company", "C",
                         "--product", "P", "--version", "1.0.0.0")
                self.assertEqual(r.code, 2)
                self.assertEqual(r.err, f"orvane-pack: {app}/{alias}: name can be the short (8.3) "
                                 f"name of {app}/Alongname.txt on Windows\n")
                self.assertFalse(out.exists())



class OutputInsideTheApplication(unittest.TestCase):
    def test_an_output_inside_the_application_folder_is_refused(self):
        folder = paths.scratch("unsafe-output")
        app = folder / "app"
        (app / "sub").mkdir(parents=True)
        shutil.copy(paths.probe_exe(), app / "probe.exe")
        (folder / "link").symlink_to(app)
        base = ["--app-dir", app, "--main", "probe.exe", "--company", "C", "--product", "P", "--version", "1.0.0.0"]
        for out in (app / "x.exe", app / "sub" / "x.exe", folder / "link" / "x.exe"):
            with self.subTest(str(out.relative_to(folder))):
                r = pack("build", "-o", out, *base)
                self.assertEqual(r.code, 2)
                self.assertEqual(r.err, f"orvane-pack: {out}: the output lies inside the application "
                                 f"folder {app} (the next build would pack this launcher into itself)\n")
                self.assertEqual(sorted(p.name for p in app.rglob("*")), ["probe.exe", "sub"])
        r = pack("build", "-o", folder / "beside.exe", *base)
        self.assertEqual(r.code, 0, r.err)


if __name__ == "__main__":
    unittest.main()
