#!/usr/bin/env python3
"""Reference pictures for the canvas: each case is a list of drawing steps and
the pixels they must give, computed here straight from the drawing rules
(rounding of lines, dotted pens, the rectangle and polygon fill rules, clips,
raster operations, stretching, 1-bit conversions, masks). Plain Python 3, no
packages. The output is committed; the canvas test replays the steps and
compares every pixel.

    python3 tests/platform/canvas_golden.py > tests/platform/fixtures/canvas_golden.txt

File format, one item per line:
    case NAME
    bitmap NAME WIDTH HEIGHT BITS COLOUR   (BITS 24 or 1; COLOUR hex 0xBBGGRR)
    use NAME                               (the canvas the next steps draw on)
    <step> ARGS...                         (see STEPS)
    expect NAME                            (then HEIGHT lines of WIDTH hex colours)
    end
"""

import sys

SRCCOPY, SRCPAINT, SRCAND, SRCINVERT = 0x00CC0020, 0x00EE0086, 0x008800C6, 0x00660046
ROPS = {"SRCCOPY": SRCCOPY, "SRCPAINT": SRCPAINT, "SRCAND": SRCAND, "SRCINVERT": SRCINVERT}
WHITE, BLACK = 0xFFFFFF, 0x000000


class Bitmap:
    def __init__(self, w, h, bits, colour):
        self.w, self.h, self.mono = w, h, bits == 1
        fill = (1 if colour == WHITE else 0) if self.mono else colour
        self.px = [[fill] * w for _ in range(h)]
        # Device-context state.
        self.pen = (BLACK, "solid")
        self.brush = (WHITE, "solid")
        self.bk = WHITE
        self.text = BLACK
        self.pos = (0, 0)
        self.dots = 0
        self.origin = (0, 0)
        self.clip = None  # None: everything; else a set of (x, y) device pixels
        self.saved = []

    def colour(self, x, y):
        v = self.px[y][x]
        return (WHITE if v else BLACK) if self.mono else v

    def visible(self, x, y):
        if not (0 <= x < self.w and 0 <= y < self.h):
            return False
        return self.clip is None or (x, y) in self.clip

    def put(self, x, y, c):
        """Device coordinates, colour c."""
        if self.visible(x, y):
            self.px[y][x] = (1 if c == WHITE else 0) if self.mono else c

    # ---- lines ----
    def plot(self, x, y, counter):
        colour, style = self.pen
        x, y = x + self.origin[0], y + self.origin[1]
        if style == "solid":
            self.put(x, y, colour)
            return counter
        if counter % 2 == 0:
            self.put(x, y, colour)
        elif self.brush[1] == "solid":
            self.put(x, y, self.brush[0])
        return counter + 1

    def segment(self, x0, y0, x1, y1, counter):
        if self.pen[1] == "clear":
            return counter
        dx, dy = x1 - x0, y1 - y0
        n = max(abs(dx), abs(dy))
        for i in range(n):
            # floor(i*d/n + 1/2) exactly
            px = x0 + (2 * i * dx + n) // (2 * n)
            py = y0 + (2 * i * dy + n) // (2 * n)
            counter = self.plot(px, py, counter)
        return counter

    def path(self, pts, closed):
        if len(pts) < 2:
            return
        counter = 0
        for a, b in zip(pts, pts[1:]):
            counter = self.segment(a[0], a[1], b[0], b[1], counter)
        if closed:
            self.segment(pts[-1][0], pts[-1][1], pts[0][0], pts[0][1], counter)

    def fill_polygon(self, pts, colour):
        dev = [(x + self.origin[0], y + self.origin[1]) for x, y in pts]
        for py in range(self.h):
            yc2 = 2 * py + 1
            for px in range(self.w):
                xc2 = 2 * px + 1
                crossings = 0
                for i in range(len(dev)):
                    (ax, ay), (bx, by) = dev[i], dev[(i + 1) % len(dev)]
                    if ay == by:
                        continue
                    if not (min(2 * ay, 2 * by) <= yc2 < max(2 * ay, 2 * by)):
                        continue
                    # crossing x (times 2) = 2ax + (yc2 - 2ay) * (bx - ax) / (by - ay)
                    num = 2 * ax * (by - ay) + (yc2 - 2 * ay) * (bx - ax)
                    den = by - ay
                    if den < 0:
                        num, den = -num, -den
                    if num < xc2 * den:  # strictly left of the centre
                        crossings += 1
                if crossings % 2 == 1:
                    self.put(px, py, colour)

    # ---- clip ----
    def ensure_clip(self):
        if self.clip is None:
            self.clip = {(x, y) for y in range(self.h) for x in range(self.w)}

    def dev_rect(self, l, t, r, b):
        return (min(l, r) + self.origin[0], min(t, b) + self.origin[1],
                max(l, r) + self.origin[0], max(t, b) + self.origin[1])


def blit(dst, x, y, w, h, src, sx, sy, sw, sh, rop, mask=None, mx=0, my=0):
    if w == 0 or h == 0 or sw == 0 or sh == 0:
        return
    sgn = lambda v: -1 if v < 0 else 1
    values = {}
    for j in range(abs(h)):
        off_y = (j * abs(sh) // abs(h)) * sgn(sh)
        v = sy + off_y + src.origin[1]
        for i in range(abs(w)):
            off_x = (i * abs(sw) // abs(w)) * sgn(sw)
            u = sx + off_x + src.origin[0]
            if not (0 <= u < src.w and 0 <= v < src.h):
                continue
            if mask is not None:
                mu, mv = mx + off_x + mask.origin[0], my + off_y + mask.origin[1]
                if not (0 <= mu < mask.w and 0 <= mv < mask.h):
                    continue
                if mask.colour(mu, mv) != BLACK:
                    continue  # mask 1: the destination stays
            if dst.mono:
                values[(i, j)] = src.px[v][u] if src.mono else int(src.px[v][u] == src.bk)
            else:
                values[(i, j)] = (dst.bk if src.px[v][u] else dst.text) if src.mono else src.px[v][u]
    op = SRCCOPY if mask is not None else rop
    for (i, j), s in values.items():
        dx = x + i * sgn(w) + dst.origin[0]
        dy = y + j * sgn(h) + dst.origin[1]
        if not dst.visible(dx, dy):
            continue
        d = dst.px[dy][dx]
        r = {SRCCOPY: s, SRCAND: s & d, SRCPAINT: s | d, SRCINVERT: s ^ d}[op]
        dst.px[dy][dx] = r & (1 if dst.mono else 0xFFFFFF)


def run(steps):
    """Executes the steps; returns the bitmaps by name."""
    maps, cur = {}, None
    for step in steps:
        op, a = step[0], step[1:]
        if op == "bitmap":
            maps[a[0]] = Bitmap(a[1], a[2], a[3], a[4])
            cur = maps[a[0]]
        elif op == "use":
            cur = maps[a[0]]
        elif op == "pen":
            cur.pen = (a[0], a[1])
        elif op == "brush":
            cur.brush = (a[0], a[1])
        elif op == "bk":
            cur.bk = a[0]
        elif op == "textcolour":
            cur.text = a[0]
        elif op == "moveto":
            cur.pos, cur.dots = (a[0], a[1]), 0
        elif op == "lineto":
            cur.dots = cur.segment(cur.pos[0], cur.pos[1], a[0], a[1], cur.dots)
            cur.pos = (a[0], a[1])
        elif op == "polyline":
            cur.path(list(zip(a[0::2], a[1::2])), False)
        elif op == "polygon":
            pts = list(zip(a[0::2], a[1::2]))
            if cur.brush[1] == "solid":
                cur.fill_polygon(pts, cur.brush[0])
            cur.path(pts, True)
        elif op == "rect":
            l, t, r, b = a
            l, r = min(l, r), max(l, r)
            t, b = min(t, b), max(t, b)
            if cur.brush[1] == "solid":
                for yy in range(t, b - 1):
                    for xx in range(l, r - 1):
                        cur.put(xx + cur.origin[0], yy + cur.origin[1], cur.brush[0])
            if r > l and b > t:
                cur.path([(l, t), (r - 1, t), (r - 1, b - 1), (l, b - 1)], True)
        elif op == "fillrect":
            if cur.brush[1] == "solid":
                l, t, r, b = a
                for yy in range(t, b):
                    for xx in range(l, r):
                        cur.put(xx + cur.origin[0], yy + cur.origin[1], cur.brush[0])
        elif op == "pixel":
            cur.put(a[0] + cur.origin[0], a[1] + cur.origin[1], a[2])
        elif op == "exclude":
            cur.ensure_clip()
            l, t, r, b = cur.dev_rect(*a)
            cur.clip -= {(x, y) for y in range(t, b) for x in range(l, r)}
        elif op == "intersect":
            cur.ensure_clip()
            l, t, r, b = cur.dev_rect(*a)
            cur.clip = {(x, y) for (x, y) in cur.clip if l <= x < r and t <= y < b}
        elif op == "selectclip":
            if not a:
                cur.clip = None
            else:
                l, t, r, b = a
                cur.clip = {(x, y) for y in range(cur.h) for x in range(cur.w)
                            if l <= x < r and t <= y < b}
        elif op == "origin":
            cur.origin = (a[0], a[1])
        elif op == "save":
            cur.saved.append((cur.pen, cur.brush, cur.bk, cur.text, cur.pos, cur.origin,
                              None if cur.clip is None else set(cur.clip)))
        elif op == "restore":
            level = a[0]
            idx = len(cur.saved) + level if level < 0 else level - 1
            (cur.pen, cur.brush, cur.bk, cur.text, cur.pos, cur.origin, cur.clip) = cur.saved[idx]
            del cur.saved[idx:]
        elif op == "blit":
            d, x, y, w, h, s, sx, sy, rop = a
            blit(maps[d], x, y, w, h, maps[s], sx, sy, w, h, ROPS[rop])
        elif op == "stretch":
            d, x, y, w, h, s, sx, sy, sw, sh, rop = a
            blit(maps[d], x, y, w, h, maps[s], sx, sy, sw, sh, ROPS[rop])
        elif op == "masked":
            d, x, y, w, h, s, sx, sy, sw, sh, m, mx, my = a
            blit(maps[d], x, y, w, h, maps[s], sx, sy, sw, sh, SRCCOPY, maps[m], mx, my)
        else:
            raise ValueError(op)
    return maps


RED, GREEN, BLUE, YELLOW, GREY = 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0x808080


def pattern(name, w, h, bits=24):
    """A bitmap with a deterministic pattern of colours (or bits)."""
    steps = [("bitmap", name, w, h, bits, WHITE)]
    for y in range(h):
        for x in range(w):
            if bits == 1:
                c = WHITE if (x * 3 + y * 5) % 7 < 3 else BLACK
            else:
                c = ((x * 37 + y * 11) % 256) | (((x * 5 + y * 53) % 256) << 8) | (
                    ((x * y * 7 + 90) % 256) << 16)
            steps.append(("pixel", x, y, c))
    return steps


def cases():
    c = {}
    # Lines in 16 directions from the centre; the end points are never set.
    ends = [(27, 15), (27, 20), (27, 27), (20, 27), (15, 27), (10, 27), (3, 27), (3, 20),
            (3, 15), (3, 10), (3, 3), (10, 3), (15, 3), (20, 3), (27, 3), (27, 10)]
    s = [("bitmap", "main", 31, 31, 24, WHITE)]
    for k, (x, y) in enumerate(ends):
        s += [("pen", (k * 0x101010 + 0x0F) & 0xFFFFFF, "solid"), ("moveto", 15, 15),
              ("lineto", x, y)]
    s += [("pen", RED, "solid"), ("moveto", 1, 29), ("lineto", 29, 1), ("lineto", 29, 29),
          ("moveto", 0, 0), ("lineto", 7, 2)]
    c["lines16"] = s
    # Dotted pens: a polyline with brush-coloured gaps, LineTo runs that keep
    # counting, a clear brush that leaves the gaps, and a clear pen.
    c["dotted"] = [
        ("bitmap", "main", 24, 20, 24, WHITE),
        ("brush", YELLOW, "solid"), ("pen", BLUE, "dot"),
        ("polyline", 1, 1, 20, 1, 20, 8, 3, 12),
        ("brush", GREEN, "clear"), ("pen", RED, "dot"),
        ("moveto", 1, 15), ("lineto", 6, 15), ("lineto", 6, 18), ("lineto", 22, 14),
        ("moveto", 2, 3), ("lineto", 2, 10),
        ("pen", BLACK, "clear"), ("moveto", 0, 19), ("lineto", 23, 19),
    ]
    # Rectangle with each pen and brush, corners reversed, one pixel wide.
    s = [("bitmap", "main", 40, 30, 24, GREY)]
    x = 1
    for pen in ("solid", "dot", "clear"):
        y = 1
        for brush in ("solid", "clear"):
            s += [("pen", BLUE, pen), ("brush", YELLOW, brush), ("rect", x, y, x + 11, y + 9)]
            y += 10
        x += 13
    s += [("pen", RED, "solid"), ("brush", GREEN, "solid"), ("rect", 12, 29, 1, 21),
          ("rect", 14, 22, 15, 28), ("rect", 17, 22, 17, 28), ("brush", BLUE, "solid"),
          ("fillrect", 30, 22, 38, 29)]
    c["rectangles"] = s
    # Polygons: concave, self-crossing (star and bow tie), clear and dotted pens.
    c["polygons"] = [
        ("bitmap", "main", 40, 40, 24, WHITE),
        ("pen", BLACK, "solid"), ("brush", RED, "solid"),
        ("polygon", 2, 2, 17, 2, 17, 17, 10, 8, 2, 17),
        ("pen", BLUE, "clear"), ("brush", GREEN, "solid"),
        ("polygon", 28, 1, 33, 17, 20, 7, 37, 7, 23, 17),
        ("pen", BLUE, "dot"), ("brush", YELLOW, "solid"),
        ("polygon", 2, 22, 17, 37, 17, 22, 2, 37),
        ("pen", RED, "solid"), ("brush", BLUE, "clear"),
        ("polygon", 22, 22, 38, 25, 30, 38),
        ("brush", GREY, "solid"), ("pen", BLACK, "clear"),
        ("polygon", 24, 30, 27, 39, 21, 36),
    ]
    # Clips: saved and restored, excluded, intersected, selected, with an origin.
    c["clips"] = [
        ("bitmap", "main", 24, 24, 24, WHITE),
        ("save",),
        ("intersect", 2, 2, 20, 20), ("exclude", 6, 6, 12, 12),
        ("brush", RED, "solid"), ("fillrect", 0, 0, 24, 24),
        ("save",),
        ("origin", 3, 1), ("intersect", 10, 0, 30, 30),
        ("pen", BLUE, "solid"), ("moveto", 0, 3), ("lineto", 23, 3),
        ("brush", GREEN, "solid"), ("rect", 4, 8, 16, 14),
        ("restore", -1),
        ("pen", BLACK, "solid"), ("moveto", 0, 21), ("lineto", 24, 15),
        ("restore", 1),
        ("brush", YELLOW, "solid"), ("fillrect", 18, 18, 24, 24),
        ("selectclip", 0, 20, 6, 24), ("brush", BLUE, "solid"), ("fillrect", 0, 0, 24, 24),
        ("selectclip",), ("pixel", 23, 0, BLACK),
    ]
    # Each raster operation, from a pattern onto a pattern.
    s = pattern("src", 8, 8) + pattern("main", 36, 10)
    for k, rop in enumerate(("SRCCOPY", "SRCAND", "SRCPAINT", "SRCINVERT")):
        s += [("blit", "main", 1 + 9 * k, 1, 8, 8, "src", 0, 0, rop)]
    c["rops"] = s
    # Stretches: larger, smaller, mirrored either way, partly outside the
    # source, and overlapping copies within one bitmap.
    s = pattern("src", 7, 5) + [("bitmap", "main", 40, 34, 24, GREY)]
    s += [("stretch", "main", 0, 0, 13, 9, "src", 0, 0, 7, 5, "SRCCOPY"),
          ("stretch", "main", 14, 0, 4, 3, "src", 0, 0, 7, 5, "SRCCOPY"),
          ("stretch", "main", 32, 0, -10, 7, "src", 0, 0, 7, 5, "SRCCOPY"),
          ("stretch", "main", 20, 17, 9, -8, "src", 6, 0, -7, 5, "SRCCOPY"),
          ("stretch", "main", 0, 10, 8, 6, "src", 4, 2, 8, 6, "SRCCOPY"),
          ("stretch", "main", 30, 10, 9, 9, "src", 0, 4, 5, -5, "SRCINVERT"),
          ("blit", "main", 3, 2, 12, 8, "main", 0, 0, "SRCCOPY"),
          ("stretch", "main", 0, 20, 20, 14, "main", 0, 0, 10, 7, "SRCCOPY"),
          ("stretch", "main", 39, 33, -12, -6, "main", 30, 10, 6, 3, "SRCPAINT")]
    c["stretches"] = s
    # Colour to 1 bit (background colour gives 1), 1 bit to colour (text and
    # background colours of the destination), 1 bit to 1 bit with operations.
    s = pattern("src", 8, 6) + pattern("bits", 8, 6, 1)
    s += [("use", "src"), ("pixel", 1, 1, 0x123456), ("pixel", 5, 3, 0x123456),
          ("pixel", 6, 0, 0x123456), ("bk", 0x123456),
          ("bitmap", "mono", 12, 8, 1, BLACK),
          ("blit", "mono", 1, 1, 8, 6, "src", 0, 0, "SRCCOPY"),
          ("blit", "mono", 3, 2, 8, 6, "bits", 0, 0, "SRCINVERT"),
          ("bitmap", "main", 20, 14, 24, GREY),
          ("bk", YELLOW), ("textcolour", BLUE),
          ("blit", "main", 0, 0, 8, 6, "bits", 0, 0, "SRCCOPY"),
          ("stretch", "main", 9, 0, 11, 7, "mono", 0, 0, 12, 8, "SRCCOPY"),
          ("blit", "main", 2, 7, 8, 6, "bits", 0, 0, "SRCAND"),
          ("blit", "main", 11, 7, 8, 6, "bits", 0, 0, "SRCPAINT")]
    c["mono"] = s
    # The masked stretch: the destination stays where the mask is 1.
    s = pattern("src", 6, 6) + pattern("mask", 6, 6, 1) + [
        ("bitmap", "main", 20, 16, 24, GREEN),
        ("masked", "main", 1, 1, 6, 6, "src", 0, 0, 6, 6, "mask", 0, 0),
        ("masked", "main", 8, 1, 11, 9, "src", 0, 0, 6, 6, "mask", 0, 0),
        ("masked", "main", 19, 15, -7, -5, "src", 1, 1, 4, 4, "mask", 1, 1),
        ("masked", "main", 1, 9, 6, 6, "src", 2, 0, 6, 6, "mask", 0, 0),
    ]
    c["masked"] = s
    return c


def fmt(v):
    if isinstance(v, str):
        return v
    return str(v)


def main():
    out = sys.stdout
    out.write("# Made by canvas_golden.py; do not edit.\n")
    for name, steps in cases().items():
        out.write(f"case {name}\n")
        for step in steps:
            args = []
            for v in step[1:]:
                args.append(fmt(v))
            if step[0] in ("bitmap",):
                args[-1] = f"{step[-1]:06X}"
            if step[0] in ("pen", "brush"):
                args[0] = f"{step[1]:06X}"
            if step[0] in ("bk", "textcolour"):
                args[0] = f"{step[1]:06X}"
            if step[0] == "pixel":
                args[2] = f"{step[3]:06X}"
            out.write(" ".join([step[0]] + args) + "\n")
        maps = run(steps)
        for key in ("main", "mono"):
            if key not in maps:
                continue
            b = maps[key]
            out.write(f"expect {key}\n")
            for y in range(b.h):
                out.write(" ".join(f"{b.colour(x, y):06X}" for x in range(b.w)) + "\n")
        out.write("end\n")


if __name__ == "__main__":
    main()
