#!/usr/bin/env python3
"""Reference answers of the colour arithmetic, computed from its rules (HSL on
0..240 rounded half to even, hue divided by 239 on the way back, shades by
luminance steps, blends with a single-precision factor). Plain Python 3.

    python3 tests/trayicon/colors_golden.py > tests/trayicon/fixtures/colors_golden.txt

Lines: "hsl COLOUR H S L", "rgb H S L COLOUR", "darker COLOUR N COLOUR",
"lighter COLOUR N COLOUR", "blend A B N COLOUR"; colours hex 0xBBGGRR.
"""

import struct


def rgb(c):
    return c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF


def pack(r, g, b):
    return r | (g << 8) | (b << 16)


def to_hsl(c):
    r, g, b = (v / 255 for v in rgb(c))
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
    return pack(*(round(p * x + q * (1 - x)) for p, q in zip(rgb(a), rgb(b))))


def main():
    colours = [0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x808080, 0xC8D0D4, 0x6A240A,
               0x123456, 0xFEDCBA, 0x7F7F80, 0x010203, 0xA0D9FF, 0x385D3F, 0xB99D7F, 0x00FFFF]
    print("# Made by colors_golden.py; do not edit.")
    for c in colours:
        print("hsl %06X %d %d %d" % ((c,) + to_hsl(c)))
    for h in range(0, 241, 20):
        for s in (0, 60, 120, 240):
            for l in (0, 30, 120, 121, 200, 240, 255):
                print("rgb %d %d %d %06X" % (h, s, l, from_hsl(h, s, l)))
    print("rgb 239 240 120 %06X" % from_hsl(239, 240, 120))
    for c in colours:
        for n in (0, 10, 20, 50, 100, 255):
            print("darker %06X %d %06X" % (c, n, darker(c, n)))
            print("lighter %06X %d %06X" % (c, n, lighter(c, n)))
    for a, b in ((0x6A240A, 0xFFFFFF), (0x000000, 0xC8D0D4), (0x123456, 0xFEDCBA)):
        for n in (0, 1, 40, 77, 80, 128, 153, 254, 255):
            print("blend %06X %06X %d %06X" % (a, b, n, blend(a, b, n)))


if __name__ == "__main__":
    main()
