#!/usr/bin/env python3
"""Points a launcher image's load-configuration entry at its _load_config_used
structure. binutils 2.40 links the structure but leaves the image's data
directory entry for it empty, so Windows would never read it.

usage: point_load_config.py IMAGE MAP"""
import struct
import sys

SYMBOL = "_load_config_used"
SIZE = 320                   # the full IMAGE_LOAD_CONFIG_DIRECTORY64
DEPENDENT_LOAD_FLAGS = 0x800  # LOAD_LIBRARY_SEARCH_SYSTEM32
LOAD_CONFIG_ENTRY = 10       # IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG


def symbol_address(map_text):
    # A symbol's line in a GNU ld map: its address, blanks, its name, nothing after.
    for line in map_text.splitlines():
        words = line.split()
        if len(words) == 2 and words[1] == SYMBOL and words[0].startswith("0x"):
            return int(words[0], 16)
    sys.exit(f"point_load_config: the map names no {SYMBOL}")


def main(image_path, map_path):
    address = symbol_address(open(map_path, encoding="latin-1").read())
    b = bytearray(open(image_path, "rb").read())
    pe = struct.unpack_from("<I", b, 0x3C)[0]
    if b[:2] != b"MZ" or b[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"point_load_config: {image_path}: not a Windows image")
    sections, optional_size = struct.unpack_from("<H", b, pe + 6)[0], struct.unpack_from("<H", b, pe + 20)[0]
    optional = pe + 24
    if struct.unpack_from("<H", b, optional)[0] != 0x20B:
        sys.exit(f"point_load_config: {image_path}: not a 64-bit image")
    rva = address - struct.unpack_from("<Q", b, optional + 24)[0]
    table = optional + optional_size
    for i in range(sections):
        va, raw_size, raw_at = struct.unpack_from("<III", b, table + i * 40 + 12)
        if va <= rva and rva + SIZE <= va + raw_size:
            at = raw_at + rva - va
            if struct.unpack_from("<I", b, at)[0] != SIZE or struct.unpack_from("<H", b, at + 78)[0] != DEPENDENT_LOAD_FLAGS:
                sys.exit(f"point_load_config: {image_path}: {SYMBOL} is not the launcher's load configuration")
            struct.pack_into("<II", b, optional + 112 + LOAD_CONFIG_ENTRY * 8, rva, SIZE)
            open(image_path, "wb").write(b)
            return
    sys.exit(f"point_load_config: {image_path}: {SYMBOL} lies in no section")


if __name__ == "__main__":
    main(*sys.argv[1:])
