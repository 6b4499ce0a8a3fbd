"""`orvane-pack build` as a user runs it: what it refuses before doing any
work (one line, a failed exit, no output file), and `list` and `verify` on
the launcher images it makes."""

import json
import os
import pty
import re
import shutil
import struct
import subprocess
import unittest

from harness import archives, packer, paths, pe, programs
from harness.packer import pack

BASE = ["--company", "Brindlewick", "--product", "Quillfen", "--version", "0.1.1.0"]
# The packer's version is the project's, set once in project().
VERSION_LINE = "orvane-pack " + re.search(r"project\(orvane VERSION ([0-9.]+)",
                                          (paths.SOURCE / "CMakeLists.txt").read_text()).group(1)


def pe_image(machine=0x8664, dll=False, subsystem=2):
    """The headers of a PE image: MZ, the PE signature, the file header and
    enough of the optional header to hold the subsystem."""
    magic = 0x20B if machine == 0x8664 else 0x10B
    characteristics = 0x0002 | (0x2000 if dll else 0)
    optional = struct.pack("<H", magic) + bytes(66) + struct.pack("<H", subsystem) + bytes(170)
    file_header = struct.pack("<HHIIIHH", machine, 0, 0, 0, 0, len(optional), characteristics)
    return b"MZ" + bytes(58) + struct.pack("<I", 64) + b"PE\0\0" + file_header + optional


def png_header(width, height):
    return b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR" + struct.pack(">II", width, height) + bytes([8, 6, 0, 0, 0]) + bytes(4)


def pack_on_terminal(*args):
    """The packer with its standard error on a terminal: the finished
    process and all it showed there."""
    leader, follower = pty.openpty()
    try:
        r = subprocess.run([str(paths.PACK)] + [str(a) for a in args], stdout=subprocess.PIPE, stderr=follower)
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
    return r, shown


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

    def test_option_cases(self):
        """Each command line gives exactly this line (on standard error for a
        refusal, the first line of standard output otherwise) and this exit
        code; a refused build leaves no output."""
        d, app, exe = self.dir, self.app, self.exe
        (app / "readme.txt").write_bytes(b"not a program\n")
        (app / "text.exe").write_bytes(b"MZ but nothing more")
        (app / "library.dll").write_bytes(pe_image(dll=True))
        (app / "arm.exe").write_bytes(pe_image(machine=0xAA64))
        (app / "driver.exe").write_bytes(pe_image(subsystem=1))
        (app / "old32.exe").write_bytes(pe_image(machine=0x14C))
        (d / "bad.ico").write_bytes(b"not an icon")
        (d / "wide.png").write_bytes(png_header(32, 16))
        (d / "huge.png").write_bytes(png_header(512, 512))
        (d / "icon.png").write_bytes(png_header(48, 48))
        arc = d / "a.bin"
        arc.write_bytes(b"\0" * 16)
        # Only the top level of the application folder is the launcher's.
        reserved, reserved_dir, near = make_app(d / "reserved"), make_app(d / "reserved-dir"), make_app(d / "near")
        (reserved / ".Orvane-Cache").write_bytes(b"an application's file")
        (reserved_dir / ".orvane-logs").mkdir()
        (reserved_dir / ".orvane-logs" / "today.log").write_bytes(b"log")
        for rel in ["orvane-x", "x.orvane-cache", ".orvane", "assets/.orvane-cache"]:
            (near / rel).write_bytes(b"packed as it is")
        # What an application folder may not hold, and folders that hold no file.
        linked, device, clash, hollow = (make_app(d / n) for n in ("linked", "device", "clash", "hollow"))
        (linked / "tool.dll").symlink_to(linked / "lib.dll")
        (device / "CON.txt").write_bytes(b"a device on Windows")
        (clash / "Lib.dll").write_bytes(b"one file with lib.dll on Windows")
        for rel in ["logs/old", "logs/new", "cache", "assets/empty"]:
            (hollow / rel).mkdir(parents=True)
        # Outputs that are inputs: a link to a file of the folder, a ready
        # archive, the icon, a kit's image and a copy of the packer itself.
        (d / "alias.exe").symlink_to(app / "lib.dll")
        ready = d / "ready.bin"
        self.assertEqual(pack("archive", "--app-dir", app, "--main", "QuillfenLauncher.exe", "-o", ready)[0], 0)
        kit = d / "kit"
        shutil.copytree(paths.OUT / "lib" / "orvane", kit)
        tool = d / "bin" / "orvane-pack"
        tool.parent.mkdir()
        shutil.copy2(paths.PACK, tool)
        with_kit = {"env": {"ORVANE_KIT": str(kit)}}
        src = ["--app-dir", app, "--main", "QuillfenLauncher.exe"]
        out = ["-o", exe]
        more = " (orvane-pack build --help lists every option)"
        rule = "is not a version of one to four numbers from 0 to 65535 (like 4.0.2 or 1.2.3.4)"
        older = "--remove-older-versions needs a cache specification "
        like = "like {CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION} "
        depth = "whose parent folder lies at least two folders below its root (a folder variable, a drive or \\\\server\\share), " + like
        product = "whose parent folder holds {PRODUCT}, so that no other product's folders lie beside the cache folder, " + like
        only = "whose last component holds no variables but {COMPANY}, {PRODUCT}, {VERSION}, {FILE_VERSION} and {BUILD} "
        after = ("--remove-after-run needs a cache specification of its run's own, holding {PID}, {RANDOM}, "
                 "{TIME} or {TIME_US}, without '.' or '..' components (given '")
        hint = "make an .ico, for example with ImageMagick: convert icon.png -define icon:auto-resize=256,64,48,32,16 icon.ico"

        def build(*extra, base=BASE, source=src, output=exe):
            given = dict(zip(base[::2], base[1::2]))
            given.update(zip(extra[::2], extra[1::2]))
            return ["build", *source, "-o", output, *[x for kv in given.items() for x in kv if x is not None]]

        def hollow_warning(rel):
            return (f"orvane-pack: warning: {hollow}/{rel}: a folder without files is not packed (the archive holds "
                    "files only), so it will not exist after unpacking\n")
        reads = ", which this run reads"

        cases = [
            # Help and version: exit 0, on standard output.
            ("tool version", ["--version"], 0, VERSION_LINE),
            ("help", ["--help"], 0, "usage:"),
            ("build help", ["build", "--help"], 0, "usage: orvane-pack build (--app-dir DIR --main REL | --archive FILE) -o OUT.exe"),
            ("help among other options", ["build", "--company", "x", "-h"], 0, "usage: orvane-pack build (--app-dir DIR --main REL | --archive FILE) -o OUT.exe"),
            ("archive help", ["archive", "--help"], 0, "usage: orvane-pack archive --app-dir DIR --main REL -o FILE [--level N] [--threads N]"),
            ("list help", ["list", "--help"], 0, "usage: orvane-pack list FILE [--json]"),
            ("info help", ["info", "--help"], 0, "usage: orvane-pack info LAUNCHER [--json]"),
            # Usage errors: exit 2, one line naming what is wrong.
            ("no command", [], 2, "usage:"),
            ("unknown command", ["pack"], 2, "orvane-pack: unknown command 'pack'; orvane-pack --help lists the commands"),
            ("unknown option", build("--fast", "1"), 2, "orvane-pack: unknown option --fast"),
            ("option twice", build() + ["--company", "Again"], 2, "orvane-pack: option --company given twice"),
            ("flag with a value", build() + ["--remove-after-run=yes"], 2, "orvane-pack: option --remove-after-run takes no value"),
            ("no company", build(base=BASE[2:]), 2, "orvane-pack: build: missing --company" + more),
            ("no product", build(base=BASE[:2] + BASE[4:]), 2, "orvane-pack: build: missing --product" + more),
            ("no version", build(base=BASE[:4]), 2, "orvane-pack: build: missing --version" + more),
            ("no output", ["build", *src, *BASE], 2, "orvane-pack: build: missing -o OUT.exe" + more),
            ("neither folder nor archive", build(source=[]), 2,
             "orvane-pack: build: missing --app-dir and --main (or --archive)" + more),
            ("folder without main", build(source=["--app-dir", app]), 2, "orvane-pack: build: missing --main" + more),
            ("main without folder", build(source=["--main", "x.exe"]), 2, "orvane-pack: build: missing --app-dir" + more),
            ("folder and archive", build(source=src + ["--archive", arc]), 2,
             "orvane-pack: build: give either --app-dir and --main, or --archive, not both"),
            ("both kinds", build("--gui", None, "--console", None), 2, "orvane-pack: build: give --gui or --console, not both"),
            ("icon and no icon", build("--icon", d / "icon.png", "--no-icon", None), 2,
             "orvane-pack: build: give --icon or --no-icon, not both"),
            ("another program as the archive", build(source=["--archive", app / "QuillfenLauncher.exe"]), 2,
             f"orvane-pack: {app}/QuillfenLauncher.exe: no launcher configuration block found in this image"),
            ("info of no file", ["info", d / "none.exe"], 2, f"orvane-pack: {d}/none.exe: file not found"),
            ("info of an archive", ["info", arc], 2,
             f"orvane-pack: {arc}: not a launcher built by orvane-pack: not a Windows executable image"),
            ("info of another program", ["info", app / "QuillfenLauncher.exe"], 2,
             f"orvane-pack: {app}/QuillfenLauncher.exe: not a launcher built by orvane-pack: "
             "no launcher configuration block found in this image"),
            ("info without a file", ["info"], 2, "orvane-pack: usage: orvane-pack info LAUNCHER [--json]"),
            ("list with an unknown option", ["list", "--xml", arc], 2, "orvane-pack: unknown option --xml"),
            ("stray argument", build() + ["extra"], 2, "orvane-pack: build: unexpected argument 'extra'" + more),
            ("nothing but the command", ["build"], 2,
             "orvane-pack: build: missing --app-dir and --main (or --archive), -o OUT.exe, --company, --product and --version" + more),
            ("several options missing", build(base=BASE[:2], source=["--archive", arc]), 2,
             "orvane-pack: build: missing --product and --version" + more),
            ("archive of nothing", ["archive"], 2,
             "orvane-pack: archive: missing --app-dir, --main and -o FILE (usage: orvane-pack archive --app-dir DIR --main REL -o FILE [--level N] [--threads N])"),
            ("output that is a folder", build(output=self.out), 2, f"orvane-pack: {self.out}: is a folder; -o names the file to write"),
            ("archive into a folder", ["archive", *src, "-o", self.out], 2, f"orvane-pack: {self.out}: is a folder; -o names the file to write"),
            ("archive inside the application folder", ["archive", *src, "-o", app / "kid.exe"], 2,
             f"orvane-pack: {app}/kid.exe: the output lies inside the application folder {app} (the next build would pack this archive into itself)"),
            ("build inside the application folder", build(output=app / "QuillfenLauncher.exe"), 2,
             f"orvane-pack: {app}/QuillfenLauncher.exe: the output lies inside the application folder {app} (the next build would pack this launcher into itself)",
             {"keeps": app / "QuillfenLauncher.exe"}),
            ("output linked to a file of the folder", build(output=d / "alias.exe"), 2,
             f"orvane-pack: {d}/alias.exe: the output is a file of the application folder {app}/lib.dll" + reads, {"keeps": app / "lib.dll"}),
            ("archive over a file of the folder", ["archive", *src, "-o", d / "alias.exe"], 2,
             f"orvane-pack: {d}/alias.exe: the output is a file of the application folder {app}/lib.dll" + reads, {"keeps": app / "lib.dll"}),
            ("output that is its archive", build(source=["--archive", ready], output=ready), 2,
             f"orvane-pack: {ready}: the output is the --archive file {ready}" + reads, {"keeps": ready}),
            ("output that is its icon", build("--icon", d / "icon.png", output=d / "icon.png"), 2,
             f"orvane-pack: {d}/icon.png: the output is the icon file {d}/icon.png" + reads, {"keeps": d / "icon.png"}),
            ("output that is the kit's other image", build(output=kit / "launcher-console.exe"), 2,
             f"orvane-pack: {kit}/launcher-console.exe: the output is the launcher kit's image {kit}/launcher-console.exe" + reads,
             dict(with_kit, keeps=kit / "launcher-console.exe")),
            ("output that is the packer", build(output=tool), 2,
             f"orvane-pack: {tool}: the output is this packer's own program {os.path.realpath(tool)}" + reads,
             dict(with_kit, program=tool, keeps=tool)),
            ("a link in the folder", build(source=["--app-dir", linked, "--main", "QuillfenLauncher.exe"]), 2,
             f"orvane-pack: {linked}/tool.dll: symbolic links cannot be packed"),
            ("a device name in the folder", ["archive", "--app-dir", device, "--main", "QuillfenLauncher.exe", "-o", d / "x.bin"], 2,
             f"orvane-pack: {device}/CON.txt: a Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9)"),
            ("names that differ only in case", build(source=["--app-dir", clash, "--main", "QuillfenLauncher.exe"]), 2,
             f"orvane-pack: {clash}/lib.dll: name differs only in case from {clash}/Lib.dll"),
            ("a cache specification too long for the launcher", build("--cache-spec", "{TEMP}\\" + "a" * 1100), 2,
             "orvane-pack: --cache-spec: 1107 UTF-16 units, more than the 1023 the launcher has room for"),
            ("a version too long for the launcher", build("--product-version", "1.0-" + "x" * 300, "--cache-spec", "{TEMP}\\x"), 2,
             "orvane-pack: --product-version: 304 UTF-16 units, more than the 255 the launcher has room for"),
            ("list of nothing", ["list", d / "none.bin"], 2, f"orvane-pack: {d}/none.bin: file not found"),
            ("verify of nothing", ["verify", d / "none.bin"], 2, f"orvane-pack: {d}/none.bin: file not found"),
            ("list of a folder", ["list", d], 2, f"orvane-pack: {d}: is a folder, not an archive or a launcher"),
            ("archive without output", ["archive", *src], 2,
             "orvane-pack: archive: missing -o FILE (usage: orvane-pack archive --app-dir DIR --main REL -o FILE [--level N] [--threads N])"),
            ("level out of range", build("--level", "23"), 2, "orvane-pack: --level 23: not a zstd level (-131072 to 22)"),
            ("threads out of range", ["archive", *src, "-o", d / "x.bin", "--threads", "0"], 2,
             "orvane-pack: --threads 0: not a thread count (1 to 200)"),
            ("no such folder", build(source=["--app-dir", d / "nodir", "--main", "tool.exe"]), 2,
             f"orvane-pack: {d}/nodir: application folder not found"),
            ("no such folder to archive", ["archive", "--app-dir", d / "nodir", "--main", "t.exe", "-o", d / "x.bin"], 2,
             f"orvane-pack: {d}/nodir: application folder not found"),
            ("no such main", build(source=["--app-dir", app, "--main", "Missing.exe"]), 2,
             f"orvane-pack: {app}/Missing.exe: main executable not found"),
            ("main that is text", build(source=["--app-dir", app, "--main", "readme.txt"]), 2,
             f"orvane-pack: {app}/readme.txt: not a Windows program (no MZ header): the main executable must be an .exe built for Windows"),
            ("text named .exe", build(source=["--app-dir", app, "--main", "text.exe"]), 2,
             f"orvane-pack: {app}/text.exe: not a Windows program (an MZ header without a PE image, as of a DOS program)"),
            ("main that is a DLL", build(source=["--app-dir", app, "--main", "library.dll"]), 2,
             f"orvane-pack: {app}/library.dll: a DLL, not a program: the main executable must be an .exe"),
            ("main for ARM64", build(source=["--app-dir", app, "--main", "arm.exe"]), 2,
             f"orvane-pack: {app}/arm.exe: built for machine 0xaa64: the launcher starts x86-64 and x86 programs only"),
            ("main of the native subsystem", build(source=["--app-dir", app, "--main", "driver.exe"]), 2,
             f"orvane-pack: {app}/driver.exe: subsystem 1 is not a Windows GUI or console program (a driver, EFI or native image?)"),
            ("no folder for the output", ["build", *src, "-o", d / "no-such-dir" / "x.exe", *BASE], 2,
             f"orvane-pack: {d}/no-such-dir/x.exe: the folder for the output does not exist or is not writable"),
            ("no such archive", build(source=["--archive", d / "none.bin"]), 2, f"orvane-pack: {d}/none.bin: archive file not found"),
            ("five numbers", build("--version", "1.2.3.4.5"), 2, f"orvane-pack: --version '1.2.3.4.5' {rule}"),
            ("number over 65535", build("--version", "1.2.3.65536"), 2, f"orvane-pack: --version '1.2.3.65536' {rule}"),
            ("empty number", build("--version", "1..2"), 2, f"orvane-pack: --version '1..2' {rule}"),
            ("letters", build("--version", "1.2.x"), 2, f"orvane-pack: --version '1.2.x' {rule}"),
            ("sign", build("--version", "-1.2"), 2, f"orvane-pack: --version '-1.2' {rule}"),
            ("trailing blank", build("--version", "1.2 "), 2, f"orvane-pack: --version '1.2 ' {rule}"),
            ("empty version", build("--version", ""), 2, f"orvane-pack: --version '' {rule}"),
            ("release name as the version", build("--version", "1.2.3-beta"), 2,
             f"orvane-pack: --version '1.2.3-beta' {rule}; a release name goes in --product-version, its numbers in --version "
             "(--version 1.2.3 --product-version 1.2.3-beta)"),
            ("free-text file version", build("--file-version", "1.0-rc1"), 2,
             f"orvane-pack: --file-version '1.0-rc1' {rule}; a release name goes in --product-version, its numbers in --version "
             "(--version 1.0 --product-version 1.0-rc1)"),
            ("product version without numbers", build("--product-version", "beta"), 2,
             "orvane-pack: --product-version 'beta' does not start with a version of one to four numbers from 0 to 65535 (like 1.2.3-beta)"),
            ("product version over 65535", build("--product-version", "99999.0"), 2,
             "orvane-pack: --product-version '99999.0' does not start with a version of one to four numbers from 0 to 65535 (like 1.2.3-beta)"),
            ("unknown variable", build("--cache-spec", "{CACHE_DIR}\\{NOPE}"), 2,
             "orvane-pack: --cache-spec: cache specification '{CACHE_DIR}\\{NOPE}': unknown variable {NOPE}"),
            ("empty variable", build("--cache-spec", "{TEMP}\\{}"), 2,
             "orvane-pack: --cache-spec: cache specification '{TEMP}\\{}': unknown variable {}"),
            ("unclosed brace", build("--cache-spec", "{CACHE_DIR}\\{COMPANY"), 2,
             "orvane-pack: --cache-spec: cache specification '{CACHE_DIR}\\{COMPANY': '{' without '}' (unbalanced brace)"),
            ("closing brace alone", build("--cache-spec", "{TEMP}\\x}"), 2,
             "orvane-pack: --cache-spec: cache specification '{TEMP}\\x}': '}' without '{' (unbalanced brace)"),
            ("nested brace", build("--cache-spec", "{A{TEMP}}"), 2,
             "orvane-pack: --cache-spec: cache specification '{A{TEMP}}': '{' inside a variable (unbalanced brace)"),
            ("cache specification relative to the current directory", build("--cache-spec", "RTC\\{PRODUCT}"), 2,
             "orvane-pack: --cache-spec: cache specification 'RTC\\{PRODUCT}': does not start with an absolute part "
             "(a folder variable such as {CACHE_DIR}, a drive such as C:\\ or \\\\server\\share)"),
            ("empty cache specification", build("--cache-spec", ""), 2, "orvane-pack: --cache-spec: the cache specification is empty"),
            ("company that cannot name a folder", build("--company", "Acme:Labs"), 2,
             "orvane-pack: --company 'Acme:Labs': cannot name a folder: ':' in a name (drive or alternate data stream)"),
            ("company of dots", build("--company", ". ."), 2,
             "orvane-pack: --company '. .': leaves no folder name once Windows drops its trailing dots and blanks"),
            ("product with a backslash", build("--product", "a\\b"), 2,
             "orvane-pack: --product 'a\\b': contains a slash or a backslash, and the cache specification makes it a folder name"),
            ("product version as a folder", build("--product-version", "1.0/beta", "--cache-spec", "{CACHE_DIR}\\x\\{PRODUCT_VERSION}"), 2,
             "orvane-pack: --product-version '1.0/beta': contains a slash or a backslash, and the cache specification makes it a folder name"),
            ("empty product", build("--product", ""), 2, "orvane-pack: --product '': must not be empty"),
            ("older versions beside a shallow folder", build("--remove-older-versions", None, "--cache-spec", "{CACHE_DIR}\\{PRODUCT}\\{VERSION}"), 2,
             "orvane-pack: " + older + depth + "(given '{CACHE_DIR}\\{PRODUCT}\\{VERSION}')"),
            ("older versions on a drive's top", build("--remove-older-versions", None, "--cache-spec", "D:\\{PRODUCT}\\{VERSION}"), 2,
             "orvane-pack: " + older + depth + "(given 'D:\\{PRODUCT}\\{VERSION}')"),
            ("older versions on a share's top", build("--remove-older-versions", None, "--cache-spec", "\\\\srv\\apps\\{PRODUCT}\\{VERSION}"), 2,
             "orvane-pack: " + older + depth + "(given '\\\\srv\\apps\\{PRODUCT}\\{VERSION}')"),
            ("older versions in the local application-data folder", build("--remove-older-versions", None, "--cache-spec", "{HOME}\\AppData\\Local\\{VERSION}"), 2,
             "orvane-pack: " + older + product + "(given '{HOME}\\AppData\\Local\\{VERSION}')"),
            ("older versions beside other products", build("--remove-older-versions", None, "--cache-spec", "{CACHE_DIR}\\{COMPANY}\\apps\\{PRODUCT}-{VERSION}"), 2,
             "orvane-pack: " + older + product + "(given '{CACHE_DIR}\\{COMPANY}\\apps\\{PRODUCT}-{VERSION}')"),
            ("older versions with a process id in the last part", build("--remove-older-versions", None, "--cache-spec", "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}-{pid}"), 2,
             "orvane-pack: " + older + only + "(given '{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}-{pid}')"),
            ("older versions with the free-text version in the last part", build("--remove-older-versions", None, "--cache-spec", "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{PRODUCT_VERSION}-{BUILD}"), 2,
             "orvane-pack: " + older + only + "(given '{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{PRODUCT_VERSION}-{BUILD}')"),
            ("older versions in a shared folder", build("--remove-older-versions", None, "--product", "Local", "--cache-spec", "{HOME}\\AppData\\{PRODUCT}\\{VERSION}"), 2,
             "orvane-pack: " + older + "whose parent folder is not one that other programs share, as {HOME}\\AppData\\Local is "
             "(given '{HOME}\\AppData\\{PRODUCT}\\{VERSION}')"),
            ("older versions in a shared folder by the build's names", build("--remove-older-versions", None, "--company", "microsoft", "--product", "WindowsApps. "), 2,
             "orvane-pack: " + older + "whose parent folder is not one that other programs share, as {CACHE_DIR}\\microsoft\\WindowsApps is "
             "(given '{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}')"),
            ("older versions in a shared folder under the profile", build("--remove-older-versions", None, "--product", "Windows", "--cache-spec", "{home}/AppData/Local/Microsoft/{Product}/{VERSION}"), 2,
             "orvane-pack: " + older + "whose parent folder is not one that other programs share, as {HOME}\\AppData\\Local\\Microsoft\\Windows is "
             "(given '{home}/AppData/Local/Microsoft/{Product}/{VERSION}')"),
            ("older versions without a version in the last part", build("--remove-older-versions", None, "--cache-spec", "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\app"), 2,
             "orvane-pack: " + older + "whose last component holds {VERSION} or {BUILD} (given '{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\app')"),
            ("older versions through dots", build("--remove-older-versions", None, "--cache-spec", "{CACHE_DIR}\\a\\b\\..\\{VERSION}"), 2,
             "orvane-pack: " + older + "without '.' or '..' components (given '{CACHE_DIR}\\a\\b\\..\\{VERSION}')"),
            ("after run on a shared folder", build("--remove-after-run", None), 2,
             "orvane-pack: " + after + "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}')"),
            ("reserved name at the top of the folder", build(source=["--app-dir", reserved, "--main", "QuillfenLauncher.exe"]), 2,
             f"orvane-pack: {reserved}/.Orvane-Cache: a top-level name beginning '.orvane-' is reserved for the launcher's own files"),
            ("reserved folder at the top of the folder", ["archive", "--app-dir", reserved_dir, "--main", "QuillfenLauncher.exe", "-o", exe], 2,
             f"orvane-pack: {reserved_dir}/.orvane-logs: a top-level name beginning '.orvane-' is reserved for the launcher's own files"),
            ("icon that is neither", build("--icon", d / "bad.ico"), 2,
             f"orvane-pack: {d}/bad.ico: not an icon file (reserved field 28526, not 0); the icon must be an .ico or a PNG: {hint}"),
            ("PNG not square", build("--icon", d / "wide.png"), 2,
             f"orvane-pack: {d}/wide.png: a PNG of 32x16 pixels: an icon must be square and at most 256 pixels; {hint}"),
            ("PNG too large", build("--icon", d / "huge.png"), 2,
             f"orvane-pack: {d}/huge.png: a PNG of 512x512 pixels: an icon must be square and at most 256 pixels; {hint}"),
            # Accepted as people write them: exit 0, nothing printed off a terminal.
            ("three numbers", build("--version", "4.0.2"), 0, ""),
            ("one number", build("--version", "1"), 0, ""),
            ("leading zeros", build("--version", "01.02.03.04"), 0, ""),
            ("free-text product version", build("--product-version", "1.2.3-beta"), 0, ""),
            ("company ending with a dot", build("--company", "Acme Inc."), 0, ""),
            ("company unused by the cache specification", build("--company", "Acme:Labs", "--cache-spec", "{TEMP}\\{PRODUCT}"), 0, ""),
            ("main with ./", build(source=["--app-dir", app, "--main", "./QuillfenLauncher.exe"]), 0, ""),
            ("x86 main", build(source=["--app-dir", app, "--main", "old32.exe"]), 0, ""),
            ("PNG icon", build("--icon", d / "icon.png"), 0, ""),
            ("older versions", build("--remove-older-versions", None), 0, ""),
            ("older builds", build("--remove-older-versions", None, "--cache-spec", "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}-{BUILD}"), 0, ""),
            ("older versions of every variable the last part may hold", build("--remove-older-versions", None, "--cache-spec", "{cache_dir}/{Company}/{PRODUCT}/{product}-{COMPANY}-{VERSION}-{FILE_VERSION}-{build}/"), 0, ""),
            ("older versions on a share", build("--remove-older-versions", None, "--cache-spec", "\\\\srv\\apps\\{COMPANY}\\{PRODUCT}\\{VERSION}"), 0, ""),
            ("older versions on a drive", build("--remove-older-versions", None, "--cache-spec", "D:\\apps\\{PRODUCT}\\{VERSION}"), 0, ""),
            ("older versions below a shared folder", build("--remove-older-versions", None, "--cache-spec", "{HOME}\\AppData\\Local\\Microsoft\\{PRODUCT}\\{VERSION}"), 0, ""),
            ("older versions of a product named like a shared folder", build("--remove-older-versions", None, "--company", "Microsoft", "--product", "Teams"), 0, ""),
            ("names near the reserved ones", build(source=["--app-dir", near, "--main", "QuillfenLauncher.exe"]), 0, ""),
            ("after run", build("--remove-after-run", None, "--cache-spec", "{TEMP}\\tp-{PID}"), 0, ""),
            ("child not killed with the launcher", build("--no-kill-with-launcher", None), 0, ""),
            # Warned of, and packed: folders without files, the outermost only.
            ("folders without files", build(source=["--app-dir", hollow, "--main", "QuillfenLauncher.exe"]), 0, "",
             {"err": hollow_warning("assets/empty") + hollow_warning("cache") + hollow_warning("logs")}),
            ("archive of folders without files", ["archive", "--app-dir", hollow, "--main", "QuillfenLauncher.exe", "-o", exe], 0, "",
             {"err": hollow_warning("assets/empty") + hollow_warning("cache") + hollow_warning("logs")}),
        ]
        for label, args, code, line, *more in cases:
            opts = more[0] if more else {}
            with self.subTest(label):
                exe.unlink(missing_ok=True)
                kept = opts["keeps"].read_bytes() if "keeps" in opts else None
                got_code, got_out, got_err = pack(*args, env=opts.get("env"), program=opts.get("program"))
                shown = got_err if code else got_out
                first = shown.split("\n")[0] if shown else ""
                self.assertEqual((got_code, first), (code, line), got_err)
                if code:
                    self.assertEqual(got_err.count("\n"), 1 if got_err and line != "usage:" else got_err.count("\n"))
                    self.assertFalse(exe.exists())
                elif line == "":
                    self.assertEqual(got_err, opts.get("err", ""))
                    self.assertTrue(exe.exists())
                if kept is not None:
                    self.assertTrue(opts["keeps"].read_bytes() == kept, f"{opts['keeps']} was changed")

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
        r, shown = pack_on_terminal("archive", "--app-dir", app, "--main", "QuillfenLauncher.exe", "-o", d / "a.bin")
        self.assertEqual((r.returncode, r.stdout), (0, b""))
        shown = shown.replace(b"\r\n", b"\n")
        percents = [int(p) for p in re.findall(rb"compressing +([0-9]+)%", shown)]
        self.assertEqual(percents, sorted(percents))
        last = shown.split(b"\r")[-1]
        size = (d / "a.bin").stat().st_size
        total = sum(f.stat().st_size for f in app.rglob("*") if f.is_file())
        self.assertRegex(last, rb"\Aorvane-pack: compressing 100% \([0-9.]+ of [0-9.]+ MB, [0-9.]+ MB out\)\n"
                         + re.escape(f"orvane-pack: {d / 'a.bin'}: {size / 1e6:.1f} MB, {100 * size / total:.1f}% "
                                     f"of the folder's {total / 1e6:.1f} MB, in ").encode()
                         + rb"[0-9]+\.[0-9] s\n\Z")
        quiet = pack("archive", "--app-dir", app, "--main", "QuillfenLauncher.exe", "-o", d / "b.bin")
        self.assertEqual(quiet, (0, "", ""))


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
                         "--copyright", "",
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


class CompressionOrder(unittest.TestCase):

    def test_main_first_then_by_extension_then_by_name(self):
        d = paths.scratch("packer-order")
        app = d / "app"
        files = ["Main.exe", "b/z.dll", "a.txt", "c/A.DLL", "README", "b/x.TXT", "b/y.dll", "a/b/c.d/e",
                 "tools/t.exe", ".hidden"]
        for rel in files:
            (app / rel).parent.mkdir(parents=True, exist_ok=True)
            (app / rel).write_bytes(rel.encode())
        archive = d / "order.bin"
        code, _, err = pack("archive", "--app-dir", app, "--main", "Main.exe", "-o", archive)
        self.assertEqual(code, 0, err)
        # Extensions fold ASCII case; names compare in code units; a dot
        # in a folder's name is no extension.
        self.assertEqual([e.name for e in archives.read_table(archive.read_bytes())],
                         ["Main.exe", "README", "a\\b\\c.d\\e", "b\\y.dll", "b\\z.dll", "c\\A.DLL",
                          "tools\\t.exe", ".hidden", "a.txt", "b\\x.TXT"])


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
            ("reserved name", archives.make_archive([good[0], dict(good[1], name=".ORVANE-cache")]),
             "entry 2 (.ORVANE-cache): a top-level name beginning '.orvane-' is reserved for the launcher's own files"),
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


def icon_images(image, group=None):
    """The images of an image's first icon group (or of group `group`), in
    the group's order: [(the entry's width to bit count, the image's bytes)],
    and the group's identifiers of them."""
    res = pe.resources(pe.parse(image))
    groups = sorted(k for k in res if k[0] == 14)
    if not groups:
        return [], []
    g = res[groups[0] if group is None else next(k for k in groups if k[1] == group)]
    images, ids = [], []
    for i in range(struct.unpack_from("<H", g, 4)[0]):
        entry = g[6 + 14 * i:20 + 14 * i]
        ids.append(struct.unpack_from("<H", entry, 12)[0])
        images.append((entry[:8], next(v for k, v in res.items() if k[:2] == (3, ids[-1]))))
    return images, ids


class KindAndIcon(unittest.TestCase):
    """The launcher's kind and icon by default, from the four kinds of main
    (console or GUI, with icons or without), and as the options force them:
    the subsystem, the icon carried, the warning off a terminal and the
    summary line on one."""

    @classmethod
    def setUpClass(cls):
        cls.dir = paths.scratch("packer-kind-icon")
        cls.apps = {}
        for program in ("probe.exe", "probe_console.exe", "probe_icon.exe", "probe_console_icon.exe"):
            app = cls.dir / ("app-" + program[:-4])
            app.mkdir()
            shutil.copy(paths.WIN_BIN / program, app / "main.exe")
            cls.apps[program] = app
        cls.assets = cls.dir / "app-assets"
        shutil.copytree(cls.apps["probe_icon.exe"], cls.assets)
        (cls.assets / "assets").mkdir()
        cls.demo_icon = paths.OUT / "demo-app" / "assets" / "QuillfenLauncher.ico"
        shutil.copy(cls.demo_icon, cls.assets / "assets" / "main.ico")
        # Group 3 naming icon images the program lacks.
        image = (paths.WIN_BIN / "probe_icon.exe").read_bytes()
        group = pe.resources(pe.parse(image))[(14, 3, 1033)]
        at = image.find(group)
        damaged = bytearray(image)
        for i in range(struct.unpack_from("<H", group, 4)[0]):
            struct.pack_into("<H", damaged, at + 6 + 14 * i + 12, 99)
        cls.apps["damaged"] = cls.dir / "app-damaged"
        cls.apps["damaged"].mkdir()
        (cls.apps["damaged"] / "main.exe").write_bytes(bytes(damaged))

    def test_kind_and_icon_cases(self):
        # The test mains carry groups 3 (16 and 32 px) and 7 (48 px); Explorer shows 3.
        main_icon = icon_images((paths.WIN_BIN / "probe_icon.exe").read_bytes(), group=3)[0]
        self.assertEqual([e[0] for e, _ in main_icon], [16, 32])
        demo = [(e[:8], data) for e, data in test_metadata_ico(self.demo_icon.read_bytes())]
        to_gui = ("orvane-pack: warning: --gui puts the console program main.exe in the GUI launcher: cmd and batch "
                  "files do not wait for it, and its output, input and exit code do not reach the console it is "
                  "started from")
        to_console = ("orvane-pack: warning: --console puts the GUI program main.exe in the console launcher: "
                      "started from Explorer it opens a console window beside the program's own, and cmd waits "
                      "until the program ends")
        cases = [
            # label, app, options, subsystem, icon images, warning, summary
            ("GUI main", "probe.exe", [], 2, [], "", "GUI launcher, as its main executable"),
            ("console main", "probe_console.exe", [], 3, [], "", "console launcher, as its main executable"),
            ("GUI main with icons", "probe_icon.exe", [], 2, main_icon, "", "GUI launcher, as its main executable"),
            ("console main with icons", "probe_console_icon.exe", [], 3, main_icon, "",
             "console launcher, as its main executable"),
            ("console main forced GUI", "probe_console.exe", ["--gui"], 2, [], to_gui, "GUI launcher (--gui)"),
            ("GUI main forced console", "probe_icon.exe", ["--console"], 3, main_icon, to_console,
             "console launcher (--console)"),
            ("GUI main, --gui", "probe.exe", ["--gui"], 2, [], "", "GUI launcher (--gui)"),
            ("console main, --console", "probe_console_icon.exe", ["--console"], 3, main_icon, "",
             "console launcher (--console)"),
            ("icon left out", "probe_console_icon.exe", ["--no-icon"], 3, [], "",
             "console launcher, as its main executable"),
            ("assets icon before the main's", "assets", [], 2, demo, "", "GUI launcher, as its main executable"),
            ("--icon before the main's", "probe_icon.exe", ["--icon", self.demo_icon], 2, demo, "",
             "GUI launcher, as its main executable"),
            ("assets icon left out", "assets", ["--no-icon"], 2, [], "", "GUI launcher, as its main executable"),
            ("main's icon group damaged", "damaged", [], 2, [],
             "orvane-pack: warning: main.exe: its icon group 3 names icon image 99, which the program does not "
             "hold; the launcher carries no icon (--icon gives it one)", "GUI launcher, as its main executable"),
            ("main's icon group damaged, an icon given", "damaged", ["--icon", self.demo_icon], 2, demo, "",
             "GUI launcher, as its main executable"),
        ]
        for label, app, options, subsystem, images, warning, summary in cases:
            with self.subTest(label):
                folder = self.assets if app == "assets" else self.apps[app]
                exe = self.dir / "kind.exe"
                line = ["build", "--app-dir", folder, "--main", "main.exe", "-o", exe, *BASE, *options]
                code, out, err = pack(*line)
                self.assertEqual((code, out, err), (0, "", warning + "\n" if warning else ""))
                image = exe.read_bytes()
                self.assertEqual(pe.parse(image).subsystem, subsystem)
                carried, ids = icon_images(image)
                self.assertEqual(carried, images)
                self.assertEqual(ids, list(range(1, len(images) + 1)), "the launcher's own identifiers")
                r, shown = pack_on_terminal(*line)
                self.assertEqual(r.returncode, 0)
                last = shown.replace(b"\r\n", b"\n").decode().split("\n")[-2]
                self.assertTrue(last.startswith(f"orvane-pack: {exe}: {summary}, "), last)

    def test_a_console_main_with_icons_starts_from_its_console_launcher(self):
        exe = packer.build(self.dir / "console-icons.exe", app_dir=self.apps["probe_console_icon.exe"],
                           main="main.exe")
        r, report = programs.run_probe(exe, env={"PROBE_EXIT": "5"})
        self.assertEqual(r.code, 5)
        self.assertIsNotNone(report)

    def test_archive_and_launcher_as_the_source_give_the_folders_launcher(self):
        """--archive of the folder's archive, or of a launcher built from it,
        gives the same launcher: the kind from the archive's main, the icon
        from the main or the launcher given."""
        app = self.apps["probe_console_icon.exe"]
        archive = self.dir / "console-icons.bin"
        self.assertEqual(pack("archive", "--app-dir", app, "--main", "main.exe", "-o", archive)[0], 0)
        built = {}
        for label, source in (("folder", ["--app-dir", app, "--main", "main.exe"]), ("archive", ["--archive", archive])):
            for icon in ([], ["--icon", self.demo_icon]):
                exe = self.dir / f"{label}-{len(icon)}.exe"
                self.assertEqual(pack("build", *source, "-o", exe, *BASE, *icon), (0, "", ""))
                built[label, len(icon)] = exe
        for icon in (0, 2):
            with self.subTest(icon=bool(icon)):
                from_launcher = self.dir / "from-launcher.exe"
                self.assertEqual(pack("build", "--archive", built["folder", icon], "-o", from_launcher, *BASE),
                                 (0, "", ""))
                self.assertEqual(built["archive", icon].read_bytes(), built["folder", icon].read_bytes())
                self.assertEqual(from_launcher.read_bytes(), built["folder", icon].read_bytes())


def test_metadata_ico(data):
    """[(16-byte directory entry, image bytes)] of an .ico file."""
    images = []
    for i in range(struct.unpack_from("<H", data, 4)[0]):
        entry = data[6 + 16 * i:22 + 16 * i]
        size, offset = struct.unpack_from("<II", entry, 8)
        images.append((entry, data[offset:offset + size]))
    return images


class Info(unittest.TestCase):
    """`info` and `list --json` on launchers: a plain one, one with the
    cache options, a signed one."""

    @classmethod
    def setUpClass(cls):
        cls.dir = paths.scratch("packer-info")
        cls.app = paths.OUT / "demo-app"
        cls.total = sum(f.stat().st_size for f in cls.app.rglob("*") if f.is_file())

    def build(self, name, *extra):
        exe = self.dir / name
        code, out, err = pack("build", "--app-dir", self.app, "--main", "QuillfenLauncher.exe", "-o", exe, *BASE,
                              *extra)
        self.assertEqual(code, 0, err)
        self.assertEqual(err, "" if "--console" not in extra else
                         "orvane-pack: warning: --console puts the GUI program QuillfenLauncher.exe in the console "
                         "launcher: started from Explorer it opens a console window beside the program's own, and "
                         "cmd waits until the program ends\n")
        return exe

    def info(self, exe):
        code, text, err = pack("info", exe)
        self.assertEqual((code, err), (0, ""))
        code, out, err = pack("info", "--json", exe)
        self.assertEqual((code, err), (0, ""))
        return text, json.loads(out)

    def test_a_plain_launcher(self):
        exe = self.build("plain.exe", "--copyright", "\u00a9 2026 Brindlewick \"quoted\"")
        text, facts = self.info(exe)
        code, listed, _ = pack("list", "--json", exe)
        listed = json.loads(listed)
        size = exe.stat().st_size
        packed = listed["embedded"]["bytes"]
        self.assertRegex(facts["build"], r"\A[a-z2-7]{12}\Z")
        self.assertEqual(text, f"""launcher:          {exe}, {size} bytes
kind:              GUI launcher (subsystem 2)
company:           Brindlewick
product:           Quillfen
version:           0.1.1.0
file version:      0.1.1.0
product version:   0.1.1.0
version block:
  CompanyName:      Brindlewick
  ProductName:      Quillfen
  FileDescription:  Quillfen Launcher
  LegalCopyright:   \u00a9 2026 Brindlewick "quoted"
  ProductVersion:   0.1.1.0
  FileVersion:      0.1.1.0
  OriginalFilename: QuillfenLauncher.exe
  InternalName:     QuillfenLauncher
cache spec:        {{CACHE_DIR}}\\{{COMPANY}}\\{{PRODUCT}}\\{{VERSION}}
typical folder:    C:\\Users\\<user>\\AppData\\Local\\Brindlewick\\Quillfen\\0.1.1.0
options:           remove older versions: no; remove after run: no; kill with launcher: yes
build:             {facts["build"]}
archive:           3 files, {self.total} bytes unpacked, {packed} bytes packed ({100 * packed / self.total:.1f}%)
icon:              7 images (16, 24, 32, 48, 64, 128, 256 pixels)
signature:         none
""")
        self.assertEqual(facts["version_block"]["LegalCopyright"], "\u00a9 2026 Brindlewick \"quoted\"")
        self.assertEqual((facts["kind"], facts["subsystem"], facts["file_bytes"]), ("gui", 2, size))
        self.assertEqual(facts["archive"]["files"], len(listed["entries"]))
        self.assertEqual((facts["archive"]["unpacked_bytes"], listed["total_bytes"]), (self.total, self.total))
        self.assertEqual((facts["icon"], facts["signature"]), ({"sizes": [16, 24, 32, 48, 64, 128, 256]}, None))

    def test_the_cache_options_and_the_folder_they_give(self):
        cases = [
            (["--remove-older-versions", "--no-kill-with-launcher", "--cache-spec",
              "{CACHE_DIR}/{COMPANY}/{PRODUCT}/{VERSION}-{BUILD}", "--console"],
             {"remove_older_versions": True, "remove_after_run": False, "kill_with_launcher": False},
             "C:\\Users\\<user>\\AppData\\Local\\Brindlewick\\Quillfen\\0.1.1.0-{build}", "console"),
            (["--remove-after-run", "--cache-spec", "{TEMP}\\q-{PID}-{PROGRAM_BASE}"],
             {"remove_older_versions": False, "remove_after_run": True, "kill_with_launcher": True},
             "C:\\Users\\<user>\\AppData\\Local\\Temp\\q-{PID}-C:\\Users\\<user>\\Downloads\\options", "gui"),
        ]
        for extra, options, folder, kind in cases:
            with self.subTest(extra[0]):
                _, facts = self.info(self.build("options.exe", *extra))
                self.assertEqual(facts["options"], options)
                self.assertEqual(facts["typical_cache_folder"], folder.replace("{build}", facts["build"]))
                self.assertEqual(facts["kind"], kind)

    def test_a_signed_launcher_names_its_signer(self):
        for tool in ("osslsigncode", "openssl"):
            if shutil.which(tool) is None:
                self.fail(f"{tool} not installed (scripts/setup installs it)")
        exe = self.build("unsigned.exe")
        key, cert, signed = self.dir / "key.pem", self.dir / "cert.pem", self.dir / "signed.exe"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out",
                        str(cert), "-days", "2", "-subj", "/CN=orvane test signer/O=Brindlewick Ltd"],
                       check=True, capture_output=True)
        subprocess.run(["osslsigncode", "sign", "-certs", str(cert), "-key", str(key), "-n", "Quillfen", "-h",
                        "sha256", "-in", str(exe), "-out", str(signed)], check=True, capture_output=True)
        text, facts = self.info(signed)
        table = pe.parse(signed.read_bytes()).directory(pe.DIR_SECURITY)[1]
        self.assertEqual(facts["signature"], {"bytes": table, "subject": "CN=orvane test signer, O=Brindlewick Ltd"})
        self.assertIn(f"\nsignature:         a certificate table of {table} bytes, signer CN=orvane test signer, "
                      "O=Brindlewick Ltd\n", text)
        unsigned_text, unsigned = self.info(exe)
        del facts["signature"], unsigned["signature"]
        for f in (facts, unsigned):
            del f["file"], f["file_bytes"]
        self.assertEqual(facts, unsigned, "signing changes nothing else info shows")

    def test_list_json_is_the_listing(self):
        exe = self.build("listed.exe")
        code, text, _ = pack("list", exe)
        self.assertEqual(code, 0)
        code, out, _ = pack("list", "--json", exe)
        listed = json.loads(out)
        rows = text.splitlines()
        self.assertEqual(rows[0], f"embedded archive at file offset {listed['embedded']['offset']}, "
                                  f"{listed['embedded']['bytes']} bytes")
        self.assertEqual(rows[2:-1], [f"{e['flags']:5}  0x{e['checksum']:08x}  {e['size']:12}  {e['name']}"
                                      for e in listed["entries"]])
        self.assertTrue(listed["complete"])
        damaged = self.dir / "damaged.bin"
        damaged.write_bytes(archives.make_archive([{"name": "a.exe", "data": b"MZ", "flags": 0}]))
        code, out, err = pack("list", "--json", damaged)
        listed = json.loads(out)
        self.assertEqual((code, listed["embedded"], listed["complete"], listed["problem"]),
                         (1, None, False, "no entry marks the end of the file table (flag 4)"))
        self.assertEqual(err, f"orvane-pack: {damaged}: damaged archive: no entry marks the end of the file table (flag 4)\n")


if __name__ == "__main__":
    unittest.main()
