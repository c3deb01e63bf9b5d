#!/usr/bin/python3
"""qvhost gui --screenshot: the window is drawn at its first start's size with its
controls laid out for that size, the grid reaching the window's right and bottom edges
rather than stopping at the design size with bare window beside it.

Usage: qvhost_picture_test.py QVHOST [unittest arguments]
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

QVHOST = None
# The tree beside the larger of the views' design sizes, below the host's menu bar (22).
FIRST_START = (185 + 1086, 692 + 22)


def read_png(path):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG file."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    assert depth == 8 and colour in (2, 6), (depth, colour)
    n = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * n
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - n] if i >= n else 0
            b = prev[i]
            c = prev[i - n] if i >= n else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * n:x * n + 3]) for x in range(width)])
        prev = line
    return width, height, rows


class Picture(unittest.TestCase):
    def test_the_window_is_laid_out_for_its_first_start_size(self):
        tmp = tempfile.mkdtemp(prefix="qvhost-picture-")
        self.addCleanup(shutil.rmtree, tmp)
        book = os.path.join(tmp, "book.db")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(tmp, "config"))
        r = subprocess.run([QVHOST, "book", "init", "--book", book], capture_output=True, text=True, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        png = os.path.join(tmp, "window.png")
        r = subprocess.run([QVHOST, "gui", "--book", book, "--screenshot", png], capture_output=True, text=True,
                           env=env, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        width, height, rows = read_png(png)
        self.assertEqual((width, height), FIRST_START)
        # The grid's empty body, in the middle of the view, against what the picture shows
        # near the window's right and bottom edges, beyond the design size (862 x 466).
        body = rows[300][600]
        for x, y in ((width - 30, 300), (600, height - 40), (width - 30, height - 40)):
            self.assertEqual(rows[y][x], body, f"at {x},{y}: not the grid")


if __name__ == "__main__":
    QVHOST = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=1)
