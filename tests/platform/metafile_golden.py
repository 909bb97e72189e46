#!/usr/bin/env python3
"""Metafiles and the pictures they must give when played, computed here from
the published record layouts of the two formats and the player's rules on top
of the canvas rules of canvas_golden.py. Plain Python 3, no packages.

    python3 tests/platform/metafile_golden.py tests/platform/fixtures

writes the metafiles this script makes itself (fixtures/metafile/*.emf,
*.wmf) and fixtures/metafile_golden.txt with the reference pictures of every
metafile in fixtures/metafile/, those made by outside tools included. The
test plays each onto a canvas and compares every pixel.

File format, one item per line:
    case FILE WIDTH HEIGHT BACKGROUND L T R B  (a 24-bit picture; the metafile
                                                drawn onto rectangle L T R B)
    expect                                     (then HEIGHT lines of WIDTH hex colours)
    end

The player's rules, as the test holds the code to them:
  - Coordinates: a logical point p becomes reference point
    (p - window origin) * scale + viewport origin, the scale being 1 (MM_TEXT),
    viewport extent / window extent (MM_ANISOTROPIC; MM_ISOTROPIC takes the
    smaller magnitude for both axes), or the metric and English units (y
    upwards). The reference frame (an enhanced metafile's frame in reference
    pixels; a Windows metafile's placeable bounds, or the window its first
    records set) maps onto the rectangle: (r - frame0) * size / frame size +
    rect origin; a pixel is floor(v + 1/2). A Windows metafile starts in
    MM_ANISOTROPIC with window and viewport both the frame.
  - Ellipses, arcs, chords, pies and round rectangles are polygons (polylines
    for arcs) of points on the ellipse inscribed in the box with its right and
    bottom edges excluded: centre ((L + R - 1) / 2, (T + B - 1) / 2), radii
    ((R - L - 1) / 2, (B - T - 1) / 2), angle a at (cx + rx cos a, cy - ry sin a),
    with ceil(max radius / 4) (2 to 64) segments a quarter turn.
  - Pens are solid, dotted (every broken style) or clear; brushes solid
    (hatched ones too) or clear; widths are one pixel.
  - Text uses the test's text engine (TextMask below): in opaque background
    mode the text cell is filled with the background colour.
"""

import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import canvas_golden as cg  # noqa: E402

WHITE, BLACK = 0xFFFFFF, 0x000000
TA_CENTER, TA_RIGHT, TA_BASELINE, TA_BOTTOM, TA_UPDATECP = 6, 2, 24, 8, 1
ETO_OPAQUE, ETO_CLIPPED = 2, 4


# ---- the test's text engine ----

def text_metrics(height):
    h = abs(height) or 8
    adv = max(h // 2, 1)
    return h, adv, h * 3 // 4


def text_mask(height, text):
    """(width, height, set(x, y)): blocks of adv-1 columns per character."""
    h, adv, _ = text_metrics(height)
    bits = {(x, y) for y in range(h) for x in range(adv * len(text)) if x % adv != adv - 1}
    return adv * len(text), h, bits


# ---- writing metafiles ----

def emf_record(t, payload):
    return struct.pack("<II", t, 8 + len(payload)) + payload


def emf(records, frame, device=(1000, 800), mm=(250, 200), handles=8):
    body = b"".join(records) + emf_record(14, struct.pack("<III", 0, 16, 20))
    header_len = 88
    total = header_len + len(body)
    head = struct.pack("<II4i4iIIIIHHIII2i2i", 1, header_len, 0, 0, 0, 0, *frame, 0x464D4520,
                       0x10000, total, len(records) + 2, handles, 0, 0, 0, 0, *device, *mm)
    return head + body


def wmf_record(function, words=(), raw=b""):
    payload = struct.pack(f"<{len(words)}h", *words) + raw
    if len(payload) % 2:
        payload += b"\0"
    return struct.pack("<IH", 3 + len(payload) // 2, function) + payload


def colorref(c):
    return struct.unpack("<2h", struct.pack("<I", c))


def wmf(records, handles=8, placeable=None):
    body = b"".join(records) + wmf_record(0)
    size = (18 + len(body)) // 2
    maxrec = max(struct.unpack_from("<I", r)[0] for r in records)
    head = struct.pack("<HHHIHIH", 1, 9, 0x0300, size, handles, maxrec, 0)
    out = head + body
    if placeable is not None:
        (l, t, r, b), inch = placeable
        words = struct.unpack("<10H", struct.pack("<IH4hHI", 0x9AC6CDD7, 0, l, t, r, b, inch, 0))
        check = 0
        for w in words:
            check ^= w
        out = struct.pack("<IH4hHIH", 0x9AC6CDD7, 0, l, t, r, b, inch, 0, check) + out
    return out


def dib24(w, h, colour):
    """A bottom-up 24-bit packed bitmap: header and pixels."""
    stride = (w * 3 + 3) // 4 * 4
    rows = []
    for y in range(h - 1, -1, -1):
        row = b"".join(struct.pack("<3B", *reversed(rgb3(colour(x, y)))) for x in range(w))
        rows.append(row + b"\0" * (stride - len(row)))
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, 0, 0, 0, 0, 0)
    return info, b"".join(rows)


def rgb3(c):
    return c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF


def pix(x, y):
    return ((x * 60 + 30) & 0xFF) | (((y * 80 + 40) & 0xFF) << 8) | (((x + y) * 40 & 0xFF) << 16)


def utf16(s):
    return s.encode("utf-16-le")


def logfont_w(height, face="Arial"):
    name = utf16(face)[:64]
    return struct.pack("<5i8B", height, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0) + name + b"\0" * (64 - len(name))


def emf_text(x, y, text, options=0, box=(0, 0, 0, 0)):
    s = utf16(text)
    s += b"\0" * ((4 - len(s) % 4) % 4)
    fixed = struct.pack("<4iIff2iIII4iI", 0, 0, -1, -1, 1, 1.0, 1.0, x, y, len(text), 76, options,
                        *box, 0)
    return emf_record(84, fixed + s)


def emf_shapes():
    """Most records of the enhanced format, in an anisotropic mapping."""
    info, bits = dib24(4, 3, pix)
    stretch = struct.pack("<4i4i4I2I2I2i", 0, 0, -1, -1, 2, 30, 0, 0, 4, 3, 80, len(info), 80 + len(info),
                          len(bits), 0, 0x00CC0020, 8, 6)
    blt = struct.pack("<4i4iIii6fIIIIII", 0, 0, -1, -1, 34, 2, 4, 3, 0x00660046, 0, 0,
                      1, 0, 0, 1, 0, 0, 0, 0, 100, len(info), 100 + len(info), len(bits))
    r = [
        emf_record(17, struct.pack("<I", 8)),                  # SETMAPMODE anisotropic
        emf_record(9, struct.pack("<ii", 200, 160)),           # window extent
        emf_record(10, struct.pack("<ii", -10, -10)),          # window origin
        emf_record(11, struct.pack("<ii", 100, 80)),           # viewport extent
        emf_record(12, struct.pack("<ii", 0, 0)),              # viewport origin
        emf_record(39, struct.pack("<IIII", 1, 0, 0x00FFFF, 0)),   # brush 1: yellow
        emf_record(38, struct.pack("<IIiiI", 2, 0, 1, 0, 0x0000C0)),  # pen 2: solid dark red
        emf_record(37, struct.pack("<I", 1)),
        emf_record(37, struct.pack("<I", 2)),
        emf_record(43, struct.pack("<4i", -6, -6, 40, 30)),    # rectangle
        emf_record(42, struct.pack("<4i", 50, -4, 110, 40)),   # ellipse
        emf_record(33, b""),                                   # SAVEDC
        emf_record(95, struct.pack("<5I6I", 3, 0, 0, 0, 0, 0x00010002, 30, 0, 0xFF0000, 0, 0)),
        emf_record(37, struct.pack("<I", 3)),                  # dotted blue pen
        emf_record(37, struct.pack("<I", 0x80000005)),         # NULL_BRUSH
        emf_record(44, struct.pack("<4i2i", 120, -6, 186, 40, 24, 16)),  # round rectangle
        emf_record(86, struct.pack("<4iI", 0, 0, 0, 0, 4) + struct.pack("<8h", 0, 60, 40, 44, 30, 80, 4, 90)),
        emf_record(34, struct.pack("<i", -1)),                 # RESTOREDC
        emf_record(45, struct.pack("<4i2i2i", 50, 50, 100, 100, 100, 60, 50, 110)),  # arc
        emf_record(47, struct.pack("<4i2i2i", 110, 50, 160, 96, 160, 50, 110, 50)),  # pie
        emf_record(46, struct.pack("<4i2i2i", 150, 90, 186, 140, 186, 90, 150, 140)),  # chord
        emf_record(4, struct.pack("<4iI", 0, 0, 0, 0, 3) + struct.pack("<6i", 0, 100, 20, 140, 40, 100)),
        emf_record(19, struct.pack("<I", 2)),                  # SETPOLYFILLMODE: not played
        emf_record(37, struct.pack("<I", 0x80000007)),         # BLACK_PEN
        emf_record(27, struct.pack("<ii", 60, 140)),           # MOVETO
        emf_record(54, struct.pack("<ii", 100, 120)),          # LINETO
        emf_record(54, struct.pack("<ii", 130, 146)),
        emf_record(87, struct.pack("<4iI", 0, 0, 0, 0, 3) + struct.pack("<6h", 0, 146, 10, 130, 24, 146)),
        emf_record(82, struct.pack("<I", 4) + logfont_w(-16)),
        emf_record(37, struct.pack("<I", 4)),
        emf_record(24, struct.pack("<I", 0x008000)),           # text colour
        emf_record(25, struct.pack("<I", 0xC0C0C0)),           # background colour
        emf_record(22, struct.pack("<I", TA_CENTER)),
        emf_text(100, 40, "Hi"),
        emf_record(18, struct.pack("<I", 1)),                  # transparent
        emf_record(22, struct.pack("<I", TA_BASELINE)),
        emf_text(140, 120, "Tx"),
        emf_record(22, struct.pack("<I", 0)),
        emf_record(18, struct.pack("<I", 2)),
        emf_text(150, 0, "Clip", ETO_OPAQUE | ETO_CLIPPED, (150, 0, 166, 6)),
        emf_record(81, stretch + info + bits),                 # STRETCHDIBITS x2
        emf_record(76, blt + info + bits),                     # BITBLT, SRCINVERT
        emf_record(200, b"\1\2\3\4"),                          # unknown
        emf_record(40, struct.pack("<I", 1)),
        emf_record(40, struct.pack("<I", 4)),
    ]
    return emf(r, (0, 0, 2540, 2032))


def wmf_common():
    info, bits = dib24(4, 3, pix)
    return [
        wmf_record(0x02FC, (0, *colorref(0xFF8000), 0)),        # brush (slot 0)
        wmf_record(0x02FA, (0, 1, 0, *colorref(0x000080))),    # pen (slot 1)
        wmf_record(0x012D, (0,)), wmf_record(0x012D, (1,)),
        wmf_record(0x041B, (30, 40, 4, 4)),                     # rectangle (b, r, t, l)
        wmf_record(0x0418, (38, 90, 2, 46)),                    # ellipse
        wmf_record(0x001E),                                     # SAVEDC
        wmf_record(0x02FA, (2, 1, 0, *colorref(0x00A000))),    # dotted pen (slot 2)
        wmf_record(0x012D, (2,)),
        wmf_record(0x0324, (4, 4, 44, 30, 36, 20, 60, 2, 58)),  # polygon
        wmf_record(0x0127, (-1,)),                              # RESTOREDC
        wmf_record(0x0325, (3, 40, 70, 60, 44, 80, 70)),        # polyline
        wmf_record(0x081A, (40, 100, 40, 140, 80, 140, 40, 100)),  # pie
        wmf_record(0x0830, (90, 96, 50, 96, 90, 140, 50, 96)),  # chord
        wmf_record(0x0817, (60, 150, 44, 140, 76, 158, 44, 140)),  # arc
        wmf_record(0x061C, (10, 14, 78, 60, 52, 6)),            # round rectangle
        wmf_record(0x0214, (10, 100)), wmf_record(0x0213, (30, 120)),  # move (y, x), line
        wmf_record(0x0106, (1,)),                               # SETPOLYFILLMODE: not played
        wmf_record(0x02FB, (-12, 0, 0, 0, 400), bytes([0, 0, 0, 0, 0, 0, 0, 0]) + b"Arial\0"),
        wmf_record(0x012D, (3,)),
        wmf_record(0x0209, colorref(0x800080)),                 # text colour
        wmf_record(0x0201, colorref(0x00FFFF)),                 # background colour
        wmf_record(0x0521, (3,), b"abc" + b"\0" + struct.pack("<hh", 60, 96)),  # TEXTOUT y, x
        wmf_record(0x0102, (1,)),                               # transparent
        wmf_record(0x012E, (TA_RIGHT,)),
        wmf_record(0x0A32, (50, 150, 2, ETO_CLIPPED, 140, 46, 146, 60), b"XY"),
        wmf_record(0x012E, (0,)),
        wmf_record(0x0B41, (0x0020, 0x00CC, 3, 4, 0, 0, 6, 8, 2, 2), info + bits),  # DIBSTRETCHBLT
        wmf_record(0x0F43, (0x0046, 0x0066, 0, 2, 2, 1, 1, 4, 4, 20, 12), info + bits),  # STRETCHDIB
        wmf_record(0x01F0, (2,)),
    ]


def wmf_placeable():
    recs = [wmf_record(0x020B, (0, 0)), wmf_record(0x020C, (80, 160))] + wmf_common()
    return wmf(recs, placeable=((0, 0, 1600, 800), 1440))  # 1600 x 800 twips: 107 x 53


def wmf_plain():
    recs = [wmf_record(0x020C, (80, 160))] + wmf_common()
    return wmf(recs)


MADE = {
    "shapes.emf": emf_shapes,
    "placeable.wmf": wmf_placeable,
    "plain.wmf": wmf_plain,
}

# The cases: file, picture size, background, target rectangle (None: at the
# metafile's own size from 0, 0).
CASES = [
    ("shapes.emf", 96, 80, WHITE, (0, 0, 96, 80)),
    ("shapes.emf", 60, 50, 0xE0E0E0, (58, 2, 2, 46)),
    ("placeable.wmf", 110, 60, WHITE, None),
    ("plain.wmf", 170, 90, WHITE, (4, 4, 164, 84)),
    ("fig2dev.emf", 0, 0, WHITE, None),
]


# ---- reading and playing ----

def size_of(data):
    """(enhanced, width px, height px) as the header says at 96 dpi."""
    if struct.unpack_from("<I", data)[0] == 0x9AC6CDD7:
        l, t, r, b, inch = struct.unpack_from("<4hH", data, 6)
        return False, muldiv(r - l, 96, inch), muldiv(b - t, 96, inch)
    if struct.unpack_from("<I", data)[0] == 1 and data[40:44] == b" EMF":
        l, t, r, b = struct.unpack_from("<4i", data, 24)
        return True, muldiv(r - l, 96, 2540), muldiv(b - t, 96, 2540)
    return False, 0, 0


def muldiv(a, b, c):
    v = a * b
    q = (2 * abs(v) + abs(c)) // (2 * abs(c))
    return q if (v >= 0) == (c > 0) else -q


class Player:
    def __init__(self, cv, data, rect):
        self.cv, self.data, self.rect = cv, data, rect
        self.saved = []
        self.objs = {}
        self.emf = False
        self.dc = dict(mode=1, worg=(0, 0), wext=(1, 1), vorg=(0, 0), vext=(1, 1),
                       pen=(BLACK, "solid"), brush=(WHITE, "solid"), font=-11,
                       text=BLACK, bk=WHITE, bkmode=2, align=0, pos=(0, 0))
        key = struct.unpack_from("<I", data)[0]
        if key == 1 and data[40:44] == b" EMF":
            self.emf = True
            fl, ft, fr, fb = struct.unpack_from("<4i", data, 24)
            dx, dy, mx, my = struct.unpack_from("<4i", data, 72)
            self.f0 = (fl * dx / (mx * 100.0), ft * dy / (my * 100.0))
            self.f1 = (fr * dx / (mx * 100.0), fb * dy / (my * 100.0))
            self.per_mm = (dx / mx, dy / my)
            self.at = struct.unpack_from("<I", data, 4)[0]
        else:
            self.at = 0
            if key == 0x9AC6CDD7:
                l, t, r, b, inch = struct.unpack_from("<4hH", data, 6)
                self.at = 22
            else:
                l = t = r = b = 0
                inch = 96
                at = 18
                worg = wext = None
                while True:
                    size, fn = struct.unpack_from("<IH", data, at)
                    if fn == 0x020B and worg is None:
                        worg = struct.unpack_from("<2h", data, at + 6)[::-1]
                    if fn == 0x020C and wext is None:
                        wext = struct.unpack_from("<2h", data, at + 6)[::-1]
                    if fn == 0:
                        break
                    at += 2 * size
                ox, oy = worg or (0, 0)
                ex, ey = wext or (0, 0)
                l, t, r, b = ox, oy, ox + abs(ex), oy + abs(ey)
            self.f0, self.f1 = (float(l), float(t)), (float(r), float(b))
            self.per_mm = (inch / 25.4, inch / 25.4)
            self.dc.update(mode=8, worg=(l, t), vorg=(l, t), wext=(r - l, b - t), vext=(r - l, b - t))
            self.at += 18

    # coordinates
    def scale(self):
        d = self.dc
        if d["mode"] == 1:
            return 1.0, 1.0
        if d["mode"] in (7, 8):
            sx = d["vext"][0] / d["wext"][0]
            sy = d["vext"][1] / d["wext"][1]
            if d["mode"] == 7:
                m = min(abs(sx), abs(sy))
                sx, sy = math.copysign(m, sx), math.copysign(m, sy)
            return sx, sy
        u = [0.1, 0.01, 0.254, 0.0254, 25.4 / 1440][d["mode"] - 2]
        return self.per_mm[0] * u, -self.per_mm[1] * u

    def map(self, x, y):
        sx, sy = self.scale()
        d = self.dc
        rx = (x - d["worg"][0]) * sx + d["vorg"][0]
        ry = (y - d["worg"][1]) * sy + d["vorg"][1]
        L, T, R, B = self.rect
        fx = (rx - self.f0[0]) * (R - L) / (self.f1[0] - self.f0[0]) + L
        fy = (ry - self.f0[1]) * (B - T) / (self.f1[1] - self.f0[1]) + T
        return math.floor(fx + 0.5), math.floor(fy + 0.5)

    def use(self):
        self.cv.pen = self.dc["pen"]
        self.cv.brush = self.dc["brush"]

    def shape(self, pts, closed):
        dev = []
        for x, y in pts:
            p = self.map(x, y)
            if not dev or dev[-1] != p:
                dev.append(p)
        self.use()
        if closed:
            if self.cv.brush[1] == "solid":
                self.cv.fill_polygon(dev, self.cv.brush[0])
        self.cv.path(dev, closed)

    def moveto(self, x, y):
        self.dc["pos"] = (x, y)
        self.cv.pos, self.cv.dots = self.map(x, y), 0

    def lineto(self, x, y):
        a, b = self.map(*self.dc["pos"]), self.map(x, y)
        if self.cv.pos != a:
            self.cv.pos, self.cv.dots = a, 0
        self.use()
        self.cv.dots = self.cv.segment(a[0], a[1], b[0], b[1], self.cv.dots)
        self.cv.pos = b
        self.dc["pos"] = (x, y)

    def rectangle(self, l, t, r, b):
        (l, t), (r, b) = self.map(l, t), self.map(r, b)
        self.use()
        cv = self.cv
        l, r = min(l, r), max(l, r)
        t, b = min(t, b), max(t, b)
        if cv.brush[1] == "solid":
            for yy in range(t, b - 1):
                for xx in range(l, r - 1):
                    cv.put(xx, yy, cv.brush[0])
        if r > l and b > t:
            cv.path([(l, t), (r - 1, t), (r - 1, b - 1), (l, b - 1)], True)

    @staticmethod
    def ellipse_points(box, a0, a1, out):
        l, t, r, b = box
        cx, cy = (l + r - 1) / 2.0, (t + b - 1) / 2.0
        rx, ry = (r - l - 1) / 2.0, (b - t - 1) / 2.0
        quarter = min(max(math.ceil(max(abs(rx), abs(ry)) / 4), 2.0), 64.0)
        step = math.pi / 2 / quarter
        n = max(1, int(math.ceil((a1 - a0) / step - 1e-9)))
        for k in range(n + 1):
            a = a0 + (a1 - a0) * k / n
            out.append((cx + rx * math.cos(a), cy - ry * math.sin(a)))

    @staticmethod
    def ordered(l, t, r, b):
        return min(l, r), min(t, b), max(l, r), max(t, b)

    def ellipse(self, *box):
        pts = []
        self.ellipse_points(self.ordered(*box), 0, 2 * math.pi, pts)
        self.shape(pts[:-1], True)

    def arc(self, box, start, end, kind):
        l, t, r, b = self.ordered(*box)
        cx, cy = (l + r - 1) / 2.0, (t + b - 1) / 2.0
        rx, ry = max((r - l - 1) / 2.0, 0.5), max((b - t - 1) / 2.0, 0.5)
        a0 = math.atan2(-(start[1] - cy) / ry, (start[0] - cx) / rx)
        a1 = math.atan2(-(end[1] - cy) / ry, (end[0] - cx) / rx)
        if a1 <= a0:
            a1 += 2 * math.pi
        pts = []
        self.ellipse_points((l, t, r, b), a0, a1, pts)
        if kind == "pie":
            pts.append((cx, cy))
        self.shape(pts, kind != "arc")

    def roundrect(self, box, w, h):
        l, t, r, b = self.ordered(*box)
        w, h = min(abs(w), r - l), min(abs(h), b - t)
        if w < 2 or h < 2:
            return self.rectangle(l, t, r, b)
        p = []
        pi = math.pi
        self.ellipse_points((r - w, t, r, t + h), 0, pi / 2, p)
        self.ellipse_points((l, t, l + w, t + h), pi / 2, pi, p)
        self.ellipse_points((l, b - h, l + w, b), pi, 1.5 * pi, p)
        self.ellipse_points((r - w, b - h, r, b), 1.5 * pi, 2 * pi, p)
        self.shape(p, True)

    def text(self, x, y, s, options=0, box=None):
        d = self.dc
        if d["align"] & TA_UPDATECP:
            x, y = d["pos"]
        sx, sy = self.scale()
        L, T, R, B = self.rect
        height = math.floor(d["font"] * abs(sy * (B - T) / (self.f1[1] - self.f0[1])) + 0.5)
        cv = self.cv
        saved_clip = None if cv.b.clip is None else set(cv.b.clip)
        if box is not None:
            (a, b), (c, e) = self.map(box[0], box[1]), self.map(box[2], box[3])
            bl, bt, br, bb = min(a, c), min(b, e), max(a, c), max(b, e)
            if options & ETO_OPAQUE:
                cv.fill(bl, bt, br, bb, d["bk"])
            if options & ETO_CLIPPED:
                cv.intersect(bl, bt, br, bb)
        w, h, bits = text_mask(height, s)
        _, _, ascent = text_metrics(height)
        ox = oy = 0
        al = d["align"]
        if al & TA_CENTER == TA_CENTER:
            ox = -(w // 2)
        elif al & TA_CENTER == TA_RIGHT:
            ox = -w
        if al & TA_BASELINE == TA_BASELINE:
            oy = -ascent
        elif al & TA_BASELINE == TA_BOTTOM:
            oy = -h
        px, py = self.map(x, y)
        rx, ry = px + ox, py + oy
        if d["bkmode"] == 2:
            cv.fill(rx, ry, rx + w, ry + h, d["bk"])
        for (u, v) in bits:
            cv.put(rx + u, ry + v, d["text"])
        cv.b.clip = saved_clip

    def blit(self, dest, rop, bmp, src):
        l, t, r, b = dest
        (a, c), (e, f) = self.map(l, t), self.map(r, b)
        if rop not in (cg.SRCCOPY, cg.SRCAND, cg.SRCPAINT, cg.SRCINVERT):
            return
        cg.blit(self.cv.b, a, c, e - a, f - c, bmp, src[0], src[1], src[2] - src[0], src[3] - src[1],
                rop)

    @staticmethod
    def dib(info, bits):
        w, h, _, bpp = struct.unpack_from("<iiHH", info, 4)
        assert bpp == 24
        bmp = cg.Bitmap(w, abs(h), 24, WHITE)
        stride = (w * 3 + 3) // 4 * 4
        for row in range(abs(h)):
            y = abs(h) - 1 - row if h > 0 else row
            for x in range(w):
                bl, g, r = bits[row * stride + 3 * x: row * stride + 3 * x + 3]
                bmp.px[y][x] = r | (g << 8) | (bl << 16)
        return bmp, h > 0

    def dib_blit(self, info, bits, dest, rop, src, bottom_up_source):
        bmp, bottom_up = self.dib(info, bits)
        if bottom_up_source and bottom_up:
            top = bmp.h - src[3]
            src = (src[0], top, src[2], top + src[3] - src[1])
        self.blit(dest, rop, bmp, src)

    def select(self, o):
        kind, v = o
        self.dc[kind] = v

    def play(self):
        data, at = self.data, self.at
        while True:
            if self.emf:
                t, size = struct.unpack_from("<II", data, at)
                self.emf_record(t, data[at:at + size])
                if t == 14:
                    return
                at += size
            else:
                size, fn = struct.unpack_from("<IH", data, at)
                self.wmf_record(fn, data[at:at + 2 * size])
                if fn == 0:
                    return
                at += 2 * size

    @staticmethod
    def pen(style, colour):
        s = style & 0xF
        return ("pen", (colour & 0xFFFFFF, "solid" if s in (0, 6) else "clear" if s == 5 else "dot"))

    @staticmethod
    def brush(style, colour):
        return ("brush", (colour & 0xFFFFFF, "solid" if style in (0, 2) else "clear"))

    def emf_record(self, t, r):
        i32 = lambda at: struct.unpack_from("<i", r, at)[0]
        u32 = lambda at: struct.unpack_from("<I", r, at)[0]
        d = self.dc
        if t == 9 and d["mode"] in (7, 8) and i32(8) and i32(12):
            d["wext"] = (i32(8), i32(12))
        elif t == 10:
            d["worg"] = (i32(8), i32(12))
        elif t == 11 and d["mode"] in (7, 8) and i32(8) and i32(12):
            d["vext"] = (i32(8), i32(12))
        elif t == 12:
            d["vorg"] = (i32(8), i32(12))
        elif t == 17:
            d["mode"] = u32(8)
        elif t == 18:
            d["bkmode"] = u32(8)
        elif t == 22:
            d["align"] = u32(8)
        elif t == 24:
            d["text"] = u32(8) & 0xFFFFFF
        elif t == 25:
            d["bk"] = u32(8) & 0xFFFFFF
        elif t == 27:
            self.moveto(i32(8), i32(12))
        elif t == 54:
            self.lineto(i32(8), i32(12))
        elif t == 33:
            self.saved.append(dict(d))
        elif t == 34:
            n = i32(8)
            idx = len(self.saved) + n
            self.dc = self.saved[idx]
            del self.saved[idx:]
        elif t == 37:
            h = u32(8)
            if h & 0x80000000:
                n = h & 0x7FFFFFFF
                greys = [0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0]
                if n <= 4:
                    self.select(("brush", (greys[n], "solid")))
                elif n == 5:
                    self.select(("brush", (0, "clear")))
                elif n <= 8:
                    self.select(("pen", (WHITE if n == 6 else BLACK, "clear" if n == 8 else "solid")))
            elif h in self.objs:
                self.select(self.objs[h])
        elif t == 40:
            self.objs.pop(u32(8), None)
        elif t == 38:
            self.objs[u32(8)] = self.pen(u32(12), u32(24))
        elif t == 95:
            self.objs[u32(8)] = self.pen(u32(28), u32(40))
        elif t == 39:
            self.objs[u32(8)] = self.brush(u32(12), u32(16))
        elif t == 82:
            self.objs[u32(8)] = ("font", i32(12))
        elif t == 42:
            self.ellipse(*struct.unpack_from("<4i", r, 8))
        elif t == 43:
            self.rectangle(*struct.unpack_from("<4i", r, 8))
        elif t == 44:
            self.roundrect(struct.unpack_from("<4i", r, 8), i32(24), i32(28))
        elif t in (45, 46, 47):
            self.arc(struct.unpack_from("<4i", r, 8), struct.unpack_from("<2i", r, 24),
                     struct.unpack_from("<2i", r, 32), {45: "arc", 46: "chord", 47: "pie"}[t])
        elif t in (3, 4, 86, 87):
            n = u32(24)
            f = "<%dh" if t >= 86 else "<%di"
            v = struct.unpack_from(f % (2 * n), r, 28)
            self.shape(list(zip(v[0::2], v[1::2])), t in (3, 86))
        elif t == 84:
            x, y, n, off, opts = struct.unpack_from("<iiIII", r, 36)
            box = struct.unpack_from("<4i", r, 56)
            s = r[off:off + 2 * n].decode("utf-16-le")
            self.text(x, y, s, opts, box if opts & (ETO_OPAQUE | ETO_CLIPPED) else None)
        elif t == 81:
            x, y, sx, sy, scx, scy, ob, cb, obits, cbits, usage, rop, cx, cy = struct.unpack_from(
                "<6i4IIIii", r, 24)
            self.dib_blit(r[ob:ob + cb], r[obits:obits + cbits], (x, y, x + cx, y + cy), rop,
                          (sx, sy, sx + scx, sy + scy), True)
        elif t == 76:
            x, y, cx, cy, rop, sx, sy = struct.unpack_from("<4iIii", r, 24)
            ob, cb, obits, cbits = struct.unpack_from("<4I", r, 84)
            self.dib_blit(r[ob:ob + cb], r[obits:obits + cbits], (x, y, x + cx, y + cy), rop,
                          (sx, sy, sx + cx, sy + cy), False)

    def wmf_record(self, fn, r):
        n = (len(r) - 6) // 2
        w = struct.unpack_from(f"<{n}h", r, 6)
        u32 = lambda i: struct.unpack_from("<I", r, 6 + 2 * i)[0]
        d = self.dc
        if fn == 0x0201:
            d["bk"] = u32(0) & 0xFFFFFF
        elif fn == 0x0102:
            d["bkmode"] = w[0]
        elif fn == 0x0103:
            d["mode"] = w[0]
        elif fn == 0x012E:
            d["align"] = w[0] & 0xFFFF
        elif fn == 0x0209:
            d["text"] = u32(0) & 0xFFFFFF
        elif fn == 0x020B:
            d["worg"] = (w[1], w[0])
        elif fn == 0x020C and d["mode"] in (7, 8) and w[0] and w[1]:
            d["wext"] = (w[1], w[0])
        elif fn == 0x020D:
            d["vorg"] = (w[1], w[0])
        elif fn == 0x020E and d["mode"] in (7, 8) and w[0] and w[1]:
            d["vext"] = (w[1], w[0])
        elif fn == 0x001E:
            self.saved.append(dict(d))
        elif fn == 0x0127:
            idx = len(self.saved) + w[0] if w[0] < 0 else w[0] - 1
            self.dc = self.saved[idx]
            del self.saved[idx:]
        elif fn == 0x012D:
            if w[0] in self.objs:
                self.select(self.objs[w[0]])
        elif fn == 0x01F0:
            self.objs.pop(w[0], None)
        elif fn in (0x02FA, 0x02FC, 0x02FB):
            slot = min(i for i in range(1000) if i not in self.objs)
            if fn == 0x02FA:
                self.objs[slot] = self.pen(w[0] & 0xFFFF, u32(3))
            elif fn == 0x02FC:
                self.objs[slot] = self.brush(w[0] & 0xFFFF, u32(1))
            else:
                self.objs[slot] = ("font", w[0])
        elif fn == 0x0214:
            self.moveto(w[1], w[0])
        elif fn == 0x0213:
            self.lineto(w[1], w[0])
        elif fn in (0x0324, 0x0325):
            c = w[0]
            self.shape([(w[1 + 2 * i], w[2 + 2 * i]) for i in range(c)], fn == 0x0324)
        elif fn == 0x041B:
            self.rectangle(w[3], w[2], w[1], w[0])
        elif fn == 0x0418:
            self.ellipse(w[3], w[2], w[1], w[0])
        elif fn == 0x061C:
            self.roundrect((w[5], w[4], w[3], w[2]), w[1], w[0])
        elif fn in (0x0817, 0x081A, 0x0830):
            self.arc((w[7], w[6], w[5], w[4]), (w[3], w[2]), (w[1], w[0]),
                     {0x0817: "arc", 0x081A: "pie", 0x0830: "chord"}[fn])
        elif fn == 0x0521:
            c = w[0]
            pad = (c + 1) // 2
            self.text(w[2 + pad], w[1 + pad], r[8:8 + c].decode("latin-1"))
        elif fn == 0x0A32:
            c, opts = w[2], w[3] & 0xFFFF
            has = opts & (ETO_OPAQUE | ETO_CLIPPED)
            at = 6 + 2 * (8 if has else 4)
            self.text(w[1], w[0], r[at:at + c].decode("latin-1"), opts,
                      (w[4], w[5], w[6], w[7]) if has else None)
        elif fn in (0x0B41, 0x0F43):
            stretch = fn == 0x0B41
            params = 10 if stretch else 11
            rop = u32(0)
            if stretch:
                sh, sw, sy, sx, h, wd, y, x = w[2:10]
                bottom = False
            else:
                sh, sw, sy, sx, h, wd, y, x = w[3:11]
                bottom = True
            dib = r[6 + 2 * params:]
            info = dib[:40]
            self.dib_blit(info, dib[40:], (x, y, x + wd, y + h), rop, (sx, sy, sx + sw, sy + sh), bottom)


# ---- output ----

def picture(data, w, h, bg, rect):
    cv = Canvas(w, h, bg)
    Player(cv, data, rect).play()
    return cv


class Canvas:
    """canvas_golden's bitmap with the pen and brush of the player."""

    def __init__(self, w, h, bg):
        self.b = cg.Bitmap(w, h, 24, bg)
        self.pos = (0, 0)
        self.dots = 0

    @property
    def pen(self):
        return self.b.pen

    @pen.setter
    def pen(self, v):
        self.b.pen = v

    @property
    def brush(self):
        return self.b.brush

    @brush.setter
    def brush(self, v):
        self.b.brush = v

    def put(self, x, y, c):
        self.b.put(x, y, c)

    def fill(self, l, t, r, b, c):
        for y in range(t, b):
            for x in range(l, r):
                self.b.put(x, y, c)

    def fill_polygon(self, pts, c):
        self.b.fill_polygon(pts, c)

    def path(self, pts, closed):
        self.b.path(pts, closed)

    def segment(self, *a):
        return self.b.segment(*a)

    def intersect(self, l, t, r, b):
        self.b.ensure_clip()
        self.b.clip = {(x, y) for (x, y) in self.b.clip if l <= x < r and t <= y < b}


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "fixtures")
    folder = os.path.join(root, "metafile")
    os.makedirs(folder, exist_ok=True)
    for name, make in MADE.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(make())
    with open(os.path.join(root, "metafile_golden.txt"), "w") as out:
        out.write("# Made by metafile_golden.py; do not edit.\n")
        for name, w, h, bg, rect in CASES:
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            if rect is None:
                _, mw, mh = size_of(data)
                rect = (0, 0, mw, mh)
                w, h = max(w, mw), max(h, mh)
            cv = picture(data, w, h, bg, rect)
            out.write(f"case {name} {w} {h} {bg:06X} {' '.join(map(str, rect))}\n")
            out.write("expect\n")
            for y in range(h):
                out.write(" ".join(f"{cv.b.colour(x, y):06X}" for x in range(w)) + "\n")
            out.write("end\n")


if __name__ == "__main__":
    main()
