"""A small reader of 64-bit Windows images (PE32+) for the tests: headers,
sections, data directories, imports and the resource tree. Standard library
only; every read is bounds-checked and a malformed image raises ValueError."""

import struct
from dataclasses import dataclass, field

DIR_EXPORT, DIR_IMPORT, DIR_RESOURCE, DIR_SECURITY = 0, 1, 2, 4
DIR_TLS, DIR_DELAY_IMPORT = 9, 13

SCN_MEM_WRITE = 0x80000000
SCN_MEM_EXECUTE = 0x20000000
SCN_CNT_INITIALIZED_DATA = 0x00000040


@dataclass
class Section:
    name: str
    virtual_address: int
    virtual_size: int
    raw_offset: int
    raw_size: int
    characteristics: int

    def holds_file_range(self, start, length):
        """True if file bytes [start, start+length) lie in this section's raw
        data and are mapped (inside its virtual size)."""
        end = start + length
        return (self.raw_offset <= start and end <= self.raw_offset + self.raw_size
                and end - self.raw_offset <= self.virtual_size)


@dataclass
class Image:
    data: bytes
    machine: int = 0
    timestamp: int = 0
    characteristics: int = 0
    magic: int = 0
    entry_rva: int = 0
    image_base: int = 0
    os_version: tuple = (0, 0)
    subsystem_version: tuple = (0, 0)
    subsystem: int = 0
    dll_characteristics: int = 0
    stack_reserve: int = 0
    stack_commit: int = 0
    heap_reserve: int = 0
    heap_commit: int = 0
    directories: list = field(default_factory=list)   # (rva, size) per index
    sections: list = field(default_factory=list)

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def section_of_rva(self, rva):
        for s in self.sections:
            if s.virtual_address <= rva < s.virtual_address + max(s.virtual_size, s.raw_size):
                return s
        return None

    def rva_to_offset(self, rva):
        s = self.section_of_rva(rva)
        if s is None or rva - s.virtual_address >= s.raw_size:
            raise ValueError(f"RVA {rva:#x} has no file bytes")
        return s.raw_offset + rva - s.virtual_address

    def read(self, rva, length):
        off = self.rva_to_offset(rva)
        if off + length > len(self.data):
            raise ValueError(f"{length} bytes at RVA {rva:#x} run past the file")
        return self.data[off:off + length]

    def c_string(self, rva):
        off = self.rva_to_offset(rva)
        end = self.data.find(b"\0", off)
        if end < 0:
            raise ValueError(f"unterminated string at RVA {rva:#x}")
        return self.data[off:end].decode("ascii")

    def end_of_sections(self):
        """File offset just past the last section's raw data."""
        return max((s.raw_offset + s.raw_size for s in self.sections if s.raw_size), default=0)


def _unpack(fmt, data, offset):
    size = struct.calcsize(fmt)
    if offset < 0 or offset + size > len(data):
        raise ValueError(f"truncated image: {size} bytes at {offset:#x}")
    return struct.unpack_from(fmt, data, offset)


def parse(data):
    """Headers and section table of an image held in bytes."""
    img = Image(bytes(data))
    d = img.data
    if _unpack("<2s", d, 0)[0] != b"MZ":
        raise ValueError("no MZ signature")
    pe = _unpack("<I", d, 0x3C)[0]
    if _unpack("<4s", d, pe)[0] != b"PE\0\0":
        raise ValueError("no PE signature")
    (img.machine, nsections, img.timestamp, _, _, opt_size,
     img.characteristics) = _unpack("<HHIIIHH", d, pe + 4)
    opt = pe + 24
    img.magic = _unpack("<H", d, opt)[0]
    if img.magic != 0x20B:
        raise ValueError(f"optional header magic {img.magic:#x}, not PE32+")
    img.entry_rva = _unpack("<I", d, opt + 16)[0]
    img.image_base = _unpack("<Q", d, opt + 24)[0]
    os_major, os_minor = _unpack("<HH", d, opt + 40)
    sub_major, sub_minor = _unpack("<HH", d, opt + 48)
    img.os_version, img.subsystem_version = (os_major, os_minor), (sub_major, sub_minor)
    img.subsystem, img.dll_characteristics = _unpack("<HH", d, opt + 68)
    (img.stack_reserve, img.stack_commit, img.heap_reserve,
     img.heap_commit) = _unpack("<QQQQ", d, opt + 72)
    ndirs = _unpack("<I", d, opt + 108)[0]
    if 112 + 8 * ndirs > opt_size:
        raise ValueError("data directories run past the optional header")
    img.directories = [_unpack("<II", d, opt + 112 + 8 * i) for i in range(ndirs)]
    table = opt + opt_size
    for i in range(nsections):
        name, vsize, va, rsize, roff = _unpack("<8sIIII", d, table + 40 * i)
        chars = _unpack("<I", d, table + 40 * i + 36)[0]
        img.sections.append(Section(name.rstrip(b"\0").decode("ascii"), va, vsize, roff, rsize, chars))
        if rsize and roff + rsize > len(d):
            raise ValueError(f"section {name!r} runs past the end of the file")
    return img


def imports(img):
    """[(dll name, [function names or '#ordinal'])] in table order."""
    rva, size = img.directory(DIR_IMPORT)
    result = []
    if not rva:
        return result
    pos = rva
    while True:
        lookup, _, _, name_rva, thunk = struct.unpack("<IIIII", img.read(pos, 20))
        if not (lookup or name_rva or thunk):
            break
        names = []
        t = lookup or thunk
        while True:
            entry = struct.unpack("<Q", img.read(t, 8))[0]
            if entry == 0:
                break
            if entry >> 63:
                names.append(f"#{entry & 0xFFFF}")
            else:
                names.append(img.c_string((entry & 0x7FFFFFFF) + 2))
            t += 8
        result.append((img.c_string(name_rva), names))
        pos += 20
    return result


def _resource_name(img, base, value):
    if value & 0x80000000:
        off = base + (value & 0x7FFFFFFF)
        n = struct.unpack("<H", img.read(off, 2))[0]
        return img.read(off + 2, 2 * n).decode("utf-16-le")
    return value


def resources(img):
    """{(type, name, language): bytes} of the three-level resource tree; ids
    are ints, named entries strings."""
    base, size = img.directory(DIR_RESOURCE)
    found = {}
    if not base:
        return found

    def entries(dir_off):
        named, ids = struct.unpack("<HH", img.read(base + dir_off + 12, 4))
        for i in range(named + ids):
            name, target = struct.unpack("<II", img.read(base + dir_off + 16 + 8 * i, 8))
            yield _resource_name(img, base, name), target

    for rtype, t in entries(0):
        if not t & 0x80000000:
            raise ValueError("resource type entry is a leaf")
        for rname, n in entries(t & 0x7FFFFFFF):
            if not n & 0x80000000:
                raise ValueError("resource name entry is a leaf")
            for lang, leaf in entries(n & 0x7FFFFFFF):
                if leaf & 0x80000000:
                    raise ValueError("resource language entry is a directory")
                data_rva, data_size, _, _ = struct.unpack("<IIII", img.read(base + leaf, 16))
                found[(rtype, rname, lang)] = img.read(data_rva, data_size)
    return found


def version_nodes(block):
    """Walks a version resource into nested (key, value_length, type, value
    bytes, children) tuples, checking each length against its parent."""
    def node(off, end):
        length, value_length, vtype = struct.unpack_from("<HHH", block, off)
        if length < 6 or off + length > end:
            raise ValueError(f"version node at {off} of length {length} overruns its parent")
        stop = off + length
        k = off + 6
        key_end = k
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
            if key_end >= stop:
                raise ValueError(f"unterminated key at {off}")
        key = block[k:key_end].decode("utf-16-le")
        pos = (key_end + 2 + 3) & ~3
        value_bytes = value_length * 2 if vtype == 1 else value_length
        value = block[pos:pos + value_bytes]
        if pos + value_bytes > stop:
            raise ValueError(f"value of {key!r} overruns its node")
        pos = (pos + value_bytes + 3) & ~3
        children = []
        while pos < stop:
            child, pos = node(pos, stop)
            children.append(child)
            pos = (pos + 3) & ~3
        return (key, value_length, vtype, value, children), stop

    root, _ = node(0, len(block))
    return root
