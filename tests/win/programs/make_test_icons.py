#!/usr/bin/env python3
"""Writes the two small icons that the icon test mains carry: the first of
two images (16 and 32 px), the second of one (48 px), each image a 32-bit
bitmap with a BITMAPINFOHEADER, each size its own colour, so a test can
tell which icon a launcher carries. Deterministic.

usage: make_test_icons.py FIRST.ico SECOND.ico
"""
import struct
import sys


def bitmap(size, colour):
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytes(colour) * (size * size)
    mask = bytes(((size + 31) // 32 * 4) * size)
    return header + pixels + mask


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for size, image in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return out + data


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as f:
        f.write(ico([(16, bitmap(16, (0x20, 0x40, 0xC0, 0xFF))), (32, bitmap(32, (0x20, 0xC0, 0x40, 0xFF)))]))
    with open(sys.argv[2], "wb") as f:
        f.write(ico([(48, bitmap(48, (0xC0, 0x40, 0x20, 0xFF)))]))


if __name__ == "__main__":
    main()
