"""Corpora of other file counts with the same bytes: the main executable
stays the first file, and the rest of the content, in the same order, is cut
into count - 1 pieces of near-equal size, 100 to a directory. The contents
back to back are byte for byte those of the corpus, so every such corpus
shares the corpus's compressed stream and only the file table differs."""

import zlib

from archive_file import Entry

FILES_PER_DIRECTORY = 100


def cut_entries(base, content_path, count):
    with open(content_path, "rb") as f:
        content = f.read()
    main = base[0]
    rest = len(content) - main.size
    pieces = count - 1
    if pieces < 1 or rest < pieces:
        raise ValueError("cannot cut %d bytes into %d files" % (rest, pieces))
    entries = [main]
    offset = main.size
    for i in range(pieces):
        size = rest // pieces + (1 if i < rest % pieces else 0)
        data = content[offset:offset + size]
        path = "data/d%03d/f%05d.bin" % (i // FILES_PER_DIRECTORY, i)
        entries.append(Entry(path, size, zlib.crc32(data) & 0xFFFFFFFF))
        offset += size
    assert offset == len(content)
    return entries
