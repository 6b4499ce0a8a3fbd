"""The packer's own resource writer against windres, the resource compiler
that linked every launcher before: for the same inputs, each resource of a
launcher (type, identifier, language and bytes) equals the one windres makes.
windres compiles the version block from its own VERSIONINFO statement; the
icon images and group go in as raw resources built here from the .ico (the
ICON statement would write planes 1 where the file says 0), the manifest as
the raw file."""

import shutil
import struct
import subprocess
import unittest

from harness import packer, paths
from harness import pe
from test_metadata import DEMO_APP, DEMO_ICON, DEMO_MAIN, MANIFEST_FILE, read_ico

WINDRES = "x86_64-w64-mingw32-windres"
COPYRIGHT = "Copyright \u00a9 2026 Brindlewick \u2014 \u00e9t\u00e9"


def read_res(data):
    """{(type, id, language): bytes} of a .res file of numeric resources."""
    out, pos = {}, 0
    while pos + 8 <= len(data):
        size, header_size = struct.unpack_from("<II", data, pos)
        header = data[pos + 8:pos + header_size]
        if struct.unpack_from("<HH", header, 0)[0] != 0xFFFF or struct.unpack_from("<H", header, 4)[0] != 0xFFFF:
            raise ValueError("a named resource in the .res file")
        rtype, rid = struct.unpack_from("<H", header, 2)[0], struct.unpack_from("<H", header, 6)[0]
        language = struct.unpack_from("<H", header, 14)[0]
        if size:
            out[(rtype, rid, language)] = data[pos + header_size:pos + header_size + size]
        pos = (pos + header_size + size + 3) & ~3
    return out


def rc_text(s):
    return '"' + s.replace('"', '""') + '"'


class AgainstWindres(unittest.TestCase):
    def test_every_resource_equals_the_windres_built_one(self):
        if shutil.which(WINDRES) is None:
            self.fail(f"{WINDRES} not installed (scripts/setup installs it)")
        d = paths.scratch("resources-windres")
        exe = packer.build_launcher(d / "QuillfenLauncher.exe", app_dir=DEMO_APP, main=DEMO_MAIN,
                                 product="Quillfen", version="0.1.1.0",
                                 extra_args=["--file-version", "2.3.4.5", "--copyright", COPYRIGHT])
        lines = ["LANGUAGE 0, 0"]
        images = read_ico(DEMO_ICON.read_bytes())
        group = struct.pack("<HHH", 0, 1, len(images))
        for i, (entry, image) in enumerate(images, start=1):
            (d / f"icon{i}.bin").write_bytes(image)
            lines.append(f'{i} 3 "icon{i}.bin"')
            group += entry[:12] + struct.pack("<H", i)
        (d / "group.bin").write_bytes(group)
        lines.append('1 14 "group.bin"')
        shutil.copy(MANIFEST_FILE, d / "manifest.xml")
        lines.append('1 24 "manifest.xml"')
        strings = [("CompanyName", "Brindlewick"), ("ProductName", "Quillfen"),
                   ("FileDescription", "Quillfen Launcher"), ("LegalCopyright", COPYRIGHT),
                   ("ProductVersion", "0.1.1.0"), ("FileVersion", "2.3.4.5"),
                   ("OriginalFilename", DEMO_MAIN), ("InternalName", "QuillfenLauncher")]
        lines += ["1 VERSIONINFO", "FILEVERSION 2,3,4,5", "PRODUCTVERSION 0,1,1,0", "FILEFLAGSMASK 0x3F",
                  "FILEFLAGS 0", "FILEOS 0x4", "FILETYPE 1", "FILESUBTYPE 0", "BEGIN",
                  ' BLOCK "StringFileInfo"', " BEGIN", '  BLOCK "000004b0"', "  BEGIN"]
        lines += [f"   VALUE {rc_text(k)}, {rc_text(v)}" for k, v in strings]
        lines += ["  END", " END", ' BLOCK "VarFileInfo"', " BEGIN", '  VALUE "Translation", 0x0, 1200',
                  " END", "END"]
        (d / "r.rc").write_text("\n".join(lines) + "\n", encoding="utf-8")
        r = subprocess.run([WINDRES, "-c", "65001", "-J", "rc", "-O", "res", "-i", "r.rc", "-o", "r.res"],
                           cwd=d, capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        expected = read_res((d / "r.res").read_bytes())
        actual = pe.resources(pe.parse(exe.read_bytes()))
        self.assertEqual(sorted(actual), sorted(expected))
        for key in sorted(expected):
            with self.subTest(resource=key):
                self.assertEqual(actual[key], expected[key])


if __name__ == "__main__":
    unittest.main()
