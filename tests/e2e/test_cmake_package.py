"""The CMake package as a user meets it: tests/cmake_sample, a small C
program, configured with find_package(orvane) against an installed prefix
(`cmake --install`) and against the unpacked Linux release archive (staged
and written as scripts/release does, or the one it wrote into the folder
ORVANE_RELEASE_DIR names), cross-built with the mingw-w64
toolchain, its packed result started under Wine; and the packed target
packs again exactly when a file of the app folder is added, changed or
removed."""

import os
import pathlib
import subprocess
import sys
import tarfile
import unittest

from harness import packer, paths, programs

SAMPLE = paths.SOURCE / "tests" / "cmake_sample"
TOOLCHAIN = paths.SOURCE / "cmake" / "mingw-w64.cmake"
COMPANY = "Acme Inc"   # "Acme Inc." as a folder name
EPOCH = "1767225600"

# What the Linux archive holds below its top folder.
LAYOUT = [
    "bin/", "bin/orvane-pack",
    "lib/", "lib/cmake/", "lib/cmake/orvane/", "lib/cmake/orvane/orvaneConfig.cmake",
    "lib/cmake/orvane/orvaneConfigVersion.cmake", "lib/cmake/orvane/orvaneListFolder.cmake",
    "lib/orvane/", "lib/orvane/launcher-console.exe", "lib/orvane/launcher-gui.exe",
    "share/", "share/doc/", "share/doc/orvane/", "share/doc/orvane/LICENSE", "share/doc/orvane/README.md",
    "share/doc/orvane/THIRD-PARTY-NOTICES",
]


def run(cmd, **kw):
    r = subprocess.run([str(c) for c in cmd], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kw)
    if r.returncode != 0:
        raise AssertionError(" ".join(map(str, cmd)) + " failed:\n" + r.stdout.decode(errors="replace"))
    return r.stdout.decode(errors="replace")


def version():
    return run([paths.PACK, "--version"]).split()[1]


def install(prefix):
    run(["cmake", "--install", paths.OUT / "host", "--prefix", prefix])


def listed_names(exe):
    """The names in a launcher's file table, by `orvane-pack list`."""
    lines = run([paths.PACK, "list", exe]).splitlines()
    return sorted(line.split()[-1] for line in lines[2:-1])


def tearDownModule():
    packer.remove_caches()


class CMakePackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = paths.scratch("cmake_package")
        cls.prefix = cls.dir / "prefix"
        install(cls.prefix)
        top = "orvane-%s-linux-x86_64" % version()
        release = os.environ.get("ORVANE_RELEASE_DIR")
        if release:
            # The archive scripts/release wrote (its static packer, HEAD's files).
            cls.tarball = pathlib.Path(release) / (top + ".tar.gz")
        else:
            install(cls.dir / "stage" / top)
            cls.tarball = cls.dir / (top + ".tar.gz")
            run([sys.executable, paths.SOURCE / "scripts" / "release-archive.py", cls.dir / "stage" / top,
                 cls.tarball, EPOCH])
        with tarfile.open(cls.tarball) as t:
            cls.tar_names = t.getnames()
            t.extractall(cls.dir / "unpacked")
        cls.unpacked = cls.dir / "unpacked" / top

    def configure_and_build(self, prefix, name):
        """The sample against prefix, in a build folder of its own; the packed program's path."""
        build = self.dir / ("build-" + name)
        product = packer.unique_product()
        packer.note_cache(product, COMPANY, "1.4.2.0-any")   # its product folder goes at the end
        run(["cmake", "-S", SAMPLE, "-B", build, "-G", "Ninja", "-DCMAKE_TOOLCHAIN_FILE=%s" % TOOLCHAIN,
             "-DCMAKE_PREFIX_PATH=%s" % prefix, "-DSAMPLE_PRODUCT=%s" % product])
        run(["cmake", "--build", build])
        return build

    def assert_runs(self, exe):
        r = programs.run(exe, ["first argument"], wine_retry=True)
        self.assertEqual((r.code, r.stdout), (7, b"hello from the sample|first argument\r\n"), r.text())

    def test_the_release_archive_holds_the_layout(self):
        top = self.unpacked.name
        self.assertEqual(self.tar_names, sorted([top] + [top + "/" + n.rstrip("/") for n in LAYOUT]))

    def test_builds_packs_and_runs(self):
        for name, prefix in (("installed", self.prefix), ("release-archive", self.unpacked)):
            with self.subTest(name):
                build = self.configure_and_build(prefix, name)
                exe = build / "hello_onefile.exe"
                self.assertEqual(listed_names(exe), ["greeting.txt", "hello.exe"])
                # The version block has the function's FILE_VERSION and the project file's description.
                image = exe.read_bytes()
                for text in ("1.4.2.7", "Orvane sample, packed the CMake way"):
                    self.assertIn(text.encode("utf-16-le"), image, text)
                self.assert_runs(exe)

    def test_packs_again_exactly_when_the_app_folder_changes(self):
        build = self.configure_and_build(self.prefix, "changes")
        exe, app = build / "hello_onefile.exe", build / "app"

        def rebuilt():
            before = os.stat(exe).st_mtime_ns, exe.read_bytes()
            run(["cmake", "--build", build])
            return (os.stat(exe).st_mtime_ns, exe.read_bytes()) != before

        self.assertFalse(rebuilt(), "packed again with nothing changed")
        steps = [
            ("a file added", lambda: (app / "extra.txt").write_bytes(b"one"), ["extra.txt", "greeting.txt", "hello.exe"]),
            ("its content changed, size and time kept",
             lambda: self.rewrite_keeping_time(app / "extra.txt", b"two"), ["extra.txt", "greeting.txt", "hello.exe"]),
            ("a file in a new folder", lambda: ((app / "sub").mkdir(), (app / "sub" / "x.dat").write_bytes(b"x")),
             ["extra.txt", "greeting.txt", "hello.exe", "sub\\x.dat"]),
            ("a file removed", lambda: (app / "extra.txt").unlink(), ["greeting.txt", "hello.exe", "sub\\x.dat"]),
        ]
        for what, change, names in steps:
            change()
            self.assertTrue(rebuilt(), "not packed again after " + what)
            self.assertEqual(listed_names(exe), names, what)
            self.assertFalse(rebuilt(), "packed again with nothing changed after " + what)
        self.assert_runs(exe)

    def test_refusals_name_what_is_wrong(self):
        """A project's mistakes end its configure with a line saying what to change."""
        call = "orvane_add_onefile(p TARGET hello COMPANY a PRODUCT b VERSION 1 %s)"
        rundir = "set_target_properties(hello PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app)\n"
        windows_only = self.dir / "windows-only"
        (windows_only / "bin").mkdir(parents=True, exist_ok=True)
        (windows_only / "bin" / "orvane-pack.exe").write_bytes(b"MZ")
        (windows_only / "lib" / "cmake").mkdir(parents=True, exist_ok=True)
        run(["cp", "-r", self.prefix / "lib" / "cmake" / "orvane", windows_only / "lib" / "cmake"])
        cases = [
            ("an unknown option", self.prefix, rundir + call % "COLOUR red",
             "orvane_add_onefile(p): unknown arguments COLOUR;red"),
            ("a required one missing", self.prefix, rundir + "orvane_add_onefile(p TARGET hello COMPANY a PRODUCT b)",
             "orvane_add_onefile(p): VERSION is required"),
            ("the build folder as the app folder", self.prefix, call % "",
             "orvane_add_onefile(p): hello is built into its build folder"),
            ("the other system's archive", windows_only, rundir + call % "",
             "this orvane package holds no packer for this host (Linux)"),
        ]
        for what, prefix, body, message in cases:
            with self.subTest(what):
                src = self.dir / "refused" / what.replace(" ", "-")
                src.mkdir(parents=True, exist_ok=True)
                (src / "hello.c").write_text("int main(void) { return 0; }\n")
                (src / "CMakeLists.txt").write_text(
                    "cmake_minimum_required(VERSION 3.20)\nproject(refused LANGUAGES C)\n"
                    "find_package(orvane REQUIRED)\nadd_executable(hello hello.c)\n" + body + "\n")
                r = subprocess.run(["cmake", "-S", str(src), "-B", str(src / "build"), "-G", "Ninja",
                                    "-DCMAKE_TOOLCHAIN_FILE=%s" % TOOLCHAIN, "-DCMAKE_PREFIX_PATH=%s" % prefix],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                text = " ".join(r.stdout.decode(errors="replace").split())   # CMake wraps its messages
                self.assertNotEqual(r.returncode, 0, text)
                self.assertIn(message, text)

    @staticmethod
    def rewrite_keeping_time(path, data):
        st = os.stat(path)
        path.write_bytes(data)
        os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))


if __name__ == "__main__":
    unittest.main()
