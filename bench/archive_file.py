"""Payload archives for the benchmark, in exactly the order of a manifest.

A manifest line is `path<TAB>size<TAB>crc32` (path with '/'), as make-corpus
writes it. The archive is the launcher's format, written by the test
harness's one writer (tests/pylib/harness/archives.py).

The stream depends only on the contents in order, so corpora that cut the same
bytes into a different number of files share one compressed stream.
"""

import hashlib
import os
import subprocess
from dataclasses import dataclass

from harness import archives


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
        return archives.checksum_from_crc(self.crc)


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


def window_log_for(total):
    """The packer's window: the smallest that covers the whole content, at
    most 2^24 (WINDOW_LOG_CAP in tools/archive/writer.h) and at least 2^10."""
    log = 10
    while (1 << log) < total and log < 24:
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
    """The archive of entries over a stream file already compressed; returns
    its size."""
    return archives.write_archive_file(out_path, [(e.name, e.size, e.checksum) for e in entries], stream_path)


def stream_of_archive(archive_path):
    """(table size, stream bytes) of an archive file."""
    with open(archive_path, "rb") as f:
        data = f.read()
    return archives.layout(data)[0], archives.stream_of(data)


def last_entry_name(archive_path):
    """The name of the archive's last entry, with '/' between folders."""
    with open(archive_path, "rb") as f:
        return archives.read_table(f.read())[-1].name.replace("\\", "/")


frame_window = archives.frame_window


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()[:16]
