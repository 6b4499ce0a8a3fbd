#!/usr/bin/env python3
"""Draws the demo application's icon and writes it as an .ico of seven PNG
images (16 to 256 px, 8-bit RGBA). Deterministic: the same script always
gives the same bytes, so builds stay reproducible.

usage: make_icon.py OUTPUT.ico
"""
import math
import os
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
TOP = (0x2A, 0x8C, 0x91)      # teal, top of the tile
BOTTOM = (0x10, 0x3C, 0x4A)   # deep teal, bottom
VANE = (0xF6, 0xEC, 0xD6)     # cream feather
SHAFT = (0x7A, 0x4B, 0x22)    # brown quill shaft


def coverage(distance, pixel):
    """Share of a pixel inside a shape whose edge is `distance` away (in
    pixel units): a one-pixel ramp, which is enough anti-aliasing here."""
    return min(1.0, max(0.0, 0.5 - distance / pixel))


def rounded_square(x, y, half, radius):
    qx, qy = abs(x) - half + radius, abs(y) - half + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def feather(x, y):
    # An ellipse laid along the diagonal from lower left to upper right.
    c, s = math.cos(math.pi / 4), math.sin(math.pi / 4)
    u, v = (x - 0.06) * c - (y + 0.06) * s, (x - 0.06) * s + (y + 0.06) * c
    a, b = 0.62, 0.2
    return (math.hypot(u / a, v / b) - 1.0) * b


def shaft(x, y):
    # Segment from the nib at lower left into the vane.
    ax, ay, bx, by = -0.62, 0.62, 0.38, -0.38
    px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
    t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - t * dx, py - t * dy) - 0.035


def over(dst, colour, alpha):
    r, g, b, a = dst
    out_a = alpha + a * (1 - alpha)
    if out_a == 0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda src, d: (src * alpha + d * a * (1 - alpha)) / out_a
    return (mix(colour[0], r), mix(colour[1], g), mix(colour[2], b), out_a)


def render(size):
    pixel = 2.0 / size
    rows = []
    for j in range(size):
        y = -1.0 + (j + 0.5) * pixel
        row = bytearray([0])  # filter type 0 for every scan line
        t = j / (size - 1)
        tile = tuple(TOP[k] + (BOTTOM[k] - TOP[k]) * t for k in range(3))
        for i in range(size):
            x = -1.0 + (i + 0.5) * pixel
            px = (0.0, 0.0, 0.0, 0.0)
            px = over(px, tile, coverage(rounded_square(x, y, 0.94, 0.24), pixel))
            px = over(px, VANE, coverage(feather(x, y), pixel))
            px = over(px, SHAFT, coverage(max(shaft(x, y), rounded_square(x, y, 0.94, 0.24)), pixel))
            row += bytes(int(round(c)) for c in px[:3]) + bytes([int(round(px[3] * 255))])
        rows.append(bytes(row))
    return b"".join(rows)


def png(size):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # RGBA, not interlaced
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(render(size), 9)) + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        side = 0 if size == 256 else size  # 256 does not fit the byte: recorded as 0
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 0, 32, len(image), offset)
        offset += len(image)
        data += image
    return header + entries + data


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUTPUT.ico")
    out = ico([(s, png(s)) for s in SIZES])
    tmp = sys.argv[1] + ".tmp"
    with open(tmp, "wb") as f:
        f.write(out)
    os.replace(tmp, sys.argv[1])


if __name__ == "__main__":
    main()
