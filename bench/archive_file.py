"""Payload archives for the benchmark, in exactly the order of a manifest.

A manifest line is `path<TAB>size<TAB>crc32` (path with '/'), as make-corpus
writes it. The archive is the launcher's format: table size and stream size
(u64 each), the file table (flags u32, checksum u32, size u64, UTF-16LE name
and a zero unit; flag 4 on the last entry), the zstd stream of the contents
back to back in table order, and the 9-byte tail (a zero byte, then the
offset of the tail's own 8-byte field).

The stream depends only on the contents in order, so corpora that cut the same
bytes into a different number of files share one compressed stream.
"""

import hashlib
import os
import struct
import subprocess
from dataclasses import dataclass


@dataclass
class Entry:
    path: str      # with '/'
    size: int
    crc: int       # zlib CRC-32 of the content

    @property
    def name(self):
        return self.path.replace("/", "\\")

    @property
    def checksum(self):
        # The archive stores 0 as "no checksum", so a CRC of 0 is stored as 1.
        return self.crc or 1


def read_manifest(path):
    entries = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                p, size, crc = line.split("\t")
                entries.append(Entry(p, int(size), int(crc, 16)))
    return entries


def write_manifest(path, entries):
    with open(path, "w", encoding="utf-8") as f:
        for e in entries:
            f.write("%s\t%d\t%08x\n" % (e.path, e.size, e.crc))


def file_table(entries):
    parts = []
    for i, e in enumerate(entries):
        flags = 4 if i == len(entries) - 1 else 0
        parts.append(struct.pack("<IIQ", flags, e.checksum, e.size) + e.name.encode("utf-16-le") + b"\0\0")
    return b"".join(parts)


def window_log_for(total):
    """The smallest window that covers the whole content, at most 2^27 (the
    decoder's default limit) and at least 2^10."""
    log = 10
    while (1 << log) < total and log < 27:
        log += 1
    return log


def write_content(corpus_dir, entries, out_path):
    """The decoded stream: every file's bytes in manifest order."""
    with open(out_path, "wb") as out:
        for e in entries:
            with open(os.path.join(corpus_dir, e.path), "rb") as f:
                data = f.read()
            if len(data) != e.size:
                raise SystemExit("%s: %d bytes, the manifest says %d" % (e.path, len(data), e.size))
            out.write(data)


def compress_content(content_path, out_path, level, window_log, content_size=False):
    """One zstd frame without checksum (like the shipped payload); content
    size recorded only when asked."""
    cmd = ["zstd", "-q", "-f", "-T0", "--no-check", "--long=%d" % window_log, "-o", out_path, content_path]
    cmd[2:2] = ["--ultra", "-%d" % level] if level > 19 else ["-%d" % level]
    if not content_size:
        cmd.insert(2, "--no-content-size")
    subprocess.run(cmd, check=True)


def write_archive(out_path, entries, stream_path):
    table = file_table(entries)
    with open(stream_path, "rb") as f:
        stream = f.read()
    head = struct.pack("<QQ", len(table), len(stream)) + table
    with open(out_path, "wb") as out:
        out.write(head)
        out.write(stream)
        out.write(b"\0" + struct.pack("<Q", len(head) + len(stream) + 1))
    return len(head) + len(stream) + 9


def stream_of_archive(archive_path):
    """(table size, stream bytes) of an archive file."""
    with open(archive_path, "rb") as f:
        data = f.read()
    table, stream = struct.unpack_from("<QQ", data, 0)
    return table, data[16 + table:16 + table + stream]


def frame_window(stream):
    """Window size in bytes from a zstd frame header."""
    if stream[:4] != b"\x28\xb5\x2f\xfd":
        raise ValueError("not a zstd frame")
    descriptor = stream[4]
    single_segment = descriptor & 0x20
    if single_segment:
        # No window field: the window is the content size.
        size_field = {0: 1, 1: 2, 2: 4, 3: 8}[descriptor >> 6]
        dict_field = {0: 0, 1: 1, 2: 2, 3: 4}[descriptor & 3]
        raw = stream[5 + dict_field:5 + dict_field + size_field]
        value = int.from_bytes(raw, "little")
        return value + 256 if size_field == 2 else value
    w = stream[5]
    exponent, mantissa = w >> 3, w & 7
    base = 1 << (10 + exponent)
    return base + (base // 8) * mantissa


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()[:16]
