#!/usr/bin/env python3
"""Reference pictures of the component library's drawing routines (bitmaps,
gradients and trapezoids; borders; glyphs, check boxes, radio buttons and
LED bars), computed here from their rules on top of the canvas rules of
tests/platform/canvas_golden.py. Plain Python 3, no packages. The output is
committed; the drawing test replays each call and compares every pixel.

    python3 tests/trayicon/drawing_golden.py > tests/trayicon/fixtures/drawing_golden.txt

File format, one item per line:
    case NAME WIDTH HEIGHT BACKGROUND        (a 24-bit picture filled with BACKGROUND)
    full 0|1                                 (FullColorSupported for what follows)
    call ROUTINE ARGS...                     (integers; colours as hex with 0x)
    result L T R B                           (the rectangle a border routine returned)
    expect                                   (then HEIGHT lines of WIDTH hex colours)
    end
Colours are 0xBBGGRR; system colours 0x800000NN resolve through SYSCOLORS,
the test's own table.
"""

import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform"))
import canvas_golden as cg  # noqa: E402

BLACK, WHITE = 0x000000, 0xFFFFFF
NONE = 0x1FFFFFFF
SRCCOPY, SRCAND, SRCPAINT = cg.SRCCOPY, cg.SRCAND, cg.SRCPAINT

# The test's system colours: distinct, so that a wrong index shows.
SYSCOLORS = [((i * 37 + 11) % 256) | (((i * 91 + 60) % 256) << 8) | (((i * 53 + 130) % 256) << 16)
             for i in range(31)]


def sysc(i):
    return 0x80000000 + i


COLOR_BTNFACE, COLOR_BTNSHADOW, COLOR_WINDOW = sysc(15), sysc(16), sysc(5)
COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW, COLOR_3DLIGHT, COLOR_BTNTEXT = sysc(20), sysc(21), sysc(22), sysc(18)


def rgb(c):
    if c & 0x80000000:
        return SYSCOLORS[c & 0xFF] if (c & 0xFF) < 31 else 0
    return c & 0xFFFFFF


# ---- colour arithmetic (as tests/trayicon/colors_golden.py) ----

def chans(c):
    return c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF


def pack(r, g, b):
    return r | (g << 8) | (b << 16)


def to_hsl(c):
    r, g, b = (v / 255 for v in chans(rgb(c)))
    mx, mn = max(r, g, b), min(r, g, b)
    l = (mx + mn) / 2
    h = s = 0.0
    if mx != mn:
        d = mx - mn
        s = d / (mx + mn) if l < 0.5 else d / (2 - mx - mn)
        if r == mx:
            h = (g - b) / d
        elif g == mx:
            h = 2 + (b - r) / d
        else:
            h = 4 + (r - g) / d
        h /= 6
        if h < 0:
            h += 1
    return round(h * 240), round(s * 240), round(l * 240)


def from_hsl(hue, sat, lum):
    h, s, l = hue / 239, sat / 240, lum / 240
    m2 = l * (1 + s) if l < 0.5 else l + s - l * s
    if m2 <= 0:
        return 0
    m1 = 2 * l - m2
    v = (m2 - m1) / m2
    h6 = h * 6
    sextant = int(h6)
    f = h6 - sextant
    x = m2 * v * f
    up, down = m1 + x, m2 - x
    table = {0: (m2, up, m1), 1: (down, m2, m1), 2: (m1, m2, up), 3: (m1, down, m2),
             4: (up, m1, m2), 5: (m2, m1, down)}
    r, g, b = table.get(sextant, table[0])
    return pack(*(round(min(c, 1) * 255) for c in (r, g, b)))


def darker(c, n):
    h, s, l = to_hsl(c)
    return from_hsl(h, s, max(l - n, 0))


def lighter(c, n):
    h, s, l = to_hsl(c)
    return from_hsl(h, s, min(l + n, 255))


def blend(a, b, n):
    x = struct.unpack("f", struct.pack("f", n / 255))[0]
    return pack(*(round(p * x + q * (1 - x)) for p, q in zip(chans(rgb(a)), chans(rgb(b)))))


def too_close(a, b):
    ha, _, la = to_hsl(a)
    hb, _, lb = to_hsl(b)
    return abs(ha - hb) < 20 and abs(la - lb) < 60


# ---- a canvas over canvas_golden's bitmap ----

class Canvas:
    def __init__(self, w, h, colour=BLACK, bits=24):
        self.b = cg.Bitmap(w, h, bits, rgb(colour) if bits == 24 else colour)
        self.pen = BLACK
        self.pen_clear = False
        self.brush = WHITE
        self.brush_clear = False
        self.pos = (0, 0)

    @property
    def w(self):
        return self.b.w

    @property
    def h(self):
        return self.b.h

    def put(self, x, y, c):
        self.b.put(x + self.b.origin[0], y + self.b.origin[1], rgb(c))

    def get(self, x, y):
        x, y = x + self.b.origin[0], y + self.b.origin[1]
        if 0 <= x < self.b.w and 0 <= y < self.b.h:
            return self.b.colour(x, y)
        return -1

    def fill(self, l, t, r, b, c=None):
        if c is None:
            if self.brush_clear:
                return
            c = self.brush
        for y in range(t, b):
            for x in range(l, r):
                self.put(x, y, c)

    def moveto(self, x, y):
        self.pos = (x, y)
        self.b.dots = 0

    def lineto(self, x, y):
        if not self.pen_clear:
            self.b.pen = (rgb(self.pen), "solid")
            self.b.segment(self.pos[0], self.pos[1], x, y, 0)
        self.pos = (x, y)

    def rectangle(self, l, t, r, b):
        """Fill (brush) and outline (pen)."""
        l, r = min(l, r), max(l, r)
        t, b = min(t, b), max(t, b)
        if not self.brush_clear:
            self.fill(l, t, r - 1, b - 1)
        if r > l and b > t and not self.pen_clear:
            self.b.pen = (rgb(self.pen), "solid")
            self.b.path([(l, t), (r - 1, t), (r - 1, b - 1), (l, b - 1)], True)

    def polygon(self, pts):
        if not self.brush_clear:
            self.b.fill_polygon(pts, rgb(self.brush))
        if not self.pen_clear:
            self.b.pen = (rgb(self.pen), "solid")
            self.b.path(pts, True)

    def exclude(self, l, t, r, b):
        self.b.ensure_clip()
        l, t, r, b = self.b.dev_rect(l, t, r, b)
        self.b.clip -= {(x, y) for y in range(t, b) for x in range(l, r)}

    def intersect(self, l, t, r, b):
        self.b.ensure_clip()
        l, t, r, b = self.b.dev_rect(l, t, r, b)
        self.b.clip = {(x, y) for (x, y) in self.b.clip if l <= x < r and t <= y < b}


def blit(dst, x, y, w, h, src, sx, sy, sw, sh, rop=SRCCOPY, mask=None, mx=0, my=0):
    cg.blit(dst.b, x, y, w, h, src.b, sx, sy, sw, sh, rop, None if mask is None else mask.b, mx, my)


def pattern(w, h):
    """The test's source pictures; the drawing test makes the same."""
    c = Canvas(w, h)
    for y in range(h):
        for x in range(w):
            c.put(x, y, ((x * 40 + y * 7) % 256) | (((y * 50 + x * 3) % 256) << 8) |
                  (((x * y * 13 + 90) % 256) << 16))
    return c


# ==== bitmaps, gradients, trapezoids ====

def stretched_with_mask(bmp, dest, source, tc):
    l, t, r, b = dest
    w, h = r - l, b - t
    if w <= 0 or h <= 0 or bmp.w == 0 or bmp.h == 0:
        return None
    pic = Canvas(w, h)
    blit(pic, 0, 0, w, h, bmp, source[0], source[1], source[2] - source[0], source[3] - source[1])
    mask = Canvas(w, h, BLACK, 1)
    pic.b.bk = rgb(tc)
    blit(mask, 0, 0, w, h, pic, 0, 0, w, h)
    return pic, mask


def draw_full_transparent(cv, bmp, dest, source, tc):
    pm = stretched_with_mask(bmp, dest, source, tc)
    if pm is None:
        return
    pic, mask = pm
    w, h = dest[2] - dest[0], dest[3] - dest[1]
    blit(cv, dest[0], dest[1], w, h, pic, 0, 0, w, h, SRCCOPY, mask, 0, 0)


def draw_transparent(cv, bmp, dest, source, tc):
    pm = stretched_with_mask(bmp, dest, source, tc)
    if pm is None:
        return
    pic, mask = pm
    w, h = dest[2] - dest[0], dest[3] - dest[1]
    if rgb(tc) != BLACK:
        pic.b.bk, pic.b.text = BLACK, WHITE
        blit(pic, 0, 0, w, h, mask, 0, 0, w, h, SRCAND)
    saved = cv.b.bk, cv.b.text
    cv.b.bk, cv.b.text = WHITE, BLACK
    blit(cv, dest[0], dest[1], w, h, mask, 0, 0, w, h, SRCAND)
    blit(cv, dest[0], dest[1], w, h, pic, 0, 0, w, h, SRCPAINT)
    cv.b.bk, cv.b.text = saved


def copy_rect(cv, dest, src, sr):
    blit(cv, dest[0], dest[1], dest[2] - dest[0], dest[3] - dest[1], src, sr[0], sr[1],
         sr[2] - sr[0], sr[3] - sr[1])


def tile(cv, bmp, rect, tc=None):
    if bmp.w <= 0 or bmp.h <= 0:
        return
    l, t, r, b = rect
    for y in range(t, b, bmp.h):
        for x in range(l, r, bmp.w):
            cw, ch = min(bmp.w, r - x), min(bmp.h, b - y)
            if tc is None:
                copy_rect(cv, (x, y, x + cw, y + ch), bmp, (0, 0, cw, ch))
            else:
                draw_transparent(cv, bmp, (x, y, x + cw, y + ch), (0, 0, cw, ch), tc)


def tile_realized(cv, bmp, rect):
    l, t, r, b = rect
    sy = t % bmp.h
    y = t
    while y < b:
        ch = min(bmp.h - sy, b - y)
        sx = l % bmp.w
        x = l
        while x < r:
            cw = min(bmp.w - sx, r - x)
            copy_rect(cv, (x, y, x + cw, y + ch), bmp, (sx, sy, sx + cw, sy + ch))
            x += cw
            sx = 0
        y += ch
        sy = 0


def center_bitmap(cv, bmp, rect):
    l, t, r, b = rect
    rw, rh = r - l, b - t
    cw, ch, bw, bh = rw // 2, rh // 2, bmp.w // 2, bmp.h // 2
    sl, sr = (0, bmp.w) if bw < cw else (bw - cw, bw - cw + rw)
    st, sb = (0, bmp.h) if bh < ch else (bh - ch, bh - ch + rh)
    dest = (max(l, l + cw - bw), max(t, t + ch - bh), min(r, l + cw + bw), min(b, t + ch + bh))
    copy_rect(cv, dest, bmp, (sl, st, sr, sb))


def flip(bmp):
    out = Canvas(bmp.w, bmp.h)
    for y in range(bmp.h):
        for x in range(bmp.w):
            out.put(x, bmp.h - 1 - y, bmp.get(x, y))
    return out


def tdiv(a, b):
    """Integer division truncating toward zero, as the original's div."""
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


class Stepper:
    def __init__(self, start, target, steps):
        s, t = chans(start), chans(target)
        self.v = [c << 16 for c in s]
        self.d = [tdiv((b << 16) - (a << 16), steps + 1) for a, b in zip(s, t)]

    def colour(self):
        return pack(*(v >> 16 for v in self.v))

    def next(self):
        self.v = [v + d for v, d in zip(self.v, self.d)]


class Bands:
    def __init__(self, count, numerator):
        base = count if count <= 8 else numerator // count + 1
        self.m = max(base - 1, 0)
        self.band, self.length = 0, 0

    def take(self, c):
        if self.length == 0 or c == self.band or self.length < self.m + 1:
            if self.length == 0:
                self.band = c
            self.length += 1
        else:
            self.band, self.length = c, 1
        return self.band


def grad_run(dc, along_x, frm, to, start, target, count):
    if frm < to:
        return
    st = Stepper(start, target, frm - to)
    bands = Bands(count, 255)
    for i in range(frm, to - 1, -1):
        c = bands.take(st.colour())
        if along_x:
            dc.fill(i - 1, 0, i, 8, c)
        else:
            dc.fill(0, i - 1, 8, i, c)
        st.next()


def fill_grad_axis(dc, along_x, coord, size, first, second, count):
    far = size if coord < 0 else coord + 1
    grad_run(dc, along_x, far, 1, second, first, count)
    if coord >= 0:
        grad_run(dc, along_x, size, coord + 2, first, second, count)


def fill_grad_rect(dc, width, height, xi, yi, first, second, count):
    if first == second or width < 5 or height <= 4:
        dc.fill(0, 0, width + 1, height + 1, first)
        return
    hw, hh = (width - 1) // 2, (height - 1) // 2
    xi, yi = min(max(xi, 0), hw), min(max(yi, 0), hh)
    dc.fill(0, 0, hw + 1, hh + 1, first)
    ex, ey = hw - xi, hh - yi
    mx = max(ex, ey)
    st = Stepper(second, first, mx + 1)
    bands = Bands(count, 256)
    pl, pt = hw + 1, hh + 1
    for k in range(mx + 1):
        left = hw if mx == 0 else hw - k * ex // mx
        top = hh if mx == 0 else hh - k * ey // mx
        c = bands.take(st.colour())
        dc.fill(left, top, hw + 1, pt, c)
        dc.fill(left, pt, pl, hh + 1, c)
        pl, pt = left, top
        st.next()


def fill_grad_diag(dc, width, height, first, second, count):
    mirrored = width < 0
    w, h = abs(width), height
    if w == 0 or h <= 0:
        return
    if mirrored:
        first, second = second, first
    s = int(math.sqrt(w * w + h * h)) + 1
    st = Stepper(first, second, s)
    bands = Bands(count, 255)

    def P(o):
        return (o, 0) if o <= w else (w, o - w)

    def Q(o):
        return (0, o) if o <= h else (o - h, h)

    for k in range(s):
        o0, o1 = k * (w + h) // s, (k + 1) * (w + h) // s
        pts = [P(o0)]
        if o0 < w < o1:
            pts.append((w, 0))
        pts += [P(o1), Q(o1)]
        if o0 < h < o1:
            pts.append((0, h))
        pts.append(Q(o0))
        if mirrored:
            pts = [(w - x, y) for x, y in pts]
        dc.b.fill_polygon(pts, bands.take(st.colour()))
        st.next()


def bit_fill_blit(dc, x, y, fw, fh, cw, ch):
    if cw <= 0 or ch <= 0:
        return
    while cw < fw or ch < fh:
        if cw < fw:
            n = min(cw, fw - cw)
            blit(dc, x + cw, y, n, ch, dc, x, y, n, ch)
            cw += n
        if ch < fh:
            n = min(ch, fh - ch)
            blit(dc, x, y + ch, cw, n, dc, x, y, cw, n)
            ch += n


def box_mirror(dc, x, y, h, w):
    if w <= 0 or h <= 0:
        return
    qw = (w - 1) // 2 + 1
    blit(dc, x, y + h - 1, qw, -(h // 2), dc, x, y, qw, h // 2)
    blit(dc, x + w - 1, y, -(w // 2), h, dc, x, y, w // 2, h)


def paint_gradient(cv, rect, direction, start, stop, count=255):
    l, t = min(rect[0], rect[2]), min(rect[1], rect[3])
    w, h = abs(rect[2] - rect[0]), abs(rect[3] - rect[1])
    if w == 0 or h == 0:
        return
    s, e = rgb(start), rgb(stop)
    dc = Canvas(w, h)
    if direction in (0, 1):
        if s == e:
            dc.fill(0, 0, w, h, s)
        else:
            fill_grad_diag(dc, w if direction == 0 else -w, h, s, e, count)
    elif direction in (2, 3):
        fill_grad_axis(dc, False, -1 if direction == 2 else h // 2, h, s, e, count)
        bit_fill_blit(dc, 0, 0, w, h, 8, h)
    elif direction in (5, 6):
        fill_grad_axis(dc, True, -1 if direction == 5 else w // 2, w, s, e, count)
        bit_fill_blit(dc, 0, 0, w, h, w, 8)
    elif direction == 4:
        dc.fill(0, 0, w, h, s)
        fill_grad_rect(dc, w, h, w // 4, 0, s, e, count)
        box_mirror(dc, 0, 0, h, w)
    elif direction == 7:
        fill_grad_rect(dc, w, h, 0, h // 4, s, e, count)
        box_mirror(dc, 0, 0, h, w)
    elif direction == 8:
        dc.fill(0, 0, w, h, s)
        fill_grad_rect(dc, w, h, 0, 0, s, e, count)
        box_mirror(dc, 0, 0, h, w)
    elif direction == 9:
        fill_grad_rect(dc, w, h, w // 4, h // 4, s, e, count)
        box_mirror(dc, 0, 0, h, w)
    else:
        return
    blit(cv, l, t, w, h, dc, 0, 0, w, h)


def trapezoid_border(cv, trap, style, width):
    (tlx, tly), (trx, try_), (brx, bry), (blx, bly) = trap
    lr = COLOR_BTNHIGHLIGHT if style == 1 else COLOR_BTNSHADOW
    ul = COLOR_BTNSHADOW if style == 1 else COLOR_BTNHIGHLIGHT
    for k in range(width):
        cv.pen = lr
        cv.moveto(trx - k - 1, try_ + k)
        cv.lineto(brx - k - 1, bry - k - 1)
        cv.lineto(blx + k, bly - k - 1)
        cv.pen = ul
        cv.lineto(tlx + k, tly + k)
        cv.lineto(trx - k - 1, try_ + k)


def set_trapezoid(rect, size, shape, direction, td):
    l, t, r, b = rect

    def off(full, g):
        return (full - g) // 2 if shape == 1 else full - g if shape == 2 else 0
    if direction in (0, 1):
        g = min(r - l, size)
        x0 = l + off(r - l, g)
        if (td == 0 and direction == 0) or (td == 1 and direction == 1):
            return [(x0, t), (x0 + g, t), (r, b), (l, b)]
        return [(l, t), (r, t), (x0 + g, b), (x0, b)]
    g = min(b - t, size)
    y0 = t + off(b - t, g)
    if (td == 0 and direction == 3) or (td == 1 and direction == 2):
        return [(l, t), (r, y0), (r, y0 + g), (l, b)]
    return [(l, y0), (r, t), (r, b), (l, y0 + g)]


# ==== borders ====

L, T, R, B = 1, 2, 4, 8
ALL = 15
UL_FRAME = [COLOR_WINDOW, COLOR_3DDKSHADOW, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW,
            NONE, COLOR_3DDKSHADOW, NONE, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW]
LR_FRAME = [COLOR_WINDOW, COLOR_3DDKSHADOW, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT,
            NONE, COLOR_BTNFACE, NONE, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW, COLOR_BTNSHADOW]
CTL_RAISED = (COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW)
CTL_LOWERED = (COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW, COLOR_3DLIGHT)
BUTTON_UP = (COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW, COLOR_3DLIGHT, COLOR_BTNSHADOW)
BUTTON_DOWN = (COLOR_BTNTEXT, COLOR_BTNTEXT, COLOR_BTNSHADOW, COLOR_BTNSHADOW)


def inset(r, s, n):
    return (r[0] + (n if s & L else 0), r[1] + (n if s & T else 0),
            r[2] - (n if s & R else 0), r[3] - (n if s & B else 0))


def line(cv, x0, y0, x1, y1):
    cv.moveto(x0, y0)
    cv.lineto(x1, y1)


def sides(cv, r, ul, lr, s):
    l, t, rr, b = r
    if ul != NONE:
        cv.pen = ul
        if s & L:
            line(cv, l, t, l, b)
        if s & T:
            line(cv, l, t, rr, t)
    if lr != NONE:
        cv.pen = lr
        if s & R:
            line(cv, rr - 1, t, rr - 1, b)
        if s & B:
            line(cv, l, b - 1, rr, b - 1)
    return inset(r, s, 1)


def bevel(cv, r, ul, lr, width, s):
    for _ in range(width):
        r = sides(cv, r, ul, lr, s)
    return r


def two_rings(cv, r, cols, s):
    return bevel(cv, bevel(cv, r, cols[0], cols[1], 1, s), cols[2], cols[3], 1, s)


def color_button(cv, r, c, lowered, s):
    d100, d50 = darker(c, 100), darker(c, 50)
    cols = (d100 if lowered else lighter(c, 100), d100, d50 if lowered else lighter(c, 40), d50)
    return two_rings(cv, r, cols, s)


def etched(cv, r, ul, lr, s):
    l, t, rr, b = r
    if s & R:
        cv.put(rr - 1, t, lr)
    if s & T and not s & R:
        cv.put(rr - 1, t, ul)
    if s & B:
        cv.put(l, b - 1, lr)
    if s & L and not s & B:
        cv.put(l, b - 1, ul)
    if s & T and not s & L:
        cv.put(l, t + 1, lr)
    if s & L and not s & T:
        cv.put(l + 1, t, lr)
    if s & B and not s & R:
        cv.put(rr - 1, b - 2, ul)
    if s & R and not s & B:
        cv.put(rr - 2, b - 1, ul)
    sides(cv, (l + 1, t + 1, rr, b), lr, lr, s)
    sides(cv, (l, t, rr - 1, b - 1), ul, ul, s)
    return inset(r, s, 2)


def rounded_flat(cv, r, c, s):
    l, t, rr, b = r
    ys, ye = (t + 2 if s & T else t), (b - 2 if s & B else b)
    xs, xe = (l + 2 if s & L else l), (rr - 2 if s & R else rr)
    cv.pen = c
    if s & L:
        line(cv, l, ys, l, ye)
    if s & T:
        line(cv, xs, t, xe, t)
    if s & R:
        line(cv, rr - 1, ys, rr - 1, ye)
    if s & B:
        line(cv, xs, b - 1, xe, b - 1)
    for cond, x, y in ((s & L and s & T, l + 1, t + 1), (s & T and s & R, rr - 2, t + 1),
                       (s & R and s & B, rr - 2, b - 2), (s & L and s & B, l + 1, b - 2)):
        if cond:
            cv.put(x, y, c)
    return (xs, ys, xe, ye)


def border_sides(cv, r, style, s):
    if style == 11:
        return rounded_flat(cv, r, UL_FRAME[1], s)
    if style > 11:
        return r
    ul, lr = UL_FRAME[style], LR_FRAME[style]
    if style in (1, 8, 9):
        return sides(cv, r, ul, lr, s)
    if style in (4, 6):
        return two_rings(cv, r, CTL_LOWERED if style == 4 else CTL_RAISED, s)
    if style in (5, 7):
        return two_rings(cv, r, BUTTON_DOWN if style == 5 else BUTTON_UP, s)
    if style == 10:
        return bevel(cv, r, ul, lr, 2, s)
    if style in (2, 3):
        return etched(cv, r, ul, lr, s)
    return r


def color_border_sides(cv, r, c, style, s):
    d50, d100, l50, l100 = darker(c, 50), darker(c, 100), lighter(c, 50), lighter(c, 100)
    if style == 1:
        return sides(cv, r, d50, d50, s)
    if style == 2:
        return etched(cv, r, d50, l100, s)
    if style in (3, 11):
        return etched(cv, r, l100, d50, s)
    if style == 4:
        return sides(cv, sides(cv, r, d50, l100, s), d100, l50, s)
    if style == 6:
        return sides(cv, sides(cv, r, l50, d100, s), l100, d50, s)
    if style in (5, 7):
        return color_button(cv, r, c, style == 5, s)
    if style == 8:
        return sides(cv, r, d50, l100, s)
    if style == 9:
        return sides(cv, r, l100, d50, s)
    if style == 10:
        return sides(cv, sides(cv, r, d50, d50, s), d50, d50, s)
    return r


def box(cv, r, c):
    sides(cv, r, c, c, ALL)
    return inset(r, ALL, 1)


def box_corners(cv, r, c, n):
    l, t, rr, b = r
    cv.pen = c
    for pts in (((l, t + n - 1), (l, t), (l + n, t)), ((rr - n, t), (rr - 1, t), (rr - 1, t + n)),
                ((rr - 1, b - n), (rr - 1, b - 1), (rr - 1 - n, b - 1)),
                ((l + n - 1, b - 1), (l, b - 1), (l, b - 1 - n))):
        cv.moveto(*pts[0])
        cv.lineto(*pts[1])
        cv.lineto(*pts[2])
    return inset(r, ALL, 1)


def dashed(cv, r, c):
    cv.b.pen = (rgb(c), "dot")
    cv.b.brush = (WHITE, "clear")
    l, t, rr, b = r
    if rr > l and b > t:
        cv.b.path([(l, t), (rr - 1, t), (rr - 1, b - 1), (l, b - 1)], True)
    return inset(r, ALL, 1)


def focus(cv, r):
    l, t, rr, b = r
    for y in range(t + 1, b, 2):
        cv.put(l, y, BLACK)
        cv.put(rr - 1, y, BLACK)
    for x in range(l + 1, rr, 2):
        cv.put(x, t, BLACK)
        cv.put(x, b - 1, BLACK)
    return inset(r, ALL, 1)


def inner_outer(cv, r, outer, inner, bw, s, bev, border, hi, sh, flatc, adj, ctl, parent, transp, soft):
    flat = flatc if adj == 0 else (darker(flatc, -adj) if adj < 0 else lighter(flatc, adj))

    def ring(rr, c):
        return bevel(cv, rr, c, c, 1, s)
    w = r
    if outer == 1:
        w = ring(w, flat)
    elif outer == 10:
        w = bevel(cv, w, flat, flat, 2, s)
    elif outer == 11:
        framed = bw > 0 or inner != 0
        if not transp:
            ring(ring(w, parent), border if framed else ctl)
        elif framed:
            ring(inset(w, s, 1), border)
        w = rounded_flat(cv, w, flat, s)
    elif outer == 8:
        w = bevel(cv, w, sh, hi, bev, s)
    elif outer == 9:
        w = bevel(cv, w, hi, sh, bev, s)
    else:
        w = border_sides(cv, w, outer, s)
    if bw > 0:
        w = bevel(cv, w, border, border, bw, s)
    if inner == 1:
        if not soft:
            return ring(w, flat)
        l, t, rr, b = w
        cv.pen = flat
        line(cv, l, t + 1, l, b - 1)
        line(cv, l + 1, t, rr - 1, t)
        line(cv, rr - 1, t + 1, rr - 1, b - 1)
        line(cv, l + 1, b - 1, rr - 1, b - 1)
        return inset(w, ALL, 1)
    if inner == 10:
        return bevel(cv, w, flat, flat, 2, s)
    if inner == 11:
        if not transp:
            ring(ring(w, border), ctl)
        else:
            ring(w, border)
        return rounded_flat(cv, w, flat, s)
    if inner == 8:
        return bevel(cv, w, sh, hi, bev, s)
    if inner == 9:
        return bevel(cv, w, hi, sh, bev, s)
    return border_sides(cv, w, inner, s)


def frame(cv, width, height, style, c, fc, s, transp):
    r = (0, 0, width, height)
    if not transp:
        bevel(cv, r, c, c, 2, ALL)
    if style == 1:
        sides(cv, r, fc, fc, s)
    elif style == 10:
        bevel(cv, r, fc, fc, 2, s)
    elif c == COLOR_WINDOW:
        border_sides(cv, r, style, s)
    else:
        color_border_sides(cv, r, c, style, s)


def drop_shadow(cv, r, d, c):
    if d <= 0:
        return
    l, t, rr, b = r
    step = 128 // d

    def bl(x, y, a):
        p = cv.get(x, y)
        if p >= 0:
            cv.put(x, y, blend(c, p, a))
    for i in range(1, d + 1):
        a = 128 - (i - 1) * step
        for y in range(b - 1, b + i - 1):
            bl(l + 2 * d - i, y, a)
        bl(l + 2 * d - i + 1, b + i - 2, a)
        for x in range(l + 2 * d - i + 1, rr + i - 1):
            bl(x, b + i - 1, a)
        bl(rr + i - 2, b + i - 2, a)
        for x in range(rr - 1, rr + i - 1):
            bl(x, t + 2 * d - i, a)
        bl(rr + i - 2, t + 2 * d - i + 1, a)
        for y in range(t + 2 * d - i + 1, b + i - 1):
            bl(rr + i - 1, y, a)


BASE = 0x3C7AB4  # the colour whose shades the colour borders draw


def border_cases():
    cases = []
    side_sets = [ALL, 0, L | T, R | B, T | R, L | B, L | T | R]
    # Each frame style over every side set, in system colours and in shades.
    for style in range(14):
        c = Case("border_style%d" % style, 70, 22, WHITE)
        for k, s in enumerate(side_sets):
            r = (1 + k * 10, 1, 9 + k * 10, 10)
            c.call("DrawBorderSides", *r, style, s)
            c.results.append(border_sides(c.cv, r, style, s))
            r = (1 + k * 10, 11, 9 + k * 10, 21)
            c.call("DrawColorBorderSides", *r, BASE, style, s)
            c.results.append(color_border_sides(c.cv, r, BASE, style, s))
        cases.append(c)
    calls = [("DrawSides", lambda cv, r, s: sides(cv, r, RED, BLUE, s), (RED, BLUE)),
             ("DrawSides", lambda cv, r, s: sides(cv, r, NONE, BLUE, s), (NONE, BLUE)),
             ("DrawBevel", lambda cv, r, s: bevel(cv, r, RED, BLUE, 3, s), (RED, BLUE, 3)),
             ("DrawCtl3DBorderSides", lambda cv, r, s: two_rings(cv, r, CTL_LOWERED, s), (1,)),
             ("DrawCtl3DBorderSides", lambda cv, r, s: two_rings(cv, r, CTL_RAISED, s), (0,)),
             ("DrawButtonBorderSides", lambda cv, r, s: two_rings(cv, r, BUTTON_DOWN, s), (1,)),
             ("DrawButtonBorderSides", lambda cv, r, s: two_rings(cv, r, BUTTON_UP, s), (0,)),
             ("DrawColorButtonBorderSides", lambda cv, r, s: color_button(cv, r, BASE, True, s),
              (BASE, 1)),
             ("DrawColorButtonBorderSides", lambda cv, r, s: color_button(cv, r, BASE, False, s),
              (BASE, 0)),
             ("DrawRoundedFlatBorder", lambda cv, r, s: rounded_flat(cv, r, RED, s), (RED,))]
    for k, (name, fn, extra) in enumerate(calls):
        c = Case("border_%s_%d" % (name, k), 70, 11, WHITE)
        for j, s in enumerate(side_sets):
            r = (1 + j * 10, 1, 9 + j * 10, 10)
            c.call(name, *r, *extra, s)
            c.results.append(fn(c.cv, r, s))
        cases.append(c)
    c = Case("border_boxes", 50, 12, WHITE)
    for name, fn, r, extra in (
            ("DrawBox", lambda r: box(c.cv, r, RED), (1, 1, 9, 11), (RED,)),
            ("DrawBoxCorners", lambda r: box_corners(c.cv, r, BLUE, 3), (11, 1, 21, 11), (BLUE, 3)),
            ("DrawDashedBorder", lambda r: dashed(c.cv, r, GREEN), (23, 1, 32, 10), (GREEN,)),
            ("DrawFocusBorder", lambda r: focus(c.cv, r), (34, 1, 42, 10), ()),
            ("DrawFocusBorder", lambda r: focus(c.cv, r), (44, 1, 45, 10), ())):
        c.call(name, *r, *extra)
        c.results.append(fn(r))
    cases.append(c)
    # Complete frames: outer and inner styles with border and bevel widths.
    combos = [(1, 0, 0, 0, 0), (10, 1, 1, 0, 1), (11, 0, 0, 0, 0), (11, 1, 0, 1, 0),
              (11, 11, 1, 0, 0), (11, 11, 0, 1, 0), (8, 9, 2, 0, 0), (9, 8, 0, 0, 0),
              (4, 1, 1, 0, 1), (2, 10, 0, 1, 0), (6, 11, 2, 0, 0), (3, 3, 0, 0, 0)]
    for k, (outer, inner, bw, transp, soft) in enumerate(combos):
        c = Case("frame_inner_outer_%d" % k, 52, 18, GREY)
        for j, s in enumerate((ALL, L | T | R)):
            r = (1 + 26 * j, 1, 25 + 26 * j, 17)
            args = (outer, inner, bw, s, 2, YELLOW, WHITE, BLACK, BASE, -30 if k % 2 else 20,
                    GREEN, BLUE, transp, soft)
            c.call("DrawInnerOuterBorders", *r, *args)
            c.results.append(inner_outer(c.cv, r, *args))
        cases.append(c)
    for k, (style, col, s, transp) in enumerate(
            ((1, COLOR_WINDOW, ALL, 0), (10, BASE, L | T, 0), (4, COLOR_WINDOW, ALL, 0),
             (4, BASE, ALL, 0), (2, BASE, R | B, 1), (7, COLOR_WINDOW, ALL, 1))):
        c = Case("frame_%d" % k, 14, 10, GREY)
        c.call("DrawFrame", 14, 10, style, col, RED, s, transp)
        frame(c.cv, 14, 10, style, col, RED, s, transp)
        cases.append(c)
    # Drop shadows of depth 1 to 4, one of them reaching off the canvas.
    for d in range(0, 5):
        c = Case("shadow_%d" % d, 24, 18, 0xE0E0E0)
        c.call("DrawDropShadow", 2, 2, 10, 9, d, BLUE)
        drop_shadow(c.cv, (2, 2, 10, 9), d, BLUE)
        c.call("DrawDropShadow", 14, 8, 23, 17, d, 0x202020)
        drop_shadow(c.cv, (14, 8, 23, 17), d, 0x202020)
        cases.append(c)
    return cases

# ---- output ----

class Case:
    def __init__(self, name, w, h, bg, full=1):
        self.name, self.cv, self.bg, self.full = name, Canvas(w, h, bg), bg, full
        self.calls, self.results = [], []

    def call(self, *args):
        self.calls.append(args)


def fmt(v):
    if isinstance(v, str):
        return v
    if v >= 0x100 or v < 0:
        return "0x%X" % (v & 0xFFFFFFFF)
    return str(v)


def write(out, cases):
    for c in cases:
        out.write("case %s %d %d %06X\n" % (c.name, c.cv.w, c.cv.h, rgb(c.bg)))
        out.write("full %d\n" % c.full)
        for call in c.calls:
            out.write("call " + " ".join(fmt(a) for a in call) + "\n")
        for r in c.results:
            out.write("result %d %d %d %d\n" % r)
        out.write("expect\n")
        for y in range(c.cv.h):
            out.write(" ".join("%06X" % c.cv.get(x, y) for x in range(c.cv.w)) + "\n")
        out.write("end\n")


GREY, RED, BLUE, GREEN, YELLOW = 0x808080, 0x0000FF, 0xFF0000, 0x00FF00, 0x00FFFF


def grafx_cases():
    cases = []
    sizes = [(13, 11), (12, 10), (1, 1), (4, 7)]
    for d in range(10):
        for count in (0, 1, 8, 16, 255):
            for w, h in sizes:
                c = Case("gradient_d%d_n%d_%dx%d" % (d, count, w, h), w + 2, h + 2, GREY)
                c.call("PaintGradient", 1, 1, 1 + w, 1 + h, d, RED, 0xFF8020, count)
                paint_gradient(c.cv, (1, 1, 1 + w, 1 + h), d, RED, 0xFF8020, count)
                cases.append(c)
    # Corners given the wrong way round, system colours, equal colours, empty.
    c = Case("gradient_inverted", 20, 14, GREY)
    for args in ((18, 12, 2, 2, 3, COLOR_BTNFACE, BLUE), (1, 13, 9, 1, 0, GREEN, GREEN),
                 (4, 4, 4, 9, 2, RED, BLUE)):
        c.call("PaintGradient", *args, 255)
        paint_gradient(c.cv, args[:4], args[4], args[5], args[6])
    cases.append(c)
    # Bitmaps: the source pictures are made by the test from pattern().
    src = pattern(5, 4)
    tc = src.get(1, 1)
    c = Case("tiled", 23, 14, GREY)
    c.call("TileBitmap", 5, 4, 1, 1, 13, 11)
    tile(c.cv, src, (1, 1, 13, 11))
    c.call("TileRealizedBitmap", 5, 4, 14, 3, 22, 13)
    tile_realized(c.cv, src, (14, 3, 22, 13))
    c.call("TileTransparentBitmap", 5, 4, 1, 11, 23, 14, tc)
    tile(c.cv, src, (1, 11, 23, 14), tc)
    c.call("TileBitmap", 0, 0, 0, 0, 23, 14)
    cases.append(c)
    c = Case("tiled_negative", 12, 10, GREY)
    c.call("Origin", 7, 6)
    c.cv.b.origin = (7, 6)
    c.call("TileRealizedBitmap", 5, 4, -7, -6, 5, 4)
    tile_realized(c.cv, src, (-7, -6, 5, 4))
    c.call("Origin", 0, 0)
    c.cv.b.origin = (0, 0)
    cases.append(c)
    for name, rect, bw, bh in (("centred_small", (0, 0, 16, 12), 5, 4),
                               ("centred_offset", (6, 3, 22, 15), 5, 4),
                               ("centred_large", (3, 2, 9, 7), 11, 9),
                               ("centred_odd", (1, 1, 14, 10), 7, 5)):
        c = Case(name, 24, 16, GREY)
        c.call("CenterBitmap", bw, bh, *rect)
        center_bitmap(c.cv, pattern(bw, bh), rect)
        cases.append(c)
    c = Case("stretched", 20, 12, GREY)
    c.call("StretchBitmap", 5, 4, 1, 1, 12, 11)
    copy_rect(c.cv, (1, 1, 12, 11), src, (0, 0, 5, 4))
    c.call("StretchTransparentBitmap", 5, 4, 13, 2, 19, 10, tc)
    draw_transparent(c.cv, src, (13, 2, 19, 10), (0, 0, 5, 4), tc)
    cases.append(c)
    c = Case("transparent", 26, 12, GREY)
    c.call("DrawTransparentBitmap", 5, 4, 1, 1, 11, 9, 1, 0, 5, 4, tc)
    draw_transparent(c.cv, src, (1, 1, 11, 9), (1, 0, 5, 4), tc)
    c.call("DrawFullTransparentBitmap", 5, 4, 12, 1, 20, 11, 0, 0, 5, 4, tc)
    draw_full_transparent(c.cv, src, (12, 1, 20, 11), (0, 0, 5, 4), tc)
    c.call("DrawTransparentBitmap", 5, 4, 20, 2, 25, 6, 0, 0, 5, 4, BLACK)
    draw_transparent(c.cv, src, (20, 2, 25, 6), (0, 0, 5, 4), BLACK)
    cases.append(c)
    for w, h in ((6, 5), (6, 1), (1, 4)):
        c = Case("flipped_%dx%d" % (w, h), w, h, GREY)
        c.call("FlipBitmap", w, h)
        blit(c.cv, 0, 0, w, h, flip(pattern(w, h)), 0, 0, w, h)
        cases.append(c)
    # Trapezoid borders of each bevel style and width.
    for style in range(3):
        for width in (1, 2, 3):
            c = Case("trapezoid_s%d_w%d" % (style, width), 24, 16, WHITE)
            for shape, (rect, size, d, td) in enumerate((((1, 1, 12, 15), 5, 0, 0),
                                                         ((12, 1, 23, 8), 4, 3, 1),
                                                         ((12, 8, 23, 15), 20, 1, 0))):
                trap = set_trapezoid(rect, size, shape, d, td)
                c.call("TrapezoidBorder", *rect, size, shape, d, td, style, width)
                trapezoid_border(c.cv, trap, style, width)
            cases.append(c)
    return cases


def main():
    out = sys.stdout
    out.write("# Made by drawing_golden.py; do not edit.\n")
    out.write("syscolors " + " ".join("%06X" % c for c in SYSCOLORS) + "\n")
    write(out, grafx_cases())
    write(out, border_cases())


if __name__ == "__main__":
    main()
