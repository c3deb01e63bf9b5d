#!/usr/bin/python3
"""Draws qvhost's icon as RGBA PNG files, one per size: the navigation tree's open yellow
folder with its blue framed page in front, drawn at each size from the same shapes (four
samples a pixel each way, so that edges stay smooth at every size).

Usage: draw_icon.py OUT_DIR SIZE... (writes OUT_DIR/SIZExSIZE/apps/qvhost.png)
"""
import os
import struct
import sys
import zlib

OUTLINE = (128, 96, 0)
YELLOW = (255, 214, 64)
DARK_YELLOW = (214, 166, 32)
WHITE = (255, 255, 255)
BLUE = (32, 80, 200)
PALE_BLUE = (210, 225, 255)
LINE = (120, 140, 190)
GREEN = (30, 150, 60)

# Shapes in a 64-unit square, painted in order: (kind, colour, coordinates).
SHAPES = [
    ("rect", OUTLINE, (4, 12, 30, 20)),        # the folder's tab
    ("rect", DARK_YELLOW, (6, 14, 28, 20)),
    ("rect", OUTLINE, (4, 18, 60, 56)),        # the folder's back
    ("rect", DARK_YELLOW, (6, 20, 58, 54)),
    ("rect", BLUE, (16, 6, 52, 50)),           # the page, framed in blue
    ("rect", PALE_BLUE, (19, 9, 49, 47)),
    ("rect", WHITE, (21, 11, 47, 45)),
    ("rect", LINE, (25, 16, 43, 18)),          # its lines
    ("rect", LINE, (25, 22, 43, 24)),
    ("rect", LINE, (25, 28, 37, 30)),
    ("poly", OUTLINE, ((2, 32), (54, 32), (62, 58), (10, 58))),   # the folder's open front
    ("poly", YELLOW, ((4.5, 34), (52.5, 34), (59.5, 56), (11.5, 56))),
    ("poly", GREEN, ((38, 40), (42, 36), (46, 40), (54, 30), (58, 34), (46, 47))),   # a tick
]


def inside(kind, coords, x, y):
    if kind == "rect":
        x0, y0, x1, y1 = coords
        return x0 <= x < x1 and y0 <= y < y1
    # Even-odd rule over the polygon's edges.
    hit = False
    n = len(coords)
    for i in range(n):
        (xa, ya), (xb, yb) = coords[i], coords[(i + 1) % n]
        if (ya > y) != (yb > y) and x < xa + (y - ya) * (xb - xa) / (yb - ya):
            hit = not hit
    return hit


def draw(size, samples=4):
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * 64 / size
                    y = (py + (sy + 0.5) / samples) * 64 / size
                    colour = next((c for kind, c, coords in reversed(SHAPES) if inside(kind, coords, x, y)), None)
                    if colour:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = samples * samples
            a = acc[3]
            if a:
                row += bytes((round(acc[0] / a), round(acc[1] / a), round(acc[2] / a), round(255 * a / n)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size, rows):
    raw = b"".join(b"\0" + r for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = sys.argv[1]
    for size in map(int, sys.argv[2:]):
        folder = os.path.join(out, f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "qvhost.png"), "wb") as f:
            f.write(png(size, draw(size)))


if __name__ == "__main__":
    main()
