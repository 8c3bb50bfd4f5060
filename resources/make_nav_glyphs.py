#!/usr/bin/env python3
"""Draws the navigator's 18 x 18 button glyphs into resources/bitmaps.

Each style gets VC_DBN_<STYLE>_ENABLED.bmp and VC_DBN_<STYLE>_DISABLED.bmp,
24-bit, on a fuchsia background that the image list masks out (the
bottom-left pixel is the transparent colour)."""
import os
import struct

W = H = 18
BG = (255, 0, 255)


def tri(px, x0, dx, y0=4, h=10):
    # A filled triangle pointing left (dx < 0) or right (dx > 0) with its tip at x0.
    half = h // 2
    for i in range(half + 1):
        for y in range(y0 + half - i, y0 + half + i + 1):
            px.add((x0 - dx * i, y))


def bar(px, x, y0=4, h=11, w=2):
    for xx in range(x, x + w):
        for y in range(y0, y0 + h):
            px.add((xx, y))


def rect(px, x0, y0, x1, y1, fill=False):
    for x in range(x0, x1 + 1):
        for y in range(y0, y1 + 1):
            if fill or x in (x0, x1) or y in (y0, y1):
                px.add((x, y))


def line(px, x0, y0, x1, y1):
    n = max(abs(x1 - x0), abs(y1 - y0))
    for i in range(n + 1):
        px.add((round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n)))


def circle(px, cx, cy, r):
    for x in range(W):
        for y in range(H):
            d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            if r - 0.7 <= d <= r + 0.5:
                px.add((x, y))


def glyph(style):
    p = set()
    if style == "FIRST":
        bar(p, 4); tri(p, 7, -1)
    elif style == "PRIOR":
        tri(p, 6, -1)
    elif style == "NEXT":
        tri(p, 11, 1)
    elif style == "LAST":
        tri(p, 10, 1); bar(p, 12)
    elif style == "INSERT":
        rect(p, 8, 3, 9, 14, True); rect(p, 3, 8, 14, 9, True)
    elif style == "DELETE":
        rect(p, 3, 8, 14, 9, True)
    elif style == "EDIT":
        tri(p, 3, 1, 3, 12); rect(p, 3, 14, 14, 14)
    elif style == "POST":
        line(p, 3, 9, 7, 13); line(p, 3, 10, 7, 14); line(p, 7, 13, 14, 4); line(p, 7, 14, 14, 5)
    elif style == "CANCEL":
        line(p, 4, 4, 13, 13); line(p, 5, 4, 14, 13); line(p, 13, 4, 4, 13); line(p, 14, 4, 5, 13)
    elif style == "REFRESH":
        circle(p, 8.5, 8.5, 5); tri(p, 14, 1, 1, 4)
    elif style == "PRIORPAGE":
        tri(p, 3, -1); tri(p, 9, -1)
    elif style == "NEXTPAGE":
        tri(p, 8, 1); tri(p, 14, 1)
    elif style == "SAVEBOOKMARK":
        rect(p, 5, 2, 12, 10, True); tri(p, 8, 1, 9, 6); bar(p, 4, 2, 14, 1)
    elif style == "RESTOREBOOKMARK":
        bar(p, 4, 2, 14, 1); rect(p, 5, 2, 12, 8); tri(p, 9, -1, 10, 6); rect(p, 9, 12, 14, 14, True)
    elif style == "FILTERDIALOG":
        for y in range(3, 9):
            for x in range(2 + (y - 3), 16 - (y - 3)):
                p.add((x, y))
        rect(p, 8, 9, 9, 15, True)
    elif style == "RECORDVIEWDIALOG":
        rect(p, 2, 2, 15, 15); rect(p, 2, 2, 15, 4, True)
        for y in (7, 10, 13):
            rect(p, 4, y, 6, y, True); rect(p, 8, y, 13, y, True)
    elif style == "LOCATEDIALOG":
        circle(p, 7, 7, 4); line(p, 10, 10, 15, 15); line(p, 11, 10, 15, 14)
    elif style == "SEARCHDIALOG":
        circle(p, 5, 10, 3); circle(p, 12, 10, 3); rect(p, 7, 8, 10, 9, True)
        rect(p, 4, 4, 6, 6, True); rect(p, 11, 4, 13, 6, True)
    return p


def bmp(pixels):
    row = (W * 3 + 3) & ~3
    data = bytearray()
    for y in range(H - 1, -1, -1):
        line_bytes = bytearray()
        for x in range(W):
            r, g, b = pixels[y][x]
            line_bytes += bytes((b, g, r))
        line_bytes += b"\0" * (row - W * 3)
        data += line_bytes
    header = b"BM" + struct.pack("<IHHI", 14 + 40 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + data


STYLES = ["FIRST", "PRIOR", "NEXT", "LAST", "INSERT", "DELETE", "EDIT", "POST", "CANCEL", "REFRESH",
          "PRIORPAGE", "NEXTPAGE", "SAVEBOOKMARK", "RESTOREBOOKMARK", "FILTERDIALOG", "RECORDVIEWDIALOG",
          "LOCATEDIALOG", "SEARCHDIALOG"]
COLOURS = {"DELETE": (160, 0, 0), "CANCEL": (160, 0, 0), "POST": (0, 120, 0), "INSERT": (0, 120, 0)}

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bitmaps")
for s in STYLES:
    shape = glyph(s)
    fg = COLOURS.get(s, (0, 0, 128))
    on = [[fg if (x, y) in shape else BG for x in range(W)] for y in range(H)]
    off = [[BG for _ in range(W)] for _ in range(H)]
    for (x, y) in shape:  # grey with a white relief to the bottom right
        if 0 <= x + 1 < W and 0 <= y + 1 < H:
            off[y + 1][x + 1] = (255, 255, 255)
    for (x, y) in shape:
        if 0 <= x < W and 0 <= y < H:
            off[y][x] = (128, 128, 128)
    for suffix, pix in (("ENABLED", on), ("DISABLED", off)):
        with open(os.path.join(out, "VC_DBN_%s_%s.bmp" % (s, suffix)), "wb") as f:
            f.write(bmp(pix))
