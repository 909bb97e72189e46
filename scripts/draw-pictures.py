#!/usr/bin/env python3
"""Draws the main window's pictures as PNG.

  app/forms/TrayIcon_Images.png  eleven 16x16 tray pictures in one strip:
                                 0 not linked, 1-5 signal levels, 6 radio off,
                                 7 and 9 empty, 8 switched on, 10 no adapter
  app/forms/List_Images.png      four 16x16 list pictures in one strip:
                                 0 access point, 1 linked access point,
                                 2 ad hoc network, 3 linked ad hoc network

The panel's skin pictures are drawn by skin/make-skin.sh.

The outputs are committed; the build embeds them and needs no Python. Run
this only to change the pictures: python3 scripts/draw-pictures.py
"""
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CLEAR = (0, 0, 0, 0)
GREY = (150, 150, 150, 255)
DARK = (70, 70, 70, 255)
GREEN = (40, 170, 60, 255)
RED = (210, 40, 40, 255)
BLUE = (40, 100, 200, 255)
ORANGE = (230, 140, 30, 255)
WHITE = (255, 255, 255, 255)


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.px = [[CLEAR] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        """Fills x0..x1-1, y0..y1-1."""
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.put(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        for x in range(x0, x1):
            self.put(x, y0, colour)
            self.put(x, y1 - 1, colour)
        for y in range(y0, y1):
            self.put(x0, y, colour)
            self.put(x1 - 1, y, colour)

    def line(self, x0, y0, x1, y1, colour, thick=1):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            x = round(x0 + (x1 - x0) * i / steps)
            y = round(y0 + (y1 - y0) * i / steps)
            self.rect(x, y, x + thick, y + thick, colour)

    def disc(self, cx, cy, r, colour):
        for y in range(self.height):
            for x in range(self.width):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, colour)

    def paste(self, other, ox):
        for y in range(other.height):
            for x in range(other.width):
                self.put(ox + x, y, other.px[y][x])

    def png(self):
        raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in self.px)
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bars(canvas, x0, bottom, count, lit, bar_w, gap, step, colour):
    """`count` bars rising to the right, the first `lit` of them in colour."""
    for i in range(count):
        x = x0 + i * (bar_w + gap)
        top = bottom - (i + 1) * step
        if i < lit:
            canvas.rect(x, top, x + bar_w, bottom, colour)
        else:
            canvas.frame(x, top, x + bar_w, bottom, GREY)


def tray_picture(index):
    c = Canvas(16, 16)
    if index in (7, 9):
        return c
    if index <= 5:
        bars(c, 1, 15, 5, index, 2, 1, 3, GREEN)
    elif index == 6:  # radio off: empty bars, struck through
        bars(c, 1, 15, 5, 0, 2, 1, 3, GREEN)
        c.disc(11, 5, 4, RED)
        c.rect(8, 4, 15, 6, WHITE)
    elif index == 8:  # switched on: an antenna
        c.line(7, 4, 7, 15, DARK, 2)
        c.disc(8, 4, 3, BLUE)
        c.line(2, 1, 2, 7, BLUE)
        c.line(13, 1, 13, 7, BLUE)
    elif index == 10:  # no adapter
        c.frame(2, 5, 14, 12, DARK)
        c.line(1, 1, 14, 14, RED, 2)
        c.line(14, 1, 1, 14, RED, 2)
    return c


def list_picture(index):
    c = Canvas(16, 16)
    if index in (0, 1):  # an access point: a mast with its waves
        c.line(6, 6, 6, 15, DARK, 2)
        c.rect(3, 14, 11, 16, DARK)
        c.disc(7, 5, 2, BLUE)
        c.line(2, 1, 2, 8, BLUE)
        c.line(12, 1, 12, 8, BLUE)
    else:  # an ad hoc network: two stations joined
        c.rect(0, 3, 6, 8, ORANGE)
        c.rect(9, 9, 15, 14, ORANGE)
        c.line(3, 8, 12, 9, DARK)
    if index in (1, 3):  # linked: a check mark
        c.line(8, 11, 10, 14, GREEN, 2)
        c.line(10, 14, 15, 7, GREEN, 2)
    return c


def write(path, canvas):
    path = os.path.join(ROOT, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(canvas.png())


def strip(pictures):
    out = Canvas(16 * len(pictures), 16)
    for i, p in enumerate(pictures):
        out.paste(p, 16 * i)
    return out


write("app/forms/TrayIcon_Images.png", strip([tray_picture(i) for i in range(11)]))
write("app/forms/List_Images.png", strip([list_picture(i) for i in range(4)]))
