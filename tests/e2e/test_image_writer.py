"""What `orvane-pack build` changes in the kit's prebuilt image, read back
from the file: the prebuilt sections and every data directory but the
resources stay as linked, the configuration block holds this build's values
as UTF-16, two page-aligned read-only sections follow, the headers count
them, and the checksum is the system's. The prebuilt image itself, which
carries no archive, fails as a damaged one does."""

import struct
import unittest

from harness import archives, packer, paths, programs
from harness import pe

KIT = paths.OUT / "lib" / "orvane"
MAGIC = b"\x7fORVANE-CONFIG1\0"
SPEC_UNITS, TEXT_UNITS, BUILD_UNITS = 1024, 256, 32
PAGE = 4096


def image_checksum(data, checksum_offset):
    """CheckSumMappedFile's sum: 16-bit words with end-around carry, the
    CheckSum field as zero, plus the file length."""
    d = bytearray(data)
    d[checksum_offset:checksum_offset + 4] = bytes(4)
    if len(d) % 2:
        d.append(0)
    s = 0
    for (w,) in struct.iter_unpack("<H", d):
        s += w
        s = (s & 0xFFFF) + (s >> 16)
    return (s + len(data)) & 0xFFFFFFFF


def config_block(data, at):
    """(layout, flags, payload rva, payload size, [texts]) of the block at `at`."""
    layout, flags, rva, size = struct.unpack_from("<IIQQ", data, at + 16)
    texts, pos = [], at + 40
    for units in (SPEC_UNITS,) + (TEXT_UNITS,) * 5 + (BUILD_UNITS,):
        raw = data[pos:pos + 2 * units]
        texts.append(raw.decode("utf-16-le").split("\0", 1)[0])
        pos += 2 * units
    return layout, flags, rva, size, texts


def optional_header(data):
    return struct.unpack_from("<I", data, 0x3C)[0] + 24


class CompletedImage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = paths.scratch("image-writer")
        cls.archive = archives.make_archive([{"name": "main.exe", "data": b"MZ" + bytes(300)},
                                        {"name": "odd.bin", "data": b"x" * 4097}])
        cls.values = ["{TEMP}\\{COMPANY}\\{PRODUCT}\\{FILE_VERSION}", "Brindlewick \u00e9", "Quill\u4e2dfen",
                      "1.2.3.4", "2.3.4.5", "3.4.5.6"]
        cls.exe = packer.build_launcher(cls.dir / "out.exe", archive=cls.archive, company=cls.values[1],
                                     product=cls.values[2], version=cls.values[3], cache_spec=cls.values[0],
                                     extra_args=["--file-version", cls.values[4],
                                                 "--product-version", cls.values[5]])
        cls.data = cls.exe.read_bytes()
        cls.img = pe.parse(cls.data)
        cls.pre_data = (KIT / "launcher-gui.exe").read_bytes()
        cls.pre = pe.parse(cls.pre_data)

    def test_prebuilt_sections_and_directories_stay_as_linked(self):
        n = len(self.pre.sections)
        self.assertEqual(self.img.sections[:n], self.pre.sections)
        at = self.pre_data.find(MAGIC)
        for s in self.pre.sections:
            with self.subTest(section=s.name):
                before = self.pre_data[s.raw_offset:s.raw_offset + s.raw_size]
                after = self.data[s.raw_offset:s.raw_offset + s.raw_size]
                if s.raw_offset <= at < s.raw_offset + s.raw_size:
                    start, end = at - s.raw_offset, at - s.raw_offset + 40 + 2 * (SPEC_UNITS + 5 * TEXT_UNITS + BUILD_UNITS)
                    before, after = before[:start] + before[end:], after[:start] + after[end:]
                self.assertEqual(before, after)
        for i, (rva_size_before, rva_size_after) in enumerate(zip(self.pre.directories, self.img.directories)):
            if i != pe.DIR_RESOURCE:
                with self.subTest(directory=i):
                    self.assertEqual(rva_size_after, rva_size_before)
        self.assertEqual(len(self.img.directories), len(self.pre.directories))

    def test_configuration_block_holds_this_builds_values(self):
        at = self.data.find(MAGIC)
        self.assertEqual(at, self.pre_data.find(MAGIC))
        layout, flags, rva, size, texts = config_block(self.data, at)
        self.assertEqual((layout, flags, size), (1, 0, len(self.archive)))
        self.assertEqual(texts[:6], self.values)
        self.assertEqual(self.img.read(rva, size), self.archive)
        self.assertEqual(config_block(self.pre_data, at), (1, 0, 0, 0, [""] * 7))

    def test_each_build_option_sets_its_own_bit_of_the_flags_word(self):
        per_run = ["--cache-spec", "{TEMP}\\tp-{PID}"]
        cases = [
            ("none", [], 0),
            ("--remove-older-versions", ["--remove-older-versions"], 1),
            ("--remove-after-run", ["--remove-after-run"] + per_run, 2),
            ("--no-kill-with-launcher", ["--no-kill-with-launcher"], 4),
            ("two at once", ["--remove-after-run", "--no-kill-with-launcher"] + per_run, 6),
        ]
        for label, options, flags in cases:
            with self.subTest(label):
                exe = packer.build_launcher(self.dir / "flags.exe", archive=self.archive, extra_args=options)
                data = exe.read_bytes()
                self.assertEqual(config_block(data, data.find(MAGIC))[1], flags)

    def test_added_sections_and_headers(self):
        payload, rsrc = self.img.sections[-2:]
        self.assertEqual([payload.name, rsrc.name], [".payload", ".rsrc"])
        last = self.pre.sections[-1]
        self.assertEqual(payload.virtual_address, -(-(last.virtual_address + last.virtual_size) // PAGE) * PAGE)
        self.assertEqual(payload.raw_offset, len(self.pre_data))
        for s in (payload, rsrc):
            with self.subTest(section=s.name):
                self.assertEqual(s.characteristics, pe.SCN_CNT_INITIALIZED_DATA | 0x40000000)
                self.assertEqual((s.virtual_address % PAGE, s.raw_offset % PAGE, s.raw_size % PAGE), (0, 0, 0))
        self.assertEqual(self.img.directory(pe.DIR_RESOURCE), (rsrc.virtual_address, rsrc.virtual_size))
        opt = optional_header(self.data)
        size_of_image, = struct.unpack_from("<I", self.data, opt + 56)
        self.assertEqual(size_of_image, -(-(rsrc.virtual_address + rsrc.virtual_size) // PAGE) * PAGE)
        initialized = [struct.unpack_from("<I", d, optional_header(d) + 8)[0] for d in (self.pre_data, self.data)]
        self.assertEqual(initialized[1] - initialized[0], payload.raw_size + rsrc.raw_size)
        self.assertEqual(len(self.data), rsrc.raw_offset + rsrc.raw_size)
        self.assertEqual(struct.unpack_from("<I", self.data, opt + 64)[0], image_checksum(self.data, opt + 64))

    def test_prebuilt_image_fails_as_a_damaged_archive_does(self):
        for name in ("launcher-gui.exe", "launcher-console.exe"):
            with self.subTest(name):
                r = programs.run(KIT / name)
                self.assertEqual((r.code, r.stdout.strip()), (2, b"Error, couldn't find attached data header."))


if __name__ == "__main__":
    unittest.main()
