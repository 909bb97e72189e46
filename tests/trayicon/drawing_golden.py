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

# ==== glyphs, check boxes, radio buttons, bars ====

STATE = {"full": 1, "themes": 0}


def themed():
    return STATE["themes"] == 1


def part_colours(ci, part, state):
    """The visual-styles stand-in's colours of a part (fill, frame)."""
    r, g, b = 32 + 8 * ci, (64 + 24 * part) & 0xFF, (96 + 32 * state) & 0xFF
    return pack(r, g, b), pack(r // 2, g // 2, b // 2)


EXPLORERBAR_ROOT, PROGRESS_CHUNK, PROGRESS_CHUNKVERT, DROPDOWN_NORMAL = (4, 0, 2), (9, 3, 1), (9, 4, 1), (2, 1, 1)


def draw_element(cv, el, r):
    fill, frm = part_colours(*el)
    l, t, rr, b = r
    if rr <= l or b <= t:
        return
    for y in range(t, b):
        for x in range(l, rr):
            cv.put(x, y, fill)
    cv.pen = frm
    cv.pen_clear = False
    cv.b.pen = (rgb(frm), "solid")
    cv.b.path([(l, t), (rr - 1, t), (rr - 1, b - 1), (l, b - 1)], True)


def group_bar(cv, r, vs, cs, path, start, stop):
    if vs == 1 and themed():
        draw_element(cv, EXPLORERBAR_ROOT, r)
        return
    if vs == 0 or not STATE["full"]:
        return
    first, second = start, stop
    if cs != 2:
        first, second = blend(BLACK, COLOR_BTNFACE, 40), blend(BLACK, COLOR_BTNFACE, 80)
    if path == 1:
        first, second = second, first
    paint_gradient(cv, r, 2, first, second)


def led_bar(cv, r, orient, bar, back, segments, percent, aware, transp):
    percent = min(max(percent, 0), 100)
    l, t, rr, b = r
    if aware and themed():
        al, at, ar, ab = l + 1, t + 1, rr - 1, b - 1
        if orient == 0:
            ar = al + round(percent * (ar - al) / 100)
            draw_element(cv, PROGRESS_CHUNK, (al, at, ar, ab))
        else:
            at = ab - round(percent * (ab - at) / 100)
            if ar - al <= 0:
                return
            part = Canvas(ar - al, max(ab - at, 1))
            draw_element(part, PROGRESS_CHUNKVERT, (0, 0, part.w, part.h))
            part = flip(part)
            blit(cv, al, at, part.w, part.h, part, 0, 0, part.w, part.h)
        return
    vertical = orient == 1
    d = b - t if vertical else rr - l
    if d <= 0:
        return
    segments = min(max(segments, 1), d)
    s = d // segments
    if d <= 80 and segments > 10:
        s, segments = d // 10, 10
    if s > 0:
        segments += (d - s * segments) // s
    m = (d - s * segments) // 2
    if not transp:
        cv.pen_clear, cv.brush_clear, cv.brush = True, False, back
        if vertical:
            cv.rectangle(l, t, rr + 1, t + m + 1)
            cv.rectangle(l, b - m - 1, rr + 1, b + 1)
        else:
            cv.rectangle(l, t, l + m + 1, b + 1)
            cv.rectangle(rr - m - 1, t, rr + 1, b + 1)
        cv.pen_clear, cv.pen = False, back
    else:
        cv.pen_clear = True
    lit = percent * segments // 100
    for k in range(1, segments + 1):
        if k > lit and transp:
            break
        if vertical:
            y0 = t + m + s * (segments - k)
            box_ = [l, y0, rr, y0 + s]
        else:
            box_ = [l + m + s * (k - 1), t, l + m + s * k, b]
        if transp:
            box_[0] += 1
            box_[1] += 1
        cv.brush = bar if k <= lit else back
        cv.rectangle(*box_)
    cv.pen_clear = False


def filled_part(r, orient, percent):
    l, t, rr, b = r
    if percent >= 100:
        return r
    if orient == 1:
        return (l, b - round(percent * (b - t) / 100), rr, b)
    return (l, t, l + round(percent * (rr - l) / 100), b)


def rest_part(r, f, orient):
    return (r[0], r[1], r[2], f[1]) if orient == 1 else (f[2], r[1], r[2], r[3])


def percent_bar(cv, r, orient, bar, back, percent, transp):
    """Without text."""
    percent = min(max(percent, 0), 100)
    f = filled_part(r, orient, percent)
    cv.fill(*f, bar)
    if not transp:
        cv.fill(*rest_part(r, f, orient), back)


def gradient_percent_bar(cv, r, orient, bs, be, ks, ke, direction, percent, transp):
    percent = min(max(percent, 0), 100)
    f = filled_part(r, orient, percent)
    paint_gradient(cv, f, direction, bs, be)
    if not transp:
        paint_gradient(cv, rest_part(r, f, orient), direction, ks, ke)


def highlight_box(cv, r, direction, start, stop):
    if not STATE["full"]:
        return
    saved = None if cv.b.clip is None else set(cv.b.clip)
    cv.exclude(r[0] + 2, r[1] + 2, r[2] - 2, r[3] - 2)
    paint_gradient(cv, r, direction, start, stop)
    cv.b.clip = saved


def glyph_colour(cv, style, enabled, close_x):
    if not enabled:
        return COLOR_BTNSHADOW
    if style == 1 and themed():
        c = part_colours(*DROPDOWN_NORMAL)[0]
        return COLOR_3DDKSHADOW if too_close(c, COLOR_WINDOW) else c
    if close_x:
        return BLACK
    return COLOR_3DDKSHADOW if too_close(cv.brush, BLACK) else BLACK


def glyph_polygon(cv, colour, pts):
    cv.b.fill_polygon(pts, rgb(colour))


def drop_down_arrow(cv, r, style, pressed, enabled):
    col = glyph_colour(cv, style, enabled, False)
    l, t, rr, b = r
    p, e = int(pressed), int((b - t) % 2 == 0)
    x = l + (rr - l) // 2 + p
    if style == 0:
        y = t + (b - t) // 2 + 2 - e + p
        for i in range(4):
            for xx in range(x - i, x + i + 1):
                cv.put(xx, y - i, col)
    else:
        y = t + (b - t) // 2 + 4 - e + p
        glyph_polygon(cv, col, [(x, y), (x - 4, y - 5), (x - 3, y - 7), (x, y - 3), (x + 3, y - 7),
                                (x + 5, y - 5)])


def spin_arrow(cv, r, style, d, pressed, enabled):
    col = glyph_colour(cv, style, enabled, False)
    l, t, rr, b = r
    x, y = l + (rr - l) // 2, t + (b - t) // 2
    if (b - t) % 2 == 0:
        y -= 1
    if style == 1:
        x += (0, 0, -1, -3)[d]
        y += (4, 2, 0, 0)[d]
    elif d in (0, 1):
        y += 1
    else:
        x -= 2
    if enabled and pressed:
        x, y = x + 1, y + 1
    if style == 0:
        for i in range(4):
            if d == 0:
                pts = [(xx, y - 3 + i) for xx in range(x - i, x + i + 1)]
            elif d == 1:
                pts = [(xx, y - i) for xx in range(x - i, x + i + 1)]
            elif d == 2:
                pts = [(x + i, yy) for yy in range(y - i, y + i + 1)]
            else:
                pts = [(x + 3 - i, yy) for yy in range(y - i, y + i + 1)]
            for px, py in pts:
                cv.put(px, py, col)
        return
    pts = {0: [(x, y - 5), (x + 4, y), (x + 1, y), (x, y - 2), (x - 1, y), (x - 4, y)],
           1: [(x, y), (x + 4, y - 5), (x + 1, y - 5), (x, y - 3), (x - 1, y - 5), (x - 4, y - 5)],
           2: [(x, y), (x + 5, y - 4), (x + 5, y - 1), (x + 3, y), (x + 5, y + 1), (x + 5, y + 4)],
           3: [(x + 5, y), (x, y - 4), (x, y - 1), (x + 2, y), (x, y + 1), (x, y + 4)]}[d]
    glyph_polygon(cv, col, pts)


def close_x(cv, r, style, pressed, enabled):
    col = glyph_colour(cv, style, enabled, True)
    l, t, rr, b = r
    cx, cy = l + (rr - l) // 2, t + (b - t) // 2
    even = (b - t) % 2 == 0
    if enabled and pressed:
        cx += 1
        if not even:
            cy += 1
    elif even:
        cy -= 1
    glyph_polygon(cv, col, [(cx, cy - 1), (cx + 2, cy - 3), (cx + 5, cy - 3), (cx + 2, cy),
                            (cx + 5, cy + 4), (cx + 2, cy + 3), (cx, cy + 1), (cx - 2, cy + 4),
                            (cx - 4, cy + 3), (cx - 1, cy), (cx - 4, cy - 3), (cx - 1, cy - 3)])


def check_box(cv, r, state, ds, focused, hts, frame_c, check, fill, face, disabled, hot_start,
              hot_frame, a, b_, focused_fill):
    hot = ds == 2
    if hot and hts == 1:
        frame_c = hot_frame
    inner = box(cv, r, frame_c)
    if ds == 1:
        f = darker(face, 20)
    elif ds == 3:
        f, check = disabled, COLOR_BTNSHADOW
    elif not focused:
        f = focused_fill if a else fill
    else:
        f = focused_fill if a and b_ else face
    cv.fill(*inner, f)
    x, y = inner[0], inner[1]
    if state == 1:
        pts = [(2, 4), (2, 5), (2, 6), (3, 5), (3, 6), (3, 7), (4, 6)]
        for i in range(4):
            pts += [(4 + i, 7 - i), (4 + i, 8 - i), (5 + i, 5 - i)]
        pts += [(8, 3), (8, 4)]
        for px, py in pts:
            cv.put(x + px, y + py, check)
    elif state == 2:
        cv.fill(inner[0] + 2, inner[1] + 2, inner[2] - 2, inner[3] - 2, check)
    if hot:
        if hts == 0:
            highlight_box(cv, inner, 1, hot_start, hot_frame)
        else:
            box(cv, inner, hot_frame)


RADIO_GRID = ["uuuvctmtcvuuu", "uucm12321mcuu", "uct2.....2tcu", "vm2.......2mv", "c1.........1c",
              "t2.........2t", "m3.........3m", "t2.........2t", "c1.........1c", "vm2.......2mv",
              "uct2.....2tcu", "uucm12321mcuu", "uuuvctmtcvuuu"]


def radio(cv, r, checked, ds, focused, hts, frame_c, dot, fill, face, disabled, hot_start, hot_frame,
          parent, use_tc, tc, a, b_, focused_fill):
    l, t, rr, bb = r
    w, h = rr - l, bb - t
    if w <= 0 or h <= 0:
        return
    full = STATE["full"]
    c = Canvas(w, h)
    if ds == 1:
        back = darker(face, 20)
    elif ds == 3:
        back = disabled
    elif focused:
        back = focused_fill if a and b_ else face
    else:
        back = focused_fill if a else fill
    c.fill(0, 0, w, h, back)
    hot = ds == 2
    hot_frame_style = hot and hts == 1
    m = hot_frame if hot_frame_style else frame_c
    tt = lighter(m, 10) if full else m
    if hot and full:
        if hts == 1:
            for p in ((5, 1), (6, 1), (7, 1), (1, 5), (1, 6), (1, 7), (11, 5), (11, 6), (11, 7),
                      (5, 11), (6, 11), (7, 11)):
                c.put(*p, tt)
            for p in ((4, 1), (8, 1), (1, 4), (11, 4), (1, 8), (11, 8), (4, 11), (8, 11)):
                c.put(*p, m)
        else:
            c.exclude(4, 4, w - 4, h - 4)
            c.exclude(5, 3, 8, 10)
            c.exclude(3, 5, 10, 8)
            paint_gradient(c, (0, 0, w, h), 1, hot_start, hot_frame)
            c.b.clip = None
    u = tc if use_tc else parent
    cc = tc if use_tc else (blend(m, parent, 128) if full else m)
    v = tc if use_tc else (blend(m, parent, 40) if full else parent)
    cols = {"u": u, "m": m, "t": tt, "c": cc, "v": v}
    for y in range(13):
        for x in range(13):
            k = RADIO_GRID[y][x]
            if k in cols:
                c.put(x, y, cols[k])

    def bl(x, y, n):
        p = c.get(x, y)
        if p >= 0:
            c.put(x, y, blend(m, p, n))
    if not full:
        for y in range(13):
            for x in range(13):
                if RADIO_GRID[y][x] == "1":
                    c.put(x, y, m)
                elif RADIO_GRID[y][x] == "2":
                    c.put(x, y, 0xC0C0C0)
    elif hot_frame_style:
        for p in ((3, 2), (9, 2), (2, 3), (10, 3), (2, 9), (10, 9), (3, 10), (9, 10)):
            bl(*p, 150)
        for p in ((4, 2), (8, 2), (2, 4), (10, 4), (2, 8), (10, 8), (4, 10), (8, 10)):
            bl(*p, 80)
    else:
        for y in range(13):
            for x in range(13):
                k = RADIO_GRID[y][x]
                if k in "123":
                    bl(x, y, {"1": 128, "2": 80, "3": 40}[k])
    if checked:
        d = COLOR_BTNSHADOW if ds == 3 else dot
        c.fill(5, 5, 8, 8, d)
        for p in ((6, 4), (4, 6), (8, 6), (6, 8)):
            c.put(*p, d)
        corner = c.get(4, 4)
        soft = blend(d, corner, 153) if full and corner >= 0 else d
        for p in ((5, 4), (7, 4), (4, 5), (8, 5), (4, 7), (8, 7), (5, 8), (7, 8)):
            c.put(*p, soft)
    blit(cv, l, t, w, h, c, 0, 0, w, h)


def glyph_cases():
    cases = []
    for themes in (0, 1):
        STATE["themes"] = themes
        # Glyphs per style, state and direction; a dark brush for the 95 look.
        for style in (0, 1):
            c = Case("glyphs_ui%d_themes%d" % (style, themes), 104, 40, WHITE, themes=themes)
            for k, (pressed, enabled) in enumerate(((0, 1), (1, 1), (0, 0), (1, 0))):
                y = 1 + 19 * (k // 2)
                x0 = 52 * (k % 2)
                for j, (w, h) in enumerate(((15, 17), (14, 16))):
                    r = (x0 + 1 + 25 * j, y, x0 + 1 + 25 * j + w, y + h)
                    c.call("DrawDropDownArrow", *r, style, pressed, enabled)
                    drop_down_arrow(c.cv, r, style, pressed, enabled)
            cases.append(c)
            c = Case("spin_ui%d_themes%d" % (style, themes), 96, 40, WHITE, themes=themes)
            for d in range(4):
                for k, (pressed, enabled) in enumerate(((0, 1), (1, 1), (0, 0))):
                    for j, (w, h) in enumerate(((11, 9), (12, 10))):
                        r = (1 + 24 * d + 12 * j, 1 + 13 * k, 1 + 24 * d + 12 * j + w, 1 + 13 * k + h)
                        r = (r[0], r[1], r[0] + w, r[1] + h)
                        c.call("DrawSpinArrow", *r, style, d, pressed, enabled)
                        spin_arrow(c.cv, r, style, d, pressed, enabled)
            cases.append(c)
            c = Case("closex_ui%d_themes%d" % (style, themes), 60, 16, WHITE, themes=themes)
            for k, (pressed, enabled) in enumerate(((0, 1), (1, 1), (0, 0))):
                for j, (w, h) in enumerate(((13, 13), (12, 12))):
                    r = (1 + 20 * k, 1, 1 + 20 * k + w, 1 + h)
                    r = (r[0] + 7 * j, r[1], r[0] + 7 * j + w, r[1] + h)
                    c.call("DrawCloseX", *r, style, pressed, enabled)
                    close_x(c.cv, r, style, pressed, enabled)
            cases.append(c)
        c = Case("dark_brush_themes%d" % themes, 20, 20, WHITE, themes=themes)
        c.call("Brush", 0x101010)
        c.cv.brush = 0x101010
        c.call("DrawDropDownArrow", 1, 1, 15, 17, 0, 0, 1)
        drop_down_arrow(c.cv, (1, 1, 15, 17), 0, 0, 1)
        cases.append(c)
        # LED bars: the themed ones take the stand-in's chunks.
        for name, r, o, segs, pct, transp in (
                ("60x8_20", (1, 1, 61, 9), 0, 20, 55, 0), ("100x7_7", (1, 1, 101, 8), 0, 7, 60, 0),
                ("vertical", (1, 1, 9, 41), 1, 5, 70, 0), ("transparent", (1, 1, 61, 9), 0, 8, 50, 1),
                ("zero_segments", (1, 1, 11, 5), 0, 0, 100, 0),
                ("too_many_segments", (1, 1, 6, 5), 0, 50, 60, 0),
                ("over_100", (1, 1, 31, 6), 0, 6, 250, 0), ("below_0", (1, 1, 31, 6), 0, 6, -20, 0),
                ("vertical_transparent", (1, 1, 9, 31), 1, 12, 75, 1)):
            c = Case("led_%s_themes%d" % (name, themes), r[2] + 2, r[3] + 2, GREY, themes=themes)
            c.call("DrawLEDBar", *r, o, RED, BLUE, segs, pct, 1, transp)
            led_bar(c.cv, r, o, RED, BLUE, segs, pct, 1, transp)
            cases.append(c)
        c = Case("groupbar_themes%d" % themes, 40, 12, WHITE, themes=themes)
        for k, (vs, cs, path) in enumerate(((0, 0, 0), (1, 0, 0), (2, 2, 1), (2, 0, 0))):
            r = (1 + 10 * k, 1, 9 + 10 * k, 11)
            c.call("DrawGroupBarBackground", *r, vs, cs, path, RED, BLUE)
            group_bar(c.cv, r, vs, cs, path, RED, BLUE)
        cases.append(c)
    STATE["themes"] = 0
    # Check boxes and radio buttons per display state and hot-track style,
    # on a full-colour screen and on 256 colours.
    for full in (1, 0):
        STATE["full"] = full
        for hts in (0, 1):
            c = Case("checkbox_full%d_hts%d" % (full, hts), 4 * 15 + 1, 3 * 15 + 1, WHITE, full=full)
            for ds in range(4):
                for state in range(3):
                    r = (1 + 15 * ds, 1 + 15 * state, 14 + 15 * ds, 14 + 15 * state)
                    args = (state, ds, ds % 2, hts, 0x404040, GREEN, WHITE, COLOR_BTNFACE,
                            0xD0D0D0, 0x80FFFF, RED, state == 1, ds == 0, YELLOW)
                    c.call("DrawCheckBox", *r, *args)
                    check_box(c.cv, r, *args)
            cases.append(c)
            c = Case("radio_full%d_hts%d" % (full, hts), 4 * 15 + 1, 3 * 15 + 1, GREY, full=full)
            for ds in range(4):
                for k, (checked, use_tc) in enumerate(((0, 0), (1, 0), (1, 1))):
                    r = (1 + 15 * ds, 1 + 15 * k, 14 + 15 * ds, 14 + 15 * k)
                    args = (checked, ds, k % 2, hts, 0x404040, BLUE, WHITE, COLOR_BTNFACE, 0xD0D0D0,
                            0x80FFFF, RED, 0x30A030, use_tc, 0xFF00FF, ds == 0, k == 1, YELLOW)
                    c.call("DrawRadioButton", *r, *args)
                    radio(c.cv, r, *args)
            cases.append(c)
        c = Case("highlight_full%d" % full, 20, 12, WHITE, full=full)
        c.call("ClipTo", 0, 0, 15, 12)
        c.cv.intersect(0, 0, 15, 12)
        c.call("DrawHighlightBox", 1, 1, 19, 11, 1, RED, BLUE)
        highlight_box(c.cv, (1, 1, 19, 11), 1, RED, BLUE)
        c.call("FillRect", 0, 5, 20, 7, GREEN)
        c.cv.fill(0, 5, 20, 7, GREEN)
        cases.append(c)
    STATE["full"] = 1
    # Bars without text.
    c = Case("percent_bars", 64, 30, GREY)
    for k, (r, o, pct, transp) in enumerate((((1, 1, 31, 9), 0, 40, 0), ((33, 1, 63, 9), 0, 120, 0),
                                             ((1, 11, 31, 19), 0, -5, 0), ((33, 11, 63, 19), 0, 33, 1),
                                             ((1, 21, 9, 29), 1, 50, 0), ((11, 21, 41, 29), 0, 0, 0))):
        c.call("DrawPercentBar", *r, o, RED, BLUE, pct, 0, transp)
        percent_bar(c.cv, r, o, RED, BLUE, pct, transp)
    for k, (r, o, pct, transp) in enumerate((((43, 21, 63, 29), 0, 60, 0),)):
        c.call("DrawGradientPercentBar", *r, o, RED, YELLOW, BLUE, GREEN, 5, pct, 0, transp)
        gradient_percent_bar(c.cv, r, o, RED, YELLOW, BLUE, GREEN, 5, pct, transp)
    cases.append(c)
    return cases

# ---- output ----

class Case:
    def __init__(self, name, w, h, bg, full=1, themes=0):
        self.name, self.cv, self.bg, self.full, self.themes = name, Canvas(w, h, bg), bg, full, themes
        self.calls, self.results = [], []

    def call(self, *args):
        self.calls.append(args)


def fmt(v):
    if isinstance(v, str):
        return v
    v = int(v)
    if v >= 0x100 or v < 0:
        return "0x%X" % (v & 0xFFFFFFFF)
    return str(v)


def write(out, cases):
    for c in cases:
        out.write("case %s %d %d %06X\n" % (c.name, c.cv.w, c.cv.h, rgb(c.bg)))
        out.write("full %d\n" % c.full)
        out.write("themes %d\n" % c.themes)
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
    write(out, glyph_cases())


if __name__ == "__main__":
    main()
