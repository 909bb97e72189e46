// Borders and frames of the library's controls.
#include <QVariant>
#include <QWidget>

#include "trayicon/NcCommon.h"

using qz::TCanvas;
using qz::TRect;

// Draws one-pixel borders, bevels, etched grooves, rounded outlines, focus dots and drop shadows
// on a canvas, and asks Qt widgets to repaint. DrawSides is the primitive the bevel, box and style
// functions build on. It paints left and top in one colour and right and bottom in another, then
// returns the rectangle shrunk past what it drew, so callers chain calls ring by ring from the
// outside in. Right and Bottom are exclusive, so the last painted column and row are Right-1 and
// Bottom-1. ULFrameColor and LRFrameColor give the upper-left and lower-right colour for each
// frame style ordinal below 11, and clNone there makes DrawSides skip that half.
const TColor ULFrameColor[11] = {COLOR_WINDOW,       COLOR_3DDKSHADOW, COLOR_BTNSHADOW,
                                 COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW,  qz::clNone,
                                 COLOR_3DDKSHADOW,   qz::clNone,       COLOR_BTNSHADOW,
                                 COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW};
const TColor LRFrameColor[11] = {COLOR_WINDOW,    COLOR_3DDKSHADOW,   COLOR_BTNHIGHLIGHT,
                                 COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, qz::clNone,
                                 COLOR_BTNFACE,   qz::clNone,         COLOR_BTNHIGHLIGHT,
                                 COLOR_BTNSHADOW, COLOR_BTNSHADOW};

namespace {

// Outer upper-left, outer lower-right, inner upper-left, inner lower-right.
constexpr TColor kCtlRaised[4] = {COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_BTNHIGHLIGHT,
                                  COLOR_BTNSHADOW};
// Swaps light and dark relative to kCtlRaised and puts the darkest shade on the inner upper-left
// ring.
constexpr TColor kCtlLowered[4] = {COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW,
                                   COLOR_3DLIGHT};
constexpr TColor kButtonUp[4] = {COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW, COLOR_3DLIGHT,
                                 COLOR_BTNSHADOW};
// Pressed button: a BTNTEXT outer ring and a BTNSHADOW inner ring, each the same colour on all
// four sides.
constexpr TColor kButtonDown[4] = {COLOR_BTNTEXT, COLOR_BTNTEXT, COLOR_BTNSHADOW, COLOR_BTNSHADOW};

// Uses whatever pen the caller has set; moving first makes each call a separate segment.
void Line(TCanvas& c, int x0, int y0, int x1, int y1) {
    c.MoveTo(x0, y0);
    c.LineTo(x1, y1);
}

// Paints two nested one-pixel rings: colors[0] and [1] on the outer edge, then colors[2] and [3]
// inside the rectangle the first ring returns. The result is bounds shrunk by 2 on each side in
// sides, so (0,0,20,10) with all sides gives (2,2,18,8).
TRect TwoRings(TCanvas& canvas, const TRect& bounds, const TColor (&colors)[4], TSides sides) {
    const TRect r = DrawBevel(canvas, bounds, colors[0], colors[1], 1, sides);
    return DrawBevel(canvas, r, colors[2], colors[3], 1, sides);
}

// Moves only the edges named in sides inward by n; Right and Bottom shrink by subtracting. For
// example, (0,0,10,10) with {sdLeft,sdTop} and n=2 gives (2,2,10,10).
TRect Inset(const TRect& r, TSides sides, int n) {
    return qz::Rect(
        r.Left + (sides.Contains(sdLeft) ? n : 0), r.Top + (sides.Contains(sdTop) ? n : 0),
        r.Right - (sides.Contains(sdRight) ? n : 0), r.Bottom - (sides.Contains(sdBottom) ? n : 0));
}

// The two-pixel etched ring of grooves and bumps.
TRect Etched(TCanvas& c, const TRect& b, TColor ul, TColor lr, TSides s) {
    const bool left = s.Contains(sdLeft), top = s.Contains(sdTop), right = s.Contains(sdRight),
               bottom = s.Contains(sdBottom);
    // These single pixels patch line ends at corners where a side is omitted, so the groove or
    // bump still closes there; each picks ul or lr by which neighbouring sides are present. They
    // come first, and the line passes that follow may paint over them.
    if (right)
        c.SetPixel(b.Right - 1, b.Top, lr);
    if (top && !right)
        c.SetPixel(b.Right - 1, b.Top, ul);
    if (bottom)
        c.SetPixel(b.Left, b.Bottom - 1, lr);
    if (left && !bottom)
        c.SetPixel(b.Left, b.Bottom - 1, ul);
    if (top && !left)
        c.SetPixel(b.Left, b.Top + 1, lr);
    if (left && !top)
        c.SetPixel(b.Left + 1, b.Top, lr);
    if (bottom && !right)
        c.SetPixel(b.Right - 1, b.Bottom - 2, ul);
    if (right && !bottom)
        c.SetPixel(b.Right - 2, b.Bottom - 1, ul);
    // The lr ring sits one pixel down and right of b.
    DrawSides(c, qz::Rect(b.Left + 1, b.Top + 1, b.Right, b.Bottom), lr, lr, s);
    // The ul ring sits one pixel up and left and is drawn second, so it wins wherever the two
    // rings overlap. Together they cover two pixels on each drawn side, hence the inset of 2.
    DrawSides(c, qz::Rect(b.Left, b.Top, b.Right - 1, b.Bottom - 1), ul, ul, s);
    return Inset(b, s, 2);
}

}  // namespace

// Left and top use ulColor, right and bottom use lrColor. clNone skips that pair of edges, but the
// returned rectangle is still inset by 1 on every side in sides. Pen.Color is left at the last
// colour used.
TRect DrawSides(TCanvas& canvas, const TRect& bounds, TColor ulColor, TColor lrColor,
                TSides sides) {
    const TRect& b = bounds;
    if (ulColor != qz::clNone) {
        canvas.Pen.Color = ulColor;
        if (sides.Contains(sdLeft))
            Line(canvas, b.Left, b.Top, b.Left, b.Bottom);
        if (sides.Contains(sdTop))
            Line(canvas, b.Left, b.Top, b.Right, b.Top);
    }
    if (lrColor != qz::clNone) {
        canvas.Pen.Color = lrColor;
        if (sides.Contains(sdRight))
            Line(canvas, b.Right - 1, b.Top, b.Right - 1, b.Bottom);
        if (sides.Contains(sdBottom))
            Line(canvas, b.Left, b.Bottom - 1, b.Right, b.Bottom - 1);
    }
    return Inset(b, sides, 1);
}

// Draws width nested rings in the same two colours, each DrawSides call working inside the
// previous result. A width of 0 or less draws nothing and returns bounds. For example, width 3 on
// (0,0,20,10) with all sides gives (3,3,17,7).
TRect DrawBevel(TCanvas& canvas, const TRect& bounds, TColor ulColor, TColor lrColor, int width,
                TSides sides) {
    // A one-pixel pen keeps each pass to one pixel, which the inset of 1 per ring relies on.
    canvas.Pen.Width = 1;
    TRect r = bounds;
    for (int i = 0; i < width; ++i)
        r = DrawSides(canvas, r, ulColor, lrColor, sides);
    return r;
}

TRect DrawCtl3DBorder(TCanvas& canvas, const TRect& bounds, bool lowered) {
    return DrawCtl3DBorderSides(canvas, bounds, lowered, AllSides);
}

TRect DrawCtl3DBorderSides(TCanvas& canvas, const TRect& bounds, bool lowered, TSides sides) {
    // lowered picks kCtlLowered, otherwise kCtlRaised; the result is inset by 2 on each drawn
    // side.
    return TwoRings(canvas, bounds, lowered ? kCtlLowered : kCtlRaised, sides);
}

TRect DrawButtonBorder(TCanvas& canvas, const TRect& bounds, bool lowered) {
    return DrawButtonBorderSides(canvas, bounds, lowered, AllSides);
}

TRect DrawButtonBorderSides(TCanvas& canvas, const TRect& bounds, bool lowered, TSides sides) {
    return TwoRings(canvas, bounds, lowered ? kButtonDown : kButtonUp, sides);
}

TRect DrawColorButtonBorder(TCanvas& canvas, const TRect& bounds, TColor color, bool lowered) {
    return DrawColorButtonBorderSides(canvas, bounds, color, lowered, AllSides);
}

TRect DrawColorButtonBorderSides(TCanvas& canvas, const TRect& bounds, TColor color, bool lowered,
                                 TSides sides) {
    // Shades come from color, not system colours. The lower-right of both rings is always darker
    // (100 outside, 50 inside). The upper-left is darker too when lowered, otherwise lighter (100
    // outside, 40 inside).
    const TColor d100 = DarkerColor(color, 100), d50 = DarkerColor(color, 50);
    const TColor colors[4] = {lowered ? d100 : LighterColor(color, 100), d100,
                              lowered ? d50 : LighterColor(color, 40), d50};
    return TwoRings(canvas, bounds, colors, sides);
}

TRect DrawBorder(TCanvas& canvas, const TRect& bounds, TFrameStyleEx style) {
    return DrawBorderSides(canvas, bounds, style, AllSides);
}

TRect DrawBorderSides(TCanvas& canvas, const TRect& bounds, TFrameStyleEx style, TSides sides) {
    if (style == fsFlatRounded)  // no colours of its own: the flat style's
        return DrawRoundedFlatBorder(canvas, bounds, ULFrameColor[fsFlat], sides);
    // Any style at or past the tables' size draws nothing and returns bounds unchanged;
    // fsFlatRounded never gets here.
    if (style >= std::size(ULFrameColor))
        return bounds;
    const TColor ul = ULFrameColor[style], lr = LRFrameColor[style];
    // fsNone and any unlisted style reach default and draw nothing.
    switch (style) {
        case fsFlat:
        case fsStatus:
        case fsPopup:
            return DrawSides(canvas, bounds, ul, lr, sides);
        case fsLowered:
        case fsRaised:
            // The table colours are not used here; the two-ring palettes kCtlLowered and
            // kCtlRaised decide the look.
            return DrawCtl3DBorderSides(canvas, bounds, style == fsLowered, sides);
        case fsButtonDown:
        case fsButtonUp:
            return DrawButtonBorderSides(canvas, bounds, style == fsButtonDown, sides);
        case fsFlatBold:
            // Two rings in the same table colours, so the result is inset by 2.
            return DrawBevel(canvas, bounds, ul, lr, 2, sides);
        case fsGroove:
        case fsBump:
            // Etched takes ul and lr from the style's table entries, and their order decides
            // groove versus bump.
            return Etched(canvas, bounds, ul, lr, sides);
        default:
            return bounds;
    }
}

TRect DrawColorBorder(TCanvas& canvas, const TRect& bounds, TColor color, TFrameStyleEx style) {
    return DrawColorBorderSides(canvas, bounds, color, style, AllSides);
}

TRect DrawColorBorderSides(TCanvas& canvas, const TRect& bounds, TColor color, TFrameStyleEx style,
                           TSides sides) {
    const TColor d50 = DarkerColor(color, 50), d100 = DarkerColor(color, 100);
    const TColor l50 = LighterColor(color, 50), l100 = LighterColor(color, 100);
    // Every shade derives from the one base colour. fsFlatRounded is drawn here as a bump, not a
    // rounded outline, and fsNone and unlisted styles draw nothing.
    switch (style) {
        case fsFlat:
            return DrawSides(canvas, bounds, d50, d50, sides);
        case fsGroove:
            return Etched(canvas, bounds, d50, l100, sides);
        case fsBump:
        case fsFlatRounded:
            return Etched(canvas, bounds, l100, d50, sides);
        case fsLowered:
            // Two single rings: the outer one is dark upper-left and light lower-right (d50/l100),
            // the inner one deeper (d100/l50). fsRaised below mirrors it, and both return bounds
            // inset by 2.
            return DrawSides(canvas, DrawSides(canvas, bounds, d50, l100, sides), d100, l50, sides);
        case fsRaised:
            return DrawSides(canvas, DrawSides(canvas, bounds, l50, d100, sides), l100, d50, sides);
        case fsButtonDown:
        case fsButtonUp:
            return DrawColorButtonBorderSides(canvas, bounds, color, style == fsButtonDown, sides);
        case fsStatus:
            return DrawSides(canvas, bounds, d50, l100, sides);
        case fsPopup:
            return DrawSides(canvas, bounds, l100, d50, sides);
        case fsFlatBold:
            return DrawSides(canvas, DrawSides(canvas, bounds, d50, d50, sides), d50, d50, sides);
        default:
            return bounds;
    }
}

TRect DrawBox(TCanvas& canvas, const TRect& bounds, TColor color) {
    DrawSides(canvas, bounds, color, color, AllSides);
    return Inset(bounds, AllSides, 1);
}

// Paints only L-shaped marks about length pixels long at the four corners, each running along one
// edge and round the corner onto the other. The middle of each edge stays blank, yet the result is
// still inset by 1 on all sides.
TRect DrawBoxCorners(TCanvas& canvas, const TRect& bounds, TColor color, int length) {
    const TRect& b = bounds;
    const int n = length;
    canvas.Pen.Color = color;
    canvas.MoveTo(b.Left, b.Top + n - 1);
    canvas.LineTo(b.Left, b.Top);
    canvas.LineTo(b.Left + n, b.Top);
    canvas.MoveTo(b.Right - n, b.Top);
    canvas.LineTo(b.Right - 1, b.Top);
    canvas.LineTo(b.Right - 1, b.Top + n);
    canvas.MoveTo(b.Right - 1, b.Bottom - n);
    canvas.LineTo(b.Right - 1, b.Bottom - 1);
    canvas.LineTo(b.Right - 1 - n, b.Bottom - 1);
    canvas.MoveTo(b.Left + n - 1, b.Bottom - 1);
    canvas.LineTo(b.Left, b.Bottom - 1);
    canvas.LineTo(b.Left, b.Bottom - 1 - n);
    return Inset(b, AllSides, 1);
}

// Outlines bounds with a dotted pen. The clear brush stops Rectangle from filling the inside, and
// the brush is set back to solid afterwards.
TRect DrawDashedBorder(TCanvas& canvas, const TRect& bounds, TColor color) {
    canvas.Pen.Style = qz::psDot;
    canvas.Pen.Color = color;
    canvas.Brush.Style = qz::bsClear;
    canvas.Rectangle(bounds);
    canvas.Brush.Style = qz::bsSolid;
    return Inset(bounds, AllSides, 1);
}

// Paints every second pixel black along each edge, starting one pixel in, so the top-left corner
// pixel stays unpainted. For example, (0,0,6,4) gets y 1 and 3 in columns x 0 and 5, and x 1, 3
// and 5 in rows y 0 and 3.
TRect DrawFocusBorder(TCanvas& canvas, const TRect& bounds) {
    const TRect& b = bounds;
    for (int y = b.Top + 1; y < b.Bottom; y += 2) {
        canvas.SetPixel(b.Left, y, qz::clBlack);
        canvas.SetPixel(b.Right - 1, y, qz::clBlack);
    }
    for (int x = b.Left + 1; x < b.Right; x += 2) {
        canvas.SetPixel(x, b.Top, qz::clBlack);
        canvas.SetPixel(x, b.Bottom - 1, qz::clBlack);
    }
    return Inset(b, AllSides, 1);
}

// Shortens each drawn edge by two pixels at any end that meets another drawn side, then adds one
// diagonal pixel at that corner, giving a one-pixel rounded corner. It returns the area between
// the shortened lines, inset by 2 on each drawn side, so (0,0,10,10) with all sides gives
// (2,2,8,8).
TRect DrawRoundedFlatBorder(TCanvas& canvas, const TRect& bounds, TColor color, TSides sides) {
    const TRect& b = bounds;
    const bool left = sides.Contains(sdLeft), top = sides.Contains(sdTop),
               right = sides.Contains(sdRight), bottom = sides.Contains(sdBottom);
    const int ys = top ? b.Top + 2 : b.Top, ye = bottom ? b.Bottom - 2 : b.Bottom;
    const int xs = left ? b.Left + 2 : b.Left, xe = right ? b.Right - 2 : b.Right;
    canvas.Pen.Color = color;
    if (left)
        Line(canvas, b.Left, ys, b.Left, ye);
    if (top)
        Line(canvas, xs, b.Top, xe, b.Top);
    if (right)
        Line(canvas, b.Right - 1, ys, b.Right - 1, ye);
    if (bottom)
        Line(canvas, xs, b.Bottom - 1, xe, b.Bottom - 1);
    if (left && top)
        canvas.SetPixel(b.Left + 1, b.Top + 1, color);
    if (top && right)
        canvas.SetPixel(b.Right - 2, b.Top + 1, color);
    if (right && bottom)
        canvas.SetPixel(b.Right - 2, b.Bottom - 2, color);
    if (left && bottom)
        canvas.SetPixel(b.Left + 1, b.Bottom - 2, color);
    return qz::Rect(xs, ys, xe, ye);
}

// Layers, from the outside in: the outer style, then borderWidth rings of borderColor, then the
// inner style, each drawn inside the previous result; the inner step's result is returned. Flat
// outlines use flatColor shifted by flatColorAdjustment. fsStatus and fsPopup use bevelWidth rings
// of shadow and highlight colours, and other styles fall back to DrawBorderSides.
TRect DrawInnerOuterBorders(TCanvas& canvas, const TRect& bounds, TFrameStyleEx outerStyle,
                            TFrameStyleEx innerStyle, int borderWidth, TSides sides, int bevelWidth,
                            TColor borderColor, TColor highlightColor, TColor shadowColor,
                            TColor flatColor, int flatColorAdjustment, TColor controlColor,
                            TColor parentColor, bool transparent, bool softInnerFlatBorder) {
    TRect w = bounds;
    const TColor flat = AdjustColor(flatColor, flatColorAdjustment);
    // One ring in a single colour on the requested sides.
    auto ring = [&](const TRect& r, TColor c) { return DrawBevel(canvas, r, c, c, 1, sides); };
    switch (outerStyle) {
        case fsFlat:
            w = ring(w, flat);
            break;
        case fsFlatBold:
            w = DrawBevel(canvas, w, flat, flat, 2, sides);
            break;
        case fsFlatRounded: {
            // framed means border rings or an inner style will be drawn inside the rounded
            // outline.
            const bool framed = borderWidth > 0 || innerStyle != fsNone;
            // These rings paint only the two pixels under the rounded outline, and their results
            // are discarded. The outer ring, in parentColor, fills what the cut corners expose;
            // the inner one uses borderColor when framed, otherwise controlColor. In transparent
            // mode the parent ring is skipped and the inner ring is painted only when framed.
            if (!transparent)
                ring(ring(w, parentColor), framed ? borderColor : controlColor);
            else if (framed)
                ring(Inset(w, sides, 1), borderColor);
            // The rounded outline goes on top, and w moves in by 2 on each drawn side.
            w = DrawRoundedFlatBorder(canvas, w, flat, sides);
            break;
        }
        case fsStatus:
            w = DrawBevel(canvas, w, shadowColor, highlightColor, bevelWidth, sides);
            break;
        case fsPopup:
            w = DrawBevel(canvas, w, highlightColor, shadowColor, bevelWidth, sides);
            break;
        default:
            w = DrawBorderSides(canvas, w, outerStyle, sides);
    }
    // A borderWidth of 0 or less adds nothing.
    if (borderWidth > 0)
        w = DrawBevel(canvas, w, borderColor, borderColor, borderWidth, sides);
    switch (innerStyle) {
        case fsFlat:
            // The soft variant's four lines stop one pixel short of each corner, leaving the
            // corners unpainted. All four sides are drawn and inset whatever sides holds.
            if (!softInnerFlatBorder)
                return ring(w, flat);
            canvas.Pen.Color = flat;
            Line(canvas, w.Left, w.Top + 1, w.Left, w.Bottom - 1);
            Line(canvas, w.Left + 1, w.Top, w.Right - 1, w.Top);
            Line(canvas, w.Right - 1, w.Top + 1, w.Right - 1, w.Bottom - 1);
            Line(canvas, w.Left + 1, w.Bottom - 1, w.Right - 1, w.Bottom - 1);
            return Inset(w, AllSides, 1);
        case fsFlatBold:
            return DrawBevel(canvas, w, flat, flat, 2, sides);
        case fsFlatRounded:
            // As for the outer rounded style, background rings are painted under the outline:
            // borderColor outside, then controlColor inside unless transparent.
            if (!transparent)
                ring(ring(w, borderColor), controlColor);
            else
                ring(w, borderColor);
            return DrawRoundedFlatBorder(canvas, w, flat, sides);
        case fsStatus:
            return DrawBevel(canvas, w, shadowColor, highlightColor, bevelWidth, sides);
        case fsPopup:
            return DrawBevel(canvas, w, highlightColor, shadowColor, bevelWidth, sides);
        default:
            return DrawBorderSides(canvas, w, innerStyle, sides);
    }
}

// Frames a width by height area whose origin is the canvas origin. Unless transparent, two rings
// of color are painted first on all sides, so the style is drawn over a known background. Flat
// styles use frameColor. Other styles use the system-colour tables when color is COLOR_WINDOW,
// otherwise shades derived from color. Return values are discarded.
void DrawFrame(TCanvas& canvas, int width, int height, TFrameStyleEx style, TColor color,
               TColor frameColor, TSides sides, bool transparent) {
    const TRect bounds = qz::Rect(0, 0, width, height);
    if (!transparent)
        DrawBevel(canvas, bounds, color, color, 2, AllSides);
    if (style == fsFlat)
        DrawSides(canvas, bounds, frameColor, frameColor, sides);
    else if (style == fsFlatBold)
        DrawBevel(canvas, bounds, frameColor, frameColor, 2, sides);
    else if (color == COLOR_WINDOW)
        DrawBorderSides(canvas, bounds, style, sides);
    else
        DrawColorBorderSides(canvas, bounds, color, style, sides);
}

// Blends shadowColor into pixels below and right of bounds in shadowDepth one-pixel bands. Ring i
// lies i-1 pixels further out than ring 1 and starts 2*depth-i pixels in from the left and top
// edges, which offsets the shadow. The weight passed to BlendColors starts at 128 and drops by
// step per ring.
void DrawDropShadow(TCanvas& canvas, const TRect& bounds, int shadowDepth, TColor shadowColor) {
    if (shadowDepth <= 0)
        return;
    const TRect& b = bounds;
    // step uses integer division: depth 3 gives step 42 and weights 128, 86 and 44, while a depth
    // over 128 gives step 0, so every ring uses 128.
    const int d = shadowDepth, step = 128 / d;
    auto blend = [&](int x, int y, int alpha) {
        const TColor pixel = canvas.Pixel(x, y);
        if (pixel < 0)
            return;  // off the canvas: nothing to blend with
        canvas.SetPixel(x, y, BlendColors(shadowColor, pixel, static_cast<std::uint8_t>(alpha)));
    };
    // Each ring is traced as a short vertical stub at its left end, the bottom row, a corner
    // pixel, a stub at the top of the right side and the right column, with single pixels joining
    // the diagonals.
    for (int i = 1; i <= d; ++i) {
        const int a = 128 - (i - 1) * step;
        for (int y = b.Bottom - 1; y <= b.Bottom + i - 2; ++y)
            blend(b.Left + 2 * d - i, y, a);
        blend(b.Left + 2 * d - i + 1, b.Bottom + i - 2, a);
        for (int x = b.Left + 2 * d - i + 1; x <= b.Right + i - 2; ++x)
            blend(x, b.Bottom + i - 1, a);
        blend(b.Right + i - 2, b.Bottom + i - 2, a);
        for (int x = b.Right - 1; x <= b.Right + i - 2; ++x)
            blend(x, b.Top + 2 * d - i, a);
        blend(b.Right + i - 2, b.Top + 2 * d - i + 1, a);
        for (int y = b.Top + 2 * d - i + 1; y <= b.Bottom + i - 2; ++y)
            blend(b.Right + i - 1, y, a);
    }
}

// Skips a null, hidden or fully covered window; otherwise schedules a repaint of only the given
// rectangle, converted from edges to QRect's position and size.
void InvalidateWindowFrame(QWidget* window, const TRect& bounds) {
    if (window == nullptr || !window->isVisible() || window->visibleRegion().isEmpty())
        return;
    window->update(QRect(bounds.Left, bounds.Top, bounds.Width(), bounds.Height()));
}

// Walks direct children only, since children() is not recursive. Each child widget whose
// Transparent property converts to 1 is scheduled for repaint, and other widgets and non-widget
// children are skipped.
void InvalidateControls(QWidget* container) {
    if (container == nullptr)
        return;
    for (QObject* child : container->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w == nullptr)
            continue;
        const QVariant v = w->property("Transparent");
        if (v.isValid() && v.toInt() == 1)
            w->update();
    }
}
