"""What a launcher image declares about itself and what its identity values
do: image settings, imports, where the archive lies, the resources (icons,
version block, manifest), and the target directories that builds share or
keep apart."""

import os
import re
import shutil
import struct
import unittest
import xml.etree.ElementTree as ET

from harness import archives, packer, paths, programs, trees, wine
from harness import pe

DEMO_APP = paths.OUT / "demo-app"
DEMO_MAIN = "QuillfenLauncher.exe"
DEMO_ICON = DEMO_APP / "assets" / "QuillfenLauncher.ico"
MANIFEST_FILE = paths.SOURCE / "identity" / "manifest.xml"
COPYRIGHT = "Copyright 2026 Brindlewick. Licensed under the MIT License."

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def read_ico(data):
    """[(16-byte directory entry, image bytes)] of an .ico file."""
    _, _, count = struct.unpack_from("<HHH", data, 0)
    images = []
    for i in range(count):
        entry = data[6 + 16 * i:22 + 16 * i]
        size, offset = struct.unpack_from("<II", entry, 8)
        images.append((entry, data[offset:offset + size]))
    return images


def make_ico(images):
    """An .ico from [(width, height, colours, reserved, planes, bits, image bytes)]."""
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = len(head) + 16 * len(images)
    entries, body = b"", b""
    for w, h, colours, reserved, planes, bits, image in images:
        entries += struct.pack("<BBBBHHII", w, h, colours, reserved, planes, bits, len(image), offset)
        offset += len(image)
        body += image
    return head + entries + body


def tiny_bitmap():
    """A 2x2 4-bit icon image: BITMAPINFOHEADER (height doubled for the
    mask), a 16-colour palette, the colour rows and the mask rows."""
    header = struct.pack("<IiiHHIIiiII", 40, 2, 4, 1, 4, 0, 0, 0, 0, 16, 0)
    return header + bytes(64) + bytes([0x12, 0, 0, 0, 0x34, 0, 0, 0]) + bytes(8)


def tiny_png():
    return PNG_SIGNATURE + b"\0\0\0\rIHDR" + bytes(17)


def demo_archive():
    """The demo folder as an archive, main executable first."""
    entries = [{"name": DEMO_MAIN, "data": (DEMO_APP / DEMO_MAIN).read_bytes()}]
    for rel in ("assets/QuillfenLauncher.ico", "assets/version.txt"):
        entries.append({"name": rel.replace("/", "\\"), "data": (DEMO_APP / rel).read_bytes()})
    return archives.make_archive(entries)


def reported_program(stdout):
    """The path the demo application runs from, as its --report prints it:
    the unpacked copy in the target directory."""
    m = re.search(rb"^  program: +(.*?)\r?$", stdout, re.M)
    return m.group(1).decode() if m else None


def version_strings(block):
    """(fixed part, [(key, value length, text)], translation) of a version block."""
    key, value_length, vtype, fixed, children = pe.version_nodes(block)
    if (key, value_length, vtype) != ("VS_VERSION_INFO", 52, 0):
        raise AssertionError(f"root node {key!r} {value_length} {vtype}")
    tables = {c[0]: c for c in children}
    string_tables = tables["StringFileInfo"][4]
    strings = {}
    for table in string_tables:
        strings[table[0]] = [(k, vl, v.decode("utf-16-le")) for k, vl, _, v, _ in table[4]]
    var = tables["VarFileInfo"][4]
    return fixed, strings, [(k, v) for k, _, _, v, _ in var]


class DemoBuildImage(unittest.TestCase):
    """The demo build as the README's main job makes it, read back from the
    file: every setting a user or the system can see."""

    @classmethod
    def setUpClass(cls):
        cls.dir = paths.scratch("metadata_demo")
        cls.archive = demo_archive()
        cls.exe = packer.build_launcher(cls.dir / "QuillfenLauncher.exe", archive=cls.archive,
                                     company="Brindlewick", product="Quillfen", version="0.1.1.0",
                                     extra_args=["--icon", str(DEMO_ICON), "--copyright", COPYRIGHT])
        cls.data = cls.exe.read_bytes()
        cls.img = pe.parse(cls.data)
        cls.res = pe.resources(cls.img)

    def test_image_settings(self):
        img = self.img
        rows = [
            ("machine", img.machine, 0x8664),
            ("optional header magic (PE32+)", img.magic, 0x20B),
            ("subsystem (Windows GUI)", img.subsystem, 2),
            ("operating-system version", img.os_version, (6, 0)),
            ("subsystem version", img.subsystem_version, (6, 0)),
            ("executable image", img.characteristics & 0x0002, 0x0002),
            ("large-address aware", img.characteristics & 0x0020, 0x0020),
            ("not a DLL", img.characteristics & 0x2000, 0),
            ("relocations kept", img.characteristics & 0x0001, 0),
            ("dynamic base", img.dll_characteristics & 0x0040, 0x0040),
            ("high-entropy VA", img.dll_characteristics & 0x0020, 0x0020),
            ("NX compatible", img.dll_characteristics & 0x0100, 0x0100),
            ("terminal-server aware", img.dll_characteristics & 0x8000, 0x8000),
            ("stack reserve", img.stack_reserve, 8388608),
            ("stack commit", img.stack_commit, 4096),
            ("heap reserve", img.heap_reserve, 1048576),
            ("heap commit", img.heap_commit, 4096),
            ("link timestamp", img.timestamp, 0),
        ]
        for name, actual, expected in rows:
            with self.subTest(name):
                self.assertEqual(actual, expected)
        self.assertNotEqual(img.directory(5), (0, 0), "a dynamic base needs base relocations")

    def test_imports_only_kernel(self):
        # The shell is loaded at run time from the system folder only.
        self.assertEqual([name for name, _ in pe.imports(self.img)], ["KERNEL32.dll"])
        functions = dict(pe.imports(self.img))["KERNEL32.dll"]
        for needed in ("GetProcAddress", "LoadLibraryExW", "GetSystemDirectoryW",
                       "CreateJobObjectW", "SetInformationJobObject", "AssignProcessToJobObject", "ResumeThread"):
            self.assertIn(needed, functions)

    def test_load_configuration_limits_dependent_loads_to_the_system_folder(self):
        rva, size = self.img.directory(pe.DIR_LOAD_CONFIG)
        self.assertEqual(size, 320)
        config = self.img.read(rva, size)
        self.assertEqual(struct.unpack_from("<I", config, 0)[0], size, "Size field")
        self.assertEqual(struct.unpack_from("<H", config, 78)[0], 0x800,
                         "DependentLoadFlags = LOAD_LIBRARY_SEARCH_SYSTEM32")
        self.assertEqual(struct.unpack_from("<Q", config, 88)[0], 0, "no security cookie")
        self.assertEqual(struct.unpack_from("<I", config, 144)[0], 0, "no control-flow guard")

    def test_no_exports_tls_delay_imports_or_trailing_bytes(self):
        for name, index in (("exports", pe.DIR_EXPORT), ("TLS", pe.DIR_TLS),
                            ("delay imports", pe.DIR_DELAY_IMPORT)):
            with self.subTest(name):
                self.assertEqual(self.img.directory(index), (0, 0))
        self.assertEqual(len(self.data), self.img.end_of_sections(),
                         "bytes after the last section")

    def test_archive_lies_once_inside_its_read_only_section(self):
        first = self.data.find(self.archive)
        self.assertGreaterEqual(first, 0, "archive bytes not found in the image")
        self.assertEqual(self.data.find(self.archive, first + 1), -1, "archive found twice")
        holders = [s for s in self.img.sections if s.holds_file_range(first, len(self.archive))]
        self.assertEqual([s.name for s in holders], [".payload"])
        chars = holders[0].characteristics
        self.assertEqual(chars & (pe.SCN_MEM_WRITE | pe.SCN_MEM_EXECUTE | pe.SCN_CNT_INITIALIZED_DATA),
                         pe.SCN_CNT_INITIALIZED_DATA, f".payload characteristics {chars:#x}")

    def test_resources_are_exactly_these_in_the_neutral_language(self):
        expected = {(RT_ICON, i, 0) for i in range(1, 8)}
        expected |= {(RT_GROUP_ICON, 1, 0), (RT_VERSION, 1, 0), (RT_MANIFEST, 1, 0)}
        self.assertEqual(set(self.res), expected)

    def test_icons_are_the_files_images_and_directory(self):
        ico = read_ico(DEMO_ICON.read_bytes())
        self.assertEqual(len(ico), 7)
        for i, (entry, image) in enumerate(ico, start=1):
            with self.subTest(icon=i):
                self.assertEqual(self.res[(RT_ICON, i, 0)], image)
        group = self.res[(RT_GROUP_ICON, 1, 0)]
        self.assertEqual(group[:6], struct.pack("<HHH", 0, 1, 7))
        self.assertEqual(len(group), 6 + 14 * 7)
        for i, (entry, _) in enumerate(ico, start=1):
            with self.subTest(group_entry=i):
                self.assertEqual(group[6 + 14 * (i - 1):6 + 14 * i], entry[:12] + struct.pack("<H", i))

    def test_demo_icon_holds_seven_square_rgba_pngs(self):
        rows = []
        for entry, image in read_ico(DEMO_ICON.read_bytes()):
            w, h, colours, reserved, planes, bits = struct.unpack_from("<BBBBHH", entry)
            self.assertEqual(image[:8], PNG_SIGNATURE)
            pw, ph, depth, colour_type, _, _, interlace = struct.unpack_from(">IIBBBBB", image, 16)
            rows.append((w, h, colours, reserved, planes, bits, pw, ph, depth, colour_type, interlace))
        sizes = (16, 24, 32, 48, 64, 128, 256)
        self.assertEqual(rows, [(s % 256, s % 256, 0, 0, 0, 32, s, s, 8, 6, 0) for s in sizes])

    def test_version_block(self):
        block = self.res[(RT_VERSION, 1, 0)]
        self.assertEqual(struct.unpack_from("<H", block)[0], len(block))
        fixed, strings, translation = version_strings(block)
        self.assertEqual(struct.unpack("<13I", fixed), (
            0xFEEF04BD, 0x00010000,          # signature, structure version 1.0
            0x00000001, 0x00010000,          # file version 0.1.1.0
            0x00000001, 0x00010000,          # product version 0.1.1.0
            0x3F, 0, 0x4, 1, 0, 0, 0))       # mask, flags, OS, type, subtype, date
        texts = [
            ("CompanyName", "Brindlewick"),
            ("ProductName", "Quillfen"),
            ("FileDescription", "Quillfen Launcher"),
            ("LegalCopyright", COPYRIGHT),
            ("ProductVersion", "0.1.1.0"),
            ("FileVersion", "0.1.1.0"),
            ("OriginalFilename", "QuillfenLauncher.exe"),
            ("InternalName", "QuillfenLauncher"),
        ]
        self.assertEqual(list(strings), ["000004b0"])
        self.assertEqual(strings["000004b0"], [(k, len(v) + 1, v + "\0") for k, v in texts])
        self.assertEqual(translation, [("Translation", struct.pack("<HH", 0, 0x04B0))])

    def test_manifest_bytes(self):
        manifest = self.res[(RT_MANIFEST, 1, 0)]
        self.assertEqual(len(manifest), 1265)
        self.assertEqual(manifest, MANIFEST_FILE.read_bytes())

    def test_cache_directory_of_this_build(self):
        r = programs.run(self.exe, ["--report"], wine_retry=True)
        self.assertEqual(r.code, 0, r.stderr)
        expected = wine.local_appdata() / "Brindlewick" / "Quillfen" / "0.1.1.0"
        self.assertEqual(reported_program(r.stdout), wine.win_path(expected / DEMO_MAIN))
        self.assertEqual((expected / "assets" / "version.txt").read_bytes(),
                         (DEMO_APP / "assets" / "version.txt").read_bytes())


class Manifest(unittest.TestCase):
    """The manifest's own form, read as XML: independent of how it is built."""

    ASM1 = "urn:schemas-microsoft-com:asm.v1"
    COMPAT = "urn:schemas-microsoft-com:compatibility.v1"
    ASM3 = "urn:schemas-microsoft-com:asm.v3"
    SETTINGS = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"

    def setUp(self):
        self.text = MANIFEST_FILE.read_bytes()

    def test_one_line_prefixed_without_declaration(self):
        self.assertEqual(len(self.text), 1265)
        self.assertFalse(self.text.startswith(b"<?xml"))
        self.assertNotIn(b"\n", self.text)
        declared = re.findall(rb'xmlns:(\w+)="([^"]*)"', self.text)
        self.assertEqual([(p.decode(), u.decode()) for p, u in declared],
                         [("ns0", self.ASM1), ("ns1", self.COMPAT), ("ns2", self.ASM3),
                          ("ns3", self.SETTINGS)])
        tags = re.findall(rb"</?([\w:]+)", self.text)
        self.assertTrue(all(re.fullmatch(rb"ns[0-3]:\w+", t) for t in tags), tags)
        self.assertNotIn(b'xmlns="', self.text)

    def test_content_in_document_order(self):
        root = ET.fromstring(self.text)

        def q(ns, name):
            return "{%s}%s" % (ns, name)

        def attrs(elem):
            return list(elem.attrib.items())

        self.assertEqual(root.tag, q(self.ASM1, "assembly"))
        self.assertEqual(attrs(root), [("manifestVersion", "1.0")])
        self.assertEqual([c.tag for c in root], [
            q(self.ASM1, "assemblyIdentity"), q(self.COMPAT, "compatibility"),
            q(self.ASM3, "application"), q(self.ASM1, "dependency"), q(self.ASM3, "trustInfo")])
        identity, compat, app, dep, trust = list(root)
        self.assertEqual(attrs(identity), [("type", "win32"), ("name", "Mini"), ("version", "1.0.0.0")])
        (compat_app,) = compat
        self.assertEqual(compat_app.tag, q(self.COMPAT, "application"))
        self.assertEqual([(c.tag, attrs(c)) for c in compat_app], [
            (q(self.COMPAT, "supportedOS"), [("Id", g)]) for g in (
                "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")])
        (settings,) = app
        (long_paths,) = settings
        self.assertEqual((settings.tag, long_paths.tag, long_paths.text),
                         (q(self.ASM3, "windowsSettings"), q(self.SETTINGS, "longPathAware"), "true"))
        (dependent,) = dep
        (dep_identity,) = dependent
        self.assertEqual((dependent.tag, dep_identity.tag),
                         (q(self.ASM1, "dependentAssembly"), q(self.ASM1, "assemblyIdentity")))
        self.assertEqual(attrs(dep_identity), [
            ("type", "win32"), ("name", "Microsoft.Windows.Common-Controls"), ("version", "6.0.0.0"),
            ("processorArchitecture", "*"), ("publicKeyToken", "6595b64144ccf1df"), ("language", "*")])
        (security,) = trust
        (privileges,) = security
        (level,) = privileges
        self.assertEqual([security.tag, privileges.tag, level.tag],
                         [q(self.ASM3, "security"), q(self.ASM3, "requestedPrivileges"),
                          q(self.ASM3, "requestedExecutionLevel")])
        self.assertEqual(attrs(level), [("level", "asInvoker"), ("uiAccess", "false")])


class IconFiles(unittest.TestCase):
    """Icons other than the demo's: fields copied unchanged, and the files
    that a build refuses."""

    def test_directory_fields_and_bitmap_images_kept_as_in_the_file(self):
        d = paths.scratch("metadata_icon_fields")
        bmp, png = tiny_bitmap(), tiny_png()
        # Unusual but valid fields: a 16-colour bitmap with one plane, a PNG
        # whose entry says 48 px and nothing about planes.
        ico = make_ico([(2, 2, 16, 0, 1, 4, bmp), (48, 48, 0, 0, 0, 32, png)])
        (d / "fields.ico").write_bytes(ico)
        exe = packer.build_launcher(d / "fields.exe", archive=archives.make_archive([{"name": "a.exe", "data": b"x"}]),
                                 extra_args=["--icon", str(d / "fields.ico")])
        res = pe.resources(pe.parse(exe.read_bytes()))
        self.assertEqual(res[(RT_ICON, 1, 0)], bmp)
        self.assertEqual(res[(RT_ICON, 2, 0)], png)
        self.assertNotIn((RT_ICON, 3, 0), res)
        self.assertEqual(res[(RT_GROUP_ICON, 1, 0)],
                         struct.pack("<HHH", 0, 1, 2)
                         + struct.pack("<BBBBHHIH", 2, 2, 16, 0, 1, 4, len(bmp), 1)
                         + struct.pack("<BBBBHHIH", 48, 48, 0, 0, 0, 32, len(png), 2))

    def test_a_png_icon_is_the_one_image_and_the_build_writes_nothing_else(self):
        """The PNG goes into the launcher as it is. The build packs and
        converts in memory: it needs no temporary folder and writes nothing
        beside its output."""
        d = paths.scratch("metadata_png_icon")
        app, out = d / "app", d / "out"
        for folder in (app, out):
            folder.mkdir()
        (app / DEMO_MAIN).write_bytes((DEMO_APP / DEMO_MAIN).read_bytes())
        png = PNG_SIGNATURE + b"\0\0\0\rIHDR" + struct.pack(">II", 48, 48) + bytes([8, 6, 0, 0, 0]) + b"rest of a png"
        (d / "icon.png").write_bytes(png)
        r = packer.pack("build", "--app-dir", app, "--main", DEMO_MAIN, "-o", out / "png.exe", "--company", "C",
                        "--product", "P", "--version", "1", "--icon", d / "icon.png", env={"TMPDIR": str(d / "missing")})
        self.assertEqual((r.code, r.err), (0, ""))
        res = pe.resources(pe.parse((out / "png.exe").read_bytes()))
        self.assertEqual(res[(RT_ICON, 1, 0)], png)
        self.assertNotIn((RT_ICON, 2, 0), res)
        self.assertEqual(res[(RT_GROUP_ICON, 1, 0)],
                         struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHIH", 48, 48, 0, 0, 1, 32, len(png), 1))
        self.assertEqual(os.listdir(out), ["png.exe"])

    def test_invalid_icons_are_refused_with_one_line(self):
        png = tiny_png()
        good = make_ico([(16, 16, 0, 0, 0, 32, png)])

        def one_image(data):
            return make_ico([(16, 16, 0, 0, 0, 32, data)])

        cases = [
            ("shorter than a header", b"\0\0\1", "too short for an icon directory"),
            ("reserved field set", b"\1\0" + good[2:], "reserved field 1, not 0"),
            ("a cursor", good[:2] + b"\2\0" + good[4:], "type 2, not 1"),
            ("no images", struct.pack("<HHH", 0, 1, 0), "lists no images"),
            ("directory past the end", struct.pack("<HHH", 0, 1, 2) + good[6:22],
             "directory of 2 images runs past the end"),
            ("image past the end", good[:-1],
             f"image 1 ({len(png)} bytes at offset 22) lies outside the file of {len(good) - 1} bytes"),
            ("empty image", good[:14] + struct.pack("<I", 0) + good[18:], "image 1 is empty"),
            ("neither PNG nor bitmap", one_image(b"GIF89a" + bytes(30)),
             "image 1 is neither a PNG image nor a bitmap"),
            ("bitmap header of another size", one_image(struct.pack("<I", 108) + bytes(104)),
             "image 1 is neither a PNG image nor a bitmap"),
            ("bitmap shorter than its header", one_image(struct.pack("<I", 40) + bytes(20)),
             "image 1 is neither a PNG image nor a bitmap"),
        ]
        d = paths.scratch("metadata_bad_icons")
        archive = d / "one.archive"
        archive.write_bytes(archives.make_archive([{"name": "a.exe", "data": b"x"}]))
        for i, (name, data, reason) in enumerate(cases):
            with self.subTest(name):
                icon, exe = d / f"bad{i}.ico", d / f"bad{i}.exe"
                icon.write_bytes(data)
                r = packer.pack("build", "--archive", archive, "-o", exe, "--company", "C", "--product", "P",
                                "--version", "1.0.0.0", "--icon", icon)
                self.assertNotEqual(r.code, 0)
                lines = r.err.splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(reason, lines[0])
                self.assertEqual(lines[0].count(str(icon)), 1, "the line names the icon once")
                self.assertFalse(exe.exists())


class TargetDirectories(unittest.TestCase):
    """Which builds share a target directory, and what the second one writes."""

    def app(self, d, files):
        app = d / "app"
        app.mkdir(parents=True)
        (app / DEMO_MAIN).write_bytes((DEMO_APP / DEMO_MAIN).read_bytes())
        for name, data in files.items():
            (app / name).write_bytes(data)
        return app

    def test_builds_of_two_versions_unpack_side_by_side(self):
        d = paths.scratch("metadata_versions")
        app = self.app(d, {"data.txt": b"shared data\n"})
        product = packer.unique_product()
        dirs = {}
        for version in ("1.2.3.4", "1.2.3.5"):
            exe = packer.build_launcher(d / f"v{version}.exe", app_dir=app, main=DEMO_MAIN,
                                     product=product, version=version)
            r = programs.run(exe, ["--report"], wine_retry=True)
            self.assertEqual(r.code, 0, r.stderr)
            dirs[version] = wine.cache_dir_for("Brindlewick", product, version)
            self.assertEqual(reported_program(r.stdout), wine.win_path(dirs[version] / DEMO_MAIN))
        for version, target in dirs.items():
            with self.subTest(version):
                self.assertEqual((target / "data.txt").read_bytes(), b"shared data\n")
                self.assertEqual(trees.app_names(target), [DEMO_MAIN, "data.txt"])

    def test_builds_of_two_archives_share_one_directory(self):
        d = paths.scratch("metadata_archives")
        product = packer.unique_product()
        first = self.app(d / "first", {"same.txt": b"unchanged\n", "changed.txt": b"first  \n",
                                       "only_first.txt": b"dropped later\n"})
        second = self.app(d / "second", {"same.txt": b"unchanged\n", "changed.txt": b"second \n"})
        target = wine.cache_dir_for("Brindlewick", product, "0.1.1.0")
        exe1 = packer.build_launcher(d / "first.exe", app_dir=first, main=DEMO_MAIN, product=product)
        exe2 = packer.build_launcher(d / "second.exe", app_dir=second, main=DEMO_MAIN, product=product)
        self.assertEqual(programs.run(exe1, ["--report"], wine_retry=True).code, 0)
        names = [DEMO_MAIN, "same.txt", "changed.txt"]
        before = {n: os.stat(target / n).st_ino for n in names}
        (target / "mine.txt").write_bytes(b"the user's\n")
        r = programs.run(exe2, ["--report"], wine_retry=True)
        self.assertEqual(r.code, 0, r.stderr)
        self.assertEqual(reported_program(r.stdout), wine.win_path(target / DEMO_MAIN))
        after = {n: os.stat(target / n).st_ino for n in names}
        rewritten = sorted(n for n in names if before[n] != after[n])
        self.assertEqual(rewritten, ["changed.txt"])
        self.assertEqual((target / "changed.txt").read_bytes(), b"second \n")
        # What only the first build wrote goes; the user's file stays.
        self.assertEqual(trees.app_names(target), sorted([DEMO_MAIN, "same.txt", "changed.txt", "mine.txt"]))


class Reproducible(unittest.TestCase):
    def test_identical_inputs_give_identical_images(self):
        d = paths.scratch("metadata_reproducible")
        images = []
        for run in ("one", "two"):
            exe = packer.build_launcher(d / run / "Quillfen.exe", app_dir=DEMO_APP, main=DEMO_MAIN,
                                     product="Quillfen")
            images.append(exe.read_bytes())
        self.assertEqual(images[0], images[1])


class DefaultsFromTheAppFolder(unittest.TestCase):
    def test_icon_and_names_come_from_the_main_executable(self):
        d = paths.scratch("metadata_defaults")
        exe = packer.build_launcher(d / "out.exe", app_dir=DEMO_APP, main=DEMO_MAIN, product="Quillfen")
        res = pe.resources(pe.parse(exe.read_bytes()))
        ico = read_ico(DEMO_ICON.read_bytes())
        self.assertEqual([res.get((RT_ICON, i, 0)) for i in range(1, 8)], [image for _, image in ico])
        _, strings, _ = version_strings(res[(RT_VERSION, 1, 0)])
        table = {k: v for k, _, v in strings["000004b0"]}
        self.assertEqual((table["FileDescription"], table["OriginalFilename"], table["InternalName"]),
                         ("Quillfen Launcher\0", "QuillfenLauncher.exe\0", "QuillfenLauncher\0"))
        # Nothing is claimed for the packer's user: no copyright or licence line.
        self.assertEqual(table["LegalCopyright"], "\0")


class NamesVersionsAndIcons(unittest.TestCase):
    """Names and versions as people write them: the version block keeps the
    texts as given, the folder gets what Windows makes of them; a PNG icon
    becomes an icon of one image."""

    def test_as_given_in_the_version_block_as_windows_makes_them_in_the_folder(self):
        d = paths.scratch("metadata_names")
        png = PNG_SIGNATURE + b"\0\0\0\rIHDR" + struct.pack(">II", 1, 1) + bytes(9)
        (d / "icon.png").write_bytes(png)
        exe = packer.build_launcher(d / "out.exe", app_dir=DEMO_APP, main="./" + DEMO_MAIN, company="Acme Inc.",
                                 product="Tool ", version="04.0.02",
                                 extra_args=["--product-version", "1.2.3-beta", "--icon", str(d / "icon.png")])
        res = pe.resources(pe.parse(exe.read_bytes()))
        fixed, strings, _ = version_strings(res[(RT_VERSION, 1, 0)])
        table = {k: v for k, _, v in strings["000004b0"]}
        self.assertEqual((table["CompanyName"], table["ProductName"], table["FileVersion"], table["ProductVersion"]),
                         ("Acme Inc.\0", "Tool \0", "4.0.2.0\0", "1.2.3-beta\0"))
        self.assertEqual(struct.unpack("<13I", fixed)[2:6],
                         (0x00040000, 0x00020000, 0x00010002, 0x00030000))   # 4.0.2.0 and 1.2.3.0
        self.assertEqual(res[(RT_ICON, 1, 0)], png)
        self.assertEqual(res[(RT_GROUP_ICON, 1, 0)],
                         struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHIH", 1, 1, 0, 0, 1, 32, len(png), 1))
        r = programs.run(exe, ["--report"])
        self.assertEqual(r.code, 0, r.stderr)
        cache = wine.cache_dir_for("Acme Inc", "Tool", "4.0.2.0")
        self.addCleanup(shutil.rmtree, cache.parent.parent, True)
        self.assertEqual(reported_program(r.stdout), wine.win_path(cache / DEMO_MAIN))


if __name__ == "__main__":
    unittest.main()
