#!/usr/bin/env python3
"""Reference pictures of owner-drawn gradient menu items, computed from their
rules on top of drawing_golden.py. The output is committed; the menu test
paints each item with the test's cell font (CELL below) and compares every
pixel, caption and shortcut included.

    python3 tests/trayicon/menu_golden.py > tests/trayicon/fixtures/menu_golden.txt
    python3 tests/trayicon/menu_golden.py --bar > tests/trayicon/fixtures/menubar_golden.txt

The cell font: every character a 6 x 13 cell, the glyph the pixels of a
5 x 9 box from row 2 where (x + y + code) % 3 == 0, a bold one the whole box.
A caption starts 6 pixels right of the icon bar (centred on a bar item); a
shortcut ends 10 pixels left of the item's right edge; a default item's
texts are bold.

With --bar: items of a form's menu bar as the menu test shows them on
screen, each under the state the screen gives it, run as on Windows XP.
Item sizes follow the platform's measure (the caption's width + 16) and the
controller's (22 high); an item's picture starts in COLOR_MENU, as the
platform hands it over.

File format, one item per line:
    case NAME WIDTH HEIGHT                   (a 24-bit picture filled with black)
    item CAPTION SHORTCUT FLAGS IMAGEINDEX STATE FULL
        FLAGS: letters c checked, r radio, d default, x disabled, i image list, b bar item,
        t themes on;
        "." for none; SHORTCUT "." for none
    expect                                   (then HEIGHT lines of WIDTH hex colours)
    end
The controller uses gcsCustom with the colours below; the image list is one
16 x 16 picture, image(u, v) below, transparent where it is None.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drawing_golden as dg  # noqa: E402

SEL_START, SEL_STOP, FRAME = 0xC2EEFF, 0x3060A0, 0x800000
BAR_START, BAR_STOP, MENU, FONT = 0xFFFFFF, dg.COLOR_BTNFACE, dg.COLOR_WINDOW, 0x123456
COLOR_GRAYTEXT, COLOR_BTNHIGHLIGHT, COLOR_MENU = dg.sysc(17), dg.sysc(20), dg.sysc(4)
ODS_SELECTED, ODS_HOT, ODS_INACTIVE, ODS_NOACCEL = 0x1, 0x40, 0x80, 0x100
CELL_W, CELL_H, CELL_ASCENT = 6, 13, 10
GD_HORIZONTAL_END, GD_VERTICAL_END = 2, 5
IMAGE = 16


def image(u, v):
    if (u + v) % 5 == 0:
        return None
    return dg.pack(u * 16, v * 16, 128)


def fill(cv, r, c):
    cv.fill(r[0], r[1], r[2], r[3], c)


CHECK = ["......#", ".....##", "#...###", "##.###.", "#####..", ".###...", "..#...."]
BULLET = ["..##..", ".####.", "######", "######", ".####.", "..##.."]


def glyph(cv, bar, rows):
    cl = bar[0] + (bar[2] - bar[0] - 16) // 2
    ct = bar[1] + (bar[3] - bar[1] - 16) // 2
    left, top = cl + (16 - len(rows[0])) // 2, ct + (16 - len(rows)) // 2
    for y, row in enumerate(rows):
        for x, ch in enumerate(row):
            if ch == "#":
                cv.put(left + x, top + y, dg.COLOR_BTNTEXT)


def check_box(cv, flags, bar, selected, full, shows_image):
    inner = dg.box(cv, (bar[0] + 1, bar[1] + 1, bar[2] - 3, bar[3] - 1), FRAME)
    dark = dg.darker(dg.rgb(SEL_STOP), 40)
    if selected:
        fill(cv, inner, dark)
    elif full:
        dg.paint_gradient(cv, inner, GD_HORIZONTAL_END, dark, SEL_START)
    else:
        fill(cv, inner, SEL_STOP)
    if not shows_image:
        glyph(cv, bar, BULLET if "r" in flags else CHECK)


def paint(cv, flags, index, state, full):
    w, h = cv.w, cv.h
    rect = (0, 0, w, h)
    images = "i" in flags
    shows_image = images and 0 <= index < 1
    bar = (0, 0, IMAGE + 8 if images else 24, h)
    on_bar = "b" in flags
    text = list(rect) if on_bar else [bar[2], 0, w, h]
    font = FONT

    def selection(r):
        if full:
            dg.paint_gradient(cv, r, GD_HORIZONTAL_END, SEL_START, SEL_STOP)
        else:
            fill(cv, r, SEL_STOP)

    selected = bool(state & ODS_SELECTED)
    if on_bar:
        if selected or state & ODS_HOT:
            selection(dg.box(cv, (1, 1, w - 1, h - 1), FRAME))
        else:
            fill(cv, text, dg.sysc(30) if "t" in flags else dg.COLOR_BTNFACE)
    else:
        if selected and "x" not in flags:
            selection(dg.box(cv, rect, FRAME))
            if "c" in flags:
                check_box(cv, flags, bar, True, full, shows_image)
        else:
            if full:
                dg.paint_gradient(cv, bar, GD_VERTICAL_END, BAR_START, BAR_STOP)
            else:
                fill(cv, bar, BAR_STOP)
            if "c" in flags:
                check_box(cv, flags, bar, selected, full, shows_image)
            fill(cv, text, MENU)
        text[0] += 6
        if shows_image:
            x0, y0 = bar[0] + 3, bar[1] + 3
            pts = [(u, v) for v in range(IMAGE) for u in range(IMAGE) if image(u, v) is not None]
            if "x" in flags:
                for u, v in pts:
                    cv.put(x0 + u + 1, y0 + v + 1, COLOR_BTNHIGHLIGHT)
                for u, v in pts:
                    cv.put(x0 + u, y0 + v, dg.COLOR_BTNSHADOW)
            else:
                for u, v in pts:
                    cv.put(x0 + u, y0 + v, image(u, v))
    if on_bar and state & ODS_INACTIVE:  # from Windows 98 and 2000 on
        font = COLOR_GRAYTEXT
    if "x" in flags:
        font = COLOR_GRAYTEXT
    return text, font


def cell_text(cv, caption, rect, flags, hide_prefix, colour, bold):
    """A single-line, vertically centred DrawText in the cell font, clipped
    to rect, left-aligned unless flags holds "center" or "right"; "&x"
    underlines x unless hide_prefix."""
    text, underline, i = "", -1, 0
    while i < len(caption):
        if caption[i] == "&" and i + 1 < len(caption):
            i += 1
            if caption[i] != "&" and underline < 0:
                underline = len(text)
        text += caption[i]
        i += 1
    l, t, r, b = rect
    w = CELL_W * len(text)
    if "center" in flags:
        left = l + dg.tdiv(r - l - w, 2)
    elif "right" in flags:
        left = r - w
    else:
        left = l
    top = t + dg.tdiv(b - t - CELL_H, 2)

    def put(x, y):
        if l <= x < r and t <= y < b:
            cv.put(x, y, colour)

    for n, ch in enumerate(text):
        for y in range(2, 11):
            for x in range(5):
                if bold or (x + y + ord(ch)) % 3 == 0:
                    put(left + CELL_W * n + x, top + y)
    if underline >= 0 and not hide_prefix:
        for x in range(CELL_W):
            put(left + CELL_W * underline + x, top + CELL_ASCENT + 1)


def cases():
    out = []

    def case(name, w, h, caption, shortcut, flags, index, state, full=1):
        cv = dg.Canvas(w, h, 0)
        text, font = paint(cv, flags, index, state, full)
        if caption == "-":
            cv.pen = dg.COLOR_BTNSHADOW
            dg.line(cv, text[0], text[1] + 1, text[2], text[1] + 1)
        else:
            bold = "d" in flags
            on_bar = "b" in flags
            cell_text(cv, caption, text, "center" if on_bar else "", False, font, bold)
            if shortcut != "." and not on_bar:
                cell_text(cv, shortcut, (text[0], text[1], text[2] - 10, text[3]), "right",
                          False, font, bold)
        out.append((name, cv, caption, shortcut, flags, index, state, full))

    case("separator", 60, 5, "-", ".", ".", -1, 0)
    case("separator_images", 60, 5, "-", ".", "i", -1, 0)
    case("plain", 90, 22, "Open", ".", ".", -1, 0)
    case("shortcut", 110, 22, "&Open", "Ctrl+O", ".", -1, 0)
    case("shortcut_selected", 110, 22, "&Open", "Ctrl+O", ".", -1, ODS_SELECTED)
    case("checked", 90, 22, "Wrap", ".", "c", -1, 0)
    case("checked_selected", 90, 22, "Wrap", ".", "c", -1, ODS_SELECTED)
    case("checked_selected_plain", 90, 22, "Wrap", ".", "c", -1, ODS_SELECTED, full=0)
    case("checked_plain", 90, 22, "Wrap", ".", "c", -1, 0, full=0)
    case("checked_image", 90, 22, "Wrap", ".", "ci", 0, 0)
    case("checked_image_selected", 90, 22, "Wrap", ".", "ci", 0, ODS_SELECTED)
    case("checked_index_count", 90, 22, "Wrap", ".", "ci", 1, 0)
    case("checked_index_negative", 90, 22, "Wrap", ".", "ci", -2, 0)
    case("radio", 90, 22, "Large", ".", "cr", -1, 0)
    case("radio_selected", 90, 22, "Large", ".", "cr", -1, ODS_SELECTED)
    case("default", 90, 22, "Show", ".", "d", -1, 0)
    case("default_shortcut", 130, 22, "&Restore", "Alt+R", "d", -1, 0)
    case("default_shortcut_image", 130, 22, "&Restore", "Alt+R", "di", -1, ODS_SELECTED)
    case("disabled", 90, 22, "Save", ".", "x", -1, 0)
    case("disabled_selected", 90, 22, "Save", ".", "x", -1, ODS_SELECTED)
    case("disabled_image", 90, 22, "Save", ".", "xi", 0, 0)
    case("image", 90, 22, "Print", ".", "i", 0, 0)
    case("bar", 50, 20, "File", ".", "b", -1, 0)
    case("bar_selected", 50, 20, "File", ".", "b", -1, ODS_SELECTED)
    case("bar_hot", 50, 20, "File", ".", "b", -1, ODS_HOT)
    case("bar_themed", 50, 20, "File", ".", "bt", -1, 0)
    case("bar_themed_hot", 50, 20, "File", ".", "bt", -1, ODS_HOT)
    case("checked_themed", 90, 22, "Wrap", ".", "ct", -1, 0)
    return out


def bar_cases():
    """Bar items as the screen shows them; state as the bridge gives it."""
    out = []

    def case(name, caption, state, hide_prefix=False):
        w, h = CELL_W * len(caption) + 16, 22
        cv = dg.Canvas(w, h, COLOR_MENU)  # what the platform hands over
        text, font = paint(cv, "b", -1, state, 1)
        cell_text(cv, caption, text, "center", hide_prefix, font, False)
        out.append((name, cv, caption, ".", "b", -1, state, 1))

    # Under the mouse in the active form; access keys not yet used.
    case("bar_hot", "&File", ODS_HOT | ODS_NOACCEL)
    # The same with the user's setting that hides underlines until then.
    case("bar_hot_hidden", "&File", ODS_HOT | ODS_NOACCEL, hide_prefix=True)
    case("bar_plain", "&Edit", ODS_NOACCEL)
    # The form is not the active window: grey text.
    case("bar_inactive", "&Edit", ODS_INACTIVE | ODS_NOACCEL)
    case("bar_inactive_file", "&File", ODS_INACTIVE | ODS_NOACCEL)
    # The drop-down open from the keyboard: selected, underline shown.
    case("bar_selected", "&File", ODS_SELECTED)
    return out


def main():
    out = sys.stdout
    out.write("# Made by menu_golden.py; do not edit.\n")
    out.write("syscolors " + " ".join("%06X" % c for c in dg.SYSCOLORS) + "\n")
    for name, cv, caption, shortcut, flags, index, state, full in (
            bar_cases() if "--bar" in sys.argv[1:] else cases()):
        out.write("case %s %d %d\n" % (name, cv.w, cv.h))
        out.write("item %s %s %s %d %d %d\n" % (caption, shortcut, flags, index, state, full))
        out.write("expect\n")
        for y in range(cv.h):
            out.write(" ".join("%06X" % cv.get(x, y) for x in range(cv.w)) + "\n")
        out.write("end\n")


if __name__ == "__main__":
    main()
