"""The launcher's archive format, written and read in one place: the
harness's only statement of the layout's numbers and the checksum rule
(test_harness compares them with format/archive.h and with what the packer
writes).

Layout: table size and stream size (u64 each), the file table (per entry:
flags u32, checksum u32, size u64, a UTF-16LE name and a zero unit, with
flag 2 a second such string; flag 4 ends the table), the zstd stream of the
contents back to back in table order, and the 9-byte tail (a zero byte,
then the offset of the tail's own 8-byte field). The writer takes raw
fields where a test needs damage: any flags, checksum, size, stream or tail,
a name without its zero unit, table and stream sizes that do not match."""

import random
import struct
import subprocess
import zlib
from dataclasses import dataclass

HEADER = struct.Struct("<QQ")        # table size, stream size
ENTRY_FIXED = struct.Struct("<IIQ")  # flags, checksum, size; the name follows
LAST = 4              # flag of the entry that ends the table
SECOND_STRING = 2     # flag of an entry with a second string after its name
FLAGS_KNOWN = 7
NAME_MAX_UNITS = 4095
TAIL = struct.Struct("<BQ")          # a zero byte, then its own field's offset


def crc32(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def checksum_from_crc(crc):
    """The stored checksum of a CRC-32: 0 means "no checksum", so a CRC of 0
    is stored as 1."""
    return crc or 1


def checksum_of(data):
    return checksum_from_crc(crc32(data))


def zstd(data, *options):
    """zstd of data with the command-line tool's options as given."""
    return subprocess.run(["zstd", "-q", "-c"] + list(options), input=data,
                          stdout=subprocess.PIPE, check=True).stdout


def zstd_compress(data, level=3):
    """One frame without checksum, as the packer writes it."""
    return zstd(data, "--no-check", f"-{level}")


def encode_entry(name, flags, checksum, size, extra=None, terminated=True):
    """One table entry from raw fields; name: str, or an int count of 'n' units."""
    name = ("n" * name) if isinstance(name, int) else name
    b = ENTRY_FIXED.pack(flags, checksum, size) + name.encode("utf-16-le", "surrogatepass")
    if terminated:
        b += b"\0\0"
    if extra is not None:
        b += extra.encode("utf-16-le", "surrogatepass") + b"\0\0"
    return b


def head(table_size, stream_size):
    return HEADER.pack(table_size, stream_size)


def tail_for(head_and_stream_size):
    return TAIL.pack(0, head_and_stream_size + 1)


def raw_archive(table, stream=b"", tail=b"", table_size=None, stream_size=None):
    """Bytes laid out as given, sizes from the parts unless overridden."""
    t = len(table) if table_size is None else table_size
    s = len(stream) if stream_size is None else stream_size
    return head(t, s) + table + stream + tail


def entry(name, data, **fields):
    """An entry for make_archive: name and data; flags, checksum, size and
    extra (the second string) override what the data gives."""
    e = {"name": name, "data": data}
    e.update(fields)
    return e


def make_archive(entries, compress=True, level=3, stream=None, tail=None):
    """Archive bytes: header, file table, stream, tail (default: the right
    9-byte tail). entries: dicts of entry(); the last gets flag 4 unless it
    says otherwise."""
    table = b""
    for i, e in enumerate(entries):
        data = e.get("data", b"")
        flags = e.get("flags", LAST if i == len(entries) - 1 else 0)
        table += encode_entry(e["name"], flags, e.get("checksum", checksum_of(data)),
                              e.get("size", len(data)), e.get("extra"))
    if stream is None:
        content = b"".join(e.get("data", b"") for e in entries)
        stream = zstd_compress(content, level) if compress else content
    body = head(len(table), len(stream)) + table + stream
    return body + (tail_for(len(body)) if tail is None else tail)


def write_archive_file(out_path, entries, stream_path):
    """An archive file over a stream file already compressed (the benchmark's
    corpus); entries: (name, size, checksum) in stream order. Returns its size."""
    table = b"".join(encode_entry(name, LAST if i == len(entries) - 1 else 0, checksum, size)
                     for i, (name, size, checksum) in enumerate(entries))
    with open(stream_path, "rb") as f:
        stream = f.read()
    body_head = head(len(table), len(stream)) + table
    with open(out_path, "wb") as out:
        out.write(body_head)
        out.write(stream)
        out.write(tail_for(len(body_head) + len(stream)))
    return len(body_head) + len(stream) + TAIL.size


# Reading.

@dataclass
class TableEntry:
    offset: int      # of the entry in the archive
    flags: int
    checksum: int
    size: int
    name: str        # its units as they stand (lone surrogates kept)
    extra: str = None


def layout(archive):
    """(table size, stream size, stream start, stream end) from the header."""
    ts, ss = HEADER.unpack_from(archive, 0)
    return ts, ss, HEADER.size + ts, HEADER.size + ts + ss


def _string_at(archive, at, end):
    """(text, units) of a zero-ended string, or None when none fits."""
    i = 0
    while at + 2 * i + 2 <= end and i <= NAME_MAX_UNITS and archive[at + 2 * i:at + 2 * i + 2] != b"\0\0":
        i += 1
    if i > NAME_MAX_UNITS or at + 2 * i + 2 > end:
        return None
    return archive[at:at + 2 * i].decode("utf-16-le", "surrogatepass"), i


def read_table(archive):
    """[TableEntry] of an archive's table as far as it walks cleanly: it stops
    at the entry that ends the table, at unknown flags, an empty or
    unterminated name, or the end of the table."""
    if len(archive) < HEADER.size:
        return []
    ts = HEADER.unpack_from(archive, 0)[0]
    if ts > len(archive) - HEADER.size:
        return []
    end, at, out = HEADER.size + ts, HEADER.size, []
    while end - at >= ENTRY_FIXED.size:
        flags, checksum, size = ENTRY_FIXED.unpack_from(archive, at)
        if flags & ~FLAGS_KNOWN:
            break
        name = _string_at(archive, at + ENTRY_FIXED.size, end)
        if name is None or name[1] == 0:
            break
        e = TableEntry(at, flags, checksum, size, name[0])
        nxt = at + ENTRY_FIXED.size + 2 + 2 * name[1]
        if flags & SECOND_STRING:
            extra = _string_at(archive, nxt, end)
            if extra is None:
                out.append(e)
                break
            e.extra = extra[0]
            nxt += 2 + 2 * extra[1]
        out.append(e)
        at = nxt
        if flags & LAST:
            break
    return out


def stream_of(archive):
    ts, ss, s0, s1 = layout(archive)
    return archive[s0:s1]


def frame_window(stream):
    """Window size in bytes from a zstd frame header."""
    if stream[:4] != b"\x28\xb5\x2f\xfd":
        raise ValueError("not a zstd frame")
    descriptor = stream[4]
    if descriptor & 0x20:
        # Single segment: no window field, the window is the content size.
        size_field = {0: 1, 1: 2, 2: 4, 3: 8}[descriptor >> 6]
        dict_field = {0: 0, 1: 1, 2: 2, 3: 4}[descriptor & 3]
        raw = stream[5 + dict_field:5 + dict_field + size_field]
        value = int.from_bytes(raw, "little")
        return value + 256 if size_field == 2 else value
    w = stream[5]
    exponent, mantissa = w >> 3, w & 7
    base = 1 << (10 + exponent)
    return base + (base // 8) * mantissa


# Damage.

def flip(data, pos, bit):
    b = bytearray(data)
    b[pos] ^= 1 << bit
    return bytes(b)


def put(data, pos, fmt, value):
    b = bytearray(data)
    struct.pack_into(fmt, b, pos, value)
    return bytes(b)


def blob(size, seed):
    """Bytes that compress a little, unlike random ones, and differ per seed."""
    rnd = random.Random(seed)
    words = [bytes(rnd.getrandbits(8) for _ in range(rnd.randint(3, 12))) for _ in range(64)]
    out = bytearray()
    while len(out) < size:
        out += rnd.choice(words)
    return bytes(out[:size])
