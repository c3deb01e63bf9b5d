#!/usr/bin/env python3
"""Draws the four 16 x 16 pictures of the navigation tree as RGBA PNG files.

0 closed yellow folder, 1 open yellow folder, 2 white page with lines,
3 blue framed page (the selected leaf). Run it in this folder to write the PNGs.
"""
import struct
import zlib

SIZE = 16
CLEAR = (0, 0, 0, 0)
OUTLINE = (128, 96, 0, 255)
YELLOW = (255, 214, 64, 255)
LIGHT_YELLOW = (255, 236, 140, 255)
DARK_YELLOW = (214, 166, 32, 255)
WHITE = (255, 255, 255, 255)
GREY = (96, 96, 96, 255)
LINE = (150, 150, 150, 255)
BLUE = (32, 80, 200, 255)
PALE_BLUE = (210, 225, 255, 255)


def canvas():
    return [[CLEAR] * SIZE for _ in range(SIZE)]


def rect(img, x0, y0, x1, y1, fill, edge=None):
    """Fills x0..x1, y0..y1 inclusive; draws the border in `edge` when given."""
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            border = x in (x0, x1) or y in (y0, y1)
            img[y][x] = edge if (edge and border) else fill


def closed_folder():
    img = canvas()
    rect(img, 1, 3, 6, 5, YELLOW, OUTLINE)        # the tab
    rect(img, 1, 5, 14, 13, YELLOW, OUTLINE)      # the body
    for x in range(2, 14):
        img[6][x] = LIGHT_YELLOW
    return img


def open_folder():
    img = canvas()
    rect(img, 1, 3, 6, 5, DARK_YELLOW, OUTLINE)
    rect(img, 1, 5, 13, 13, DARK_YELLOW, OUTLINE)  # the back
    # The front flap, slanted towards the right.
    for i, y in enumerate(range(8, 14)):
        x0, x1 = 2 + (5 - i) // 2, 15 - i // 3
        for x in range(x0, x1 + 1):
            img[y][x] = OUTLINE if y in (8, 13) or x in (x0, x1) else YELLOW
    return img


def page(fill, edge, lines):
    img = canvas()
    rect(img, 3, 1, 12, 14, fill, edge)
    for y in range(4, 13, 2):
        for x in range(5, 11):
            img[y][x] = lines
    return img


def write_png(path, img):
    raw = b"".join(b"\x00" + b"".join(bytes(px) for px in row) for row in img)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)   # 8-bit RGBA
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                + chunk(b"IEND", b""))


if __name__ == "__main__":
    write_png("tree0_folder_closed.png", closed_folder())
    write_png("tree1_folder_open.png", open_folder())
    write_png("tree2_page.png", page(WHITE, GREY, LINE))
    write_png("tree3_page_selected.png", page(PALE_BLUE, BLUE, BLUE))
