// Group bar backgrounds, LED and percentage bars, arrow and close glyphs, the
// highlight ring, flat check boxes and radio buttons.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "trayicon/NcCommon.h"
#include "trayicon/NcGrafx.h"
#include "trayicon/NcThemeSrv.h"

using qz::TCanvas;
using qz::TPoint;
using qz::TRect;

namespace {

// Every percentage-to-pixel conversion below goes through this, so ties land on the even
// neighbour: 50% of a 5-pixel bar is 2.5, which gives 2, while 50% of a 7-pixel bar is 3.5, which
// gives 4.
int Round(double v) {
    return static_cast<int>(std::nearbyint(v));  // halves to even, as the original's Round
}

// A negative n shrinks the rectangle on all four sides: Inflated((0,0,10,10), -2) gives (2,2,8,8).
TRect Inflated(const TRect& r, int n) {
    return qz::Rect(r.Left - n, r.Top - n, r.Right + n, r.Bottom + n);
}

// The filled part of a percentage bar.
TRect FilledPart(const TRect& b, TOrientation orientation, int percent) {
    // At 100% or more the whole bar is returned, so 150% fills no further than 100%. Below that, a
    // vertical bar grows up from the bottom and a horizontal one grows right from the left. For a
    // 200-pixel-wide bar at 37%, Right = Left + 74.
    if (percent >= 100)
        return b;
    if (orientation == orVertical)
        return qz::Rect(b.Left, b.Bottom - Round(percent * b.Height() / 100.0), b.Right, b.Bottom);
    return qz::Rect(b.Left, b.Top, b.Left + Round(percent * b.Width() / 100.0), b.Bottom);
}

// The part not covered by `filled`, on the side the bar grows toward. When `filled` is the whole
// bar, the result has zero height or width.
TRect RestPart(const TRect& b, const TRect& filled, TOrientation orientation) {
    if (orientation == orVertical)
        return qz::Rect(b.Left, b.Top, b.Right, filled.Top);
    return qz::Rect(filled.Right, b.Top, b.Right, b.Bottom);
}

// The glyphs' colour, left in the brush.
void GlyphColor(TCanvas& canvas, TNcUIStyle style, bool enabled, bool closeX) {
    // A disabled glyph always takes the button shadow colour, whatever the style.
    if (!enabled) {
        canvas.Brush.Color = COLOR_BTNSHADOW;
        return;
    }
    // With XP themes on, a drop-down button element is drawn into a scratch bitmap and its pixel
    // at (8,10), inside the 16 x 20 element, becomes the glyph colour. If that colour is too close
    // to the window colour, the dark shadow is used instead.
    if (style == uiWindowsXP && VisualStyles().GetThemesEnabled()) {
        qz::TBitmap sample;
        sample.SetPixelFormat(qz::pf24bit);
        sample.SetSize(17, 21);
        VisualStyles().DrawElement(&sample.Canvas(),
                                   TVisualStyles::GetElementDetails(tcDropDownButtonNormal),
                                   qz::Rect(0, 0, 16, 20));
        TColor c = sample.Canvas().Pixel(8, 10);
        if (ColorsTooClose(c, COLOR_WINDOW))
            c = COLOR_3DDKSHADOW;
        canvas.Brush.Color = c;
        return;
    }
    // Windows 95 look, and the XP look while themes are off (there is no
    // theme to sample then).
    if (closeX)
        canvas.Brush.Color = qz::clBlack;
    else
        canvas.Brush.Color =
            ColorsTooClose(canvas.Brush.Color, qz::clBlack) ? COLOR_3DDKSHADOW : qz::clBlack;
}

// Saves pen and brush; the glyph paints with a clear pen.
class GlyphScope {
public:
    // The pen and brush are copied before their styles change, and the destructor puts them back
    // on every return path. Copying is deleted so that the restore runs exactly once.
    explicit GlyphScope(TCanvas& c) : c_(c), pen_(c.Pen), brush_(c.Brush) {
        c.Pen.Style = qz::psClear;
        c.Brush.Style = qz::bsSolid;
    }
    ~GlyphScope() {
        c_.Pen = pen_;
        c_.Brush = brush_;
    }
    GlyphScope(const GlyphScope&) = delete;
    GlyphScope& operator=(const GlyphScope&) = delete;

private:
    TCanvas& c_;
    qz::TPen pen_;
    qz::TBrush brush_;
};

// Both ends are inclusive, so x0..x1 sets x1 - x0 + 1 pixels in the brush colour that GlyphColor
// chose.
void Row(TCanvas& c, int x0, int x1, int y) {
    for (int x = x0; x <= x1; ++x)
        c.SetPixel(x, y, c.Brush.Color);
}

void Column(TCanvas& c, int x, int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
        c.SetPixel(x, y, c.Brush.Color);
}

}  // namespace

// With XP themes on, only the explorer bar root element is drawn. The classic style, or a display
// without full colour, draws nothing and leaves the caller's background. Otherwise the preset
// colour styles replace the given start and stop colours.
void DrawGroupBarBackground(TCanvas& canvas, const TRect& bounds, TNcVisualStyle visualStyle,
                            TNcGradientColorStyle colorStyle, TNcGroupBarGradientPath path,
                            TColor startColor, TColor stopColor) {
    if (visualStyle == vsWinXP && VisualStyles().GetThemesEnabled()) {
        VisualStyles().DrawElement(&canvas, TVisualStyles::GetElementDetails(tebExplorerBarRoot),
                                   bounds);
        return;
    }
    if (visualStyle == vsClassic || !FullColorSupported)
        return;
    TColor first = startColor, second = stopColor;
    if (colorStyle != gcsCustom)
        GetGradientGroupBarColors(colorStyle, first, second);
    // Swapping puts the first colour at the far end of the gradient.
    if (path == gpBottomToTop)
        std::swap(first, second);
    PaintGradient(canvas, bounds, gdHorizontalEnd, first, second);
}

void DrawLEDBar(TCanvas& canvas, const TRect& bounds, TOrientation orientation, TColor barColor,
                TColor backColor, int segments, int percent, bool themeAware, bool transparent) {
    percent = std::clamp(percent, 0, 100);
    const TRect& b = bounds;
    // The themed chunk fills the bar inset by one pixel. For a horizontal bar 98 pixels wide
    // inside the inset at 50%, the chunk is 49 pixels wide.
    if (themeAware && VisualStyles().GetThemesEnabled()) {
        TRect area = Inflated(b, -1);
        if (orientation == orHorizontal) {
            area.Right = area.Left + Round(percent * area.Width() / 100.0);
            VisualStyles().DrawElement(&canvas, TVisualStyles::GetElementDetails(tpChunk), area);
        } else {
            // A vertical chunk is drawn into its own bitmap, run through FlipBitmap and then
            // copied. The bitmap's height is at least 1, even at 0%.
            area.Top = area.Bottom - Round(percent * area.Height() / 100.0);
            if (area.Width() <= 0)
                return;
            qz::TBitmap part;
            part.SetPixelFormat(qz::pf24bit);
            part.SetSize(area.Width(), std::max(area.Height(), 1));
            VisualStyles().DrawElement(&part.Canvas(),
                                       TVisualStyles::GetElementDetails(tpChunkVert),
                                       qz::Rect(0, 0, part.Width(), part.Height()));
            FlipBitmap(part);
            qz::BitBlt(canvas, area.Left, area.Top, part.Width(), part.Height(), part.Canvas(), 0,
                       0, qz::SRCCOPY);
        }
        return;
    }
    // d is the bar's length along the direction it grows; the segments divide it.
    const bool vertical = orientation == orVertical;
    const int d = vertical ? b.Height() : b.Width();
    if (d <= 0)
        return;
    // Between one segment and one segment a pixel: no division by zero, no
    // segment of no size.
    segments = std::clamp(segments, 1, d);
    // On a bar of 80 pixels or less, more than 10 segments becomes 10. Leftover length then adds
    // whole segments. For example, d = 100 with 40 segments gives s = 2, which uses 80 pixels and
    // leaves 20, adding 10 segments for 50. With d = 25 and 20 segments, s = 2 and segments = 10,
    // leaving 5, which adds 2 for 12.
    int s = d / segments;
    if (d <= 80 && segments > 10) {
        s = d / 10;
        segments = 10;
    }
    if (s > 0)
        segments += (d - s * segments) / s;
    // m splits what is still left over between the two ends to centre the segments. For d = 25 and
    // 12 segments of 2, m = (25 - 24) / 2 = 0.
    const int m = (d - s * segments) / 2;
    const qz::TPen savedPen = canvas.Pen;
    const qz::TBrush savedBrush = canvas.Brush;
    canvas.Brush.Style = qz::bsSolid;
    // When the bar is opaque, the margins at both ends are painted in the back colour, and the pen
    // is then set to the back colour so that each segment is outlined in it.
    if (!transparent) {
        canvas.Pen.Style = qz::psClear;
        canvas.Brush.Color = backColor;
        if (vertical) {
            canvas.Rectangle(b.Left, b.Top, b.Right + 1, b.Top + m + 1);
            canvas.Rectangle(b.Left, b.Bottom - m - 1, b.Right + 1, b.Bottom + 1);
        } else {
            canvas.Rectangle(b.Left, b.Top, b.Left + m + 1, b.Bottom + 1);
            canvas.Rectangle(b.Right - m - 1, b.Top, b.Right + 1, b.Bottom + 1);
        }
        canvas.Pen.Style = qz::psSolid;
        canvas.Pen.Color = backColor;
    } else {
        canvas.Pen.Style = qz::psClear;
    }
    // Integer division rounds down: 99% of 10 segments lights 9, so the last segment lights only
    // at 100%.
    const int lit = percent * segments / 100;
    // k = 1 is the bottom segment of a vertical bar and the leftmost of a horizontal one. A
    // transparent bar stops after the last lit segment, so unlit segments are left undrawn.
    for (int k = 1; k <= segments; ++k) {
        if (k > lit && transparent)
            break;
        TRect r = vertical
                      ? qz::Rect(b.Left, b.Top + m + s * (segments - k), b.Right,
                                 b.Top + m + s * (segments - k) + s)
                      : qz::Rect(b.Left + m + s * (k - 1), b.Top, b.Left + m + s * k, b.Bottom);
        if (transparent) {
            ++r.Left;
            ++r.Top;
        }
        canvas.Brush.Color = k <= lit ? barColor : backColor;
        canvas.Rectangle(r);
    }
    // The pen and brush are restored by hand here; every path after they were saved reaches these
    // lines.
    canvas.Pen = savedPen;
    canvas.Brush = savedBrush;
}

namespace {

// The percentage text centred on the bar, drawn clipped into `part` (solid
// brush: the part is filled first).
void PercentText(TCanvas& canvas, const TRect& bounds, const TRect& part, const std::string& text,
                 TColor textColor) {
    // Without text only the part is filled. With text, TextRect clips to `part`, so drawing the
    // same centred string once into the filled part and once into the rest, in swapped colours,
    // changes the text colour where the bar's edge crosses it.
    if (text.empty()) {
        canvas.FillRect(part);
        return;
    }
    const int x = (bounds.Left + bounds.Right) / 2;
    // The height of "X" stands for the line height when centring the text vertically.
    const int y = bounds.Top + (bounds.Height() - canvas.TextHeight("X")) / 2;
    canvas.Font.Color = textColor;
    canvas.TextRect(part, x, y, text);
}

class TextScope {
public:
    // SetTextAlign returns the alignment it replaces, which is kept so the destructor can restore
    // it. Centre alignment makes x the midpoint of the text.
    explicit TextScope(TCanvas& c)
        : c_(c), align_(c.SetTextAlign(qz::TA_CENTER)), font_(c.Font.Color), brush_(c.Brush) {}
    ~TextScope() {
        c_.SetTextAlign(align_);
        c_.Font.Color = font_;
        c_.Brush = brush_;
    }
    TextScope(const TextScope&) = delete;
    TextScope& operator=(const TextScope&) = delete;

private:
    TCanvas& c_;
    std::uint32_t align_;
    TColor font_;
    qz::TBrush brush_;
};

// An empty label sends PercentText down its fill-only path. The 16-character buffer holds any
// unsigned value plus "%".
std::string PercentLabel(int percent, bool showText) {
    if (!showText)
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "%u%%", static_cast<unsigned>(percent));
    return text;
}

}  // namespace

void DrawPercentBar(TCanvas& canvas, const TRect& bounds, TOrientation orientation, TColor barColor,
                    TColor backColor, int percent, bool showText, bool transparent) {
    // The text names the percent given (150 shows "150%"); a negative one
    // counts as 0 rather than wrapping into a huge unsigned number.
    percent = std::max(percent, 0);
    const std::string text = PercentLabel(percent, showText);
    const TRect filled = FilledPart(bounds, orientation, percent);
    const TRect rest = RestPart(bounds, filled, orientation);
    // The scope is created before the brush and font change, so both are restored on return.
    TextScope scope(canvas);
    canvas.Brush.Style = qz::bsSolid;
    canvas.Brush.Color = barColor;
    // The filled part gets the bar colour with text in the back colour. The rest gets the reverse.
    PercentText(canvas, bounds, filled, text, backColor);
    canvas.Brush.Color = backColor;
    // A clear brush leaves the rest unpainted: with no text nothing is drawn there, and with text
    // only the glyphs are drawn.
    if (transparent)
        canvas.Brush.Style = qz::bsClear;
    if (text.empty()) {
        if (!transparent)
            canvas.FillRect(rest);
    } else {
        PercentText(canvas, bounds, rest, text, barColor);
    }
}

void DrawGradientPercentBar(TCanvas& canvas, const TRect& bounds, TOrientation orientation,
                            TColor barStartColor, TColor barStopColor, TColor backStartColor,
                            TColor backStopColor, TGradientDirection direction, int percent,
                            bool showText, bool transparent) {
    // The text names the percent given (150 shows "150%"); a negative one
    // counts as 0 rather than wrapping into a huge unsigned number.
    percent = std::max(percent, 0);
    const std::string text = PercentLabel(percent, showText);
    const TRect filled = FilledPart(bounds, orientation, percent);
    const TRect rest = RestPart(bounds, filled, orientation);
    TextScope scope(canvas);
    // The text is drawn with a clear brush so the gradient shows between the glyphs. The rest's
    // gradient is painted only when the bar is opaque, and its text goes on top of it.
    PaintGradient(canvas, filled, direction, barStartColor, barStopColor);
    canvas.Brush.Style = qz::bsClear;
    if (!text.empty())
        PercentText(canvas, bounds, filled, text, backStartColor);
    if (!transparent)
        PaintGradient(canvas, rest, direction, backStartColor, backStopColor);
    if (!text.empty())
        PercentText(canvas, bounds, rest, text, barStartColor);
}

void DrawHighlightBox(TCanvas& canvas, const TRect& bounds, TGradientDirection direction,
                      TColor startColor, TColor stopColor) {
    if (!FullColorSupported)
        return;
    // The caller's clip comes back as it was, not cleared.
    const int level = canvas.SaveDC();
    // Excluding the bounds shrunk by 2 leaves only a 2-pixel ring for the gradient. A 20 x 20 box
    // keeps its 16 x 16 centre untouched.
    canvas.ExcludeClipRect(Inflated(bounds, -2));
    PaintGradient(canvas, bounds, direction, startColor, stopColor);
    canvas.RestoreDC(level);
}

void DrawDropDownArrow(TCanvas& canvas, const TRect& bounds, TNcUIStyle style, bool pressed,
                       bool enabled) {
    GlyphScope scope(canvas);
    GlyphColor(canvas, style, enabled, false);
    // p moves the glyph one pixel right and down when pressed, here even when disabled. e lifts it
    // one pixel for an even height. With Top = 0 and height 20, the Windows 95 tip row is 0 + 10 +
    // 2 - 1 = 11.
    const int p = pressed ? 1 : 0, e = bounds.Height() % 2 == 0 ? 1 : 0;
    const int x = bounds.Left + bounds.Width() / 2 + p;
    if (style == uiWindows95) {
        const int y = bounds.Top + bounds.Height() / 2 + 2 - e + p;
        // The rows grow from 1 pixel at y to 7 pixels at y - 3, a triangle whose tip points down
        // at y.
        for (int i = 0; i < 4; ++i)
            Row(canvas, x - i, x + i, y - i);
    } else {
        const int y = bounds.Top + bounds.Height() / 2 + 4 - e + p;
        // A six-point chevron with its tip at (x, y) and arms rising 7 pixels.
        const TPoint pts[] = {{x, y},     {x - 4, y - 5}, {x - 3, y - 7},
                              {x, y - 3}, {x + 3, y - 7}, {x + 5, y - 5}};
        canvas.Polygon(pts);
    }
}

void DrawSpinArrow(TCanvas& canvas, const TRect& bounds, TNcUIStyle style, TDirection direction,
                   bool pressed, bool enabled) {
    GlyphScope scope(canvas);
    GlyphColor(canvas, style, enabled, false);
    // On an even height the centre moves up one row.
    int x = bounds.Left + bounds.Width() / 2, y = bounds.Top + bounds.Height() / 2;
    if (bounds.Height() % 2 == 0)
        --y;
    if (style == uiWindowsXP) {
        // The XP offsets are looked up by the low two bits of `direction`.
        static constexpr int dx[4] = {0, 0, -1, -3}, dy[4] = {4, 2, 0, 0};
        x += dx[direction & 3];
        y += dy[direction & 3];
    } else if (direction == dirUp || direction == dirDown) {
        ++y;
    } else {
        x -= 2;
    }
    // Unlike the drop-down arrow, a pressed spin arrow moves only while enabled.
    if (enabled && pressed) {
        ++x;
        ++y;
    }
    if (style == uiWindows95) {
        // Rows or columns grow from 1 to 7 pixels. Up has its tip at y - 3 and its base at y; down
        // has its base at y - 3 and its tip at y. Left has its tip at column x; right has its tip
        // at x + 3.
        for (int i = 0; i < 4; ++i) {
            switch (direction) {
                case dirUp:
                    Row(canvas, x - i, x + i, y - 3 + i);
                    break;
                case dirDown:
                    Row(canvas, x - i, x + i, y - i);
                    break;
                case dirLeft:
                    Column(canvas, x + i, y - i, y + i);
                    break;
                default:
                    Column(canvas, x + 3 - i, y - i, y + i);
            }
        }
        return;
    }
    // Each case is a five-pixel-deep chevron with a notch cut into its open side.
    std::array<TPoint, 6> pts;
    switch (direction) {
        case dirUp:
            pts = {{{x, y - 5}, {x + 4, y}, {x + 1, y}, {x, y - 2}, {x - 1, y}, {x - 4, y}}};
            break;
        case dirDown:
            pts = {{{x, y},
                    {x + 4, y - 5},
                    {x + 1, y - 5},
                    {x, y - 3},
                    {x - 1, y - 5},
                    {x - 4, y - 5}}};
            break;
        case dirLeft:
            pts = {{{x, y},
                    {x + 5, y - 4},
                    {x + 5, y - 1},
                    {x + 3, y},
                    {x + 5, y + 1},
                    {x + 5, y + 4}}};
            break;
        default:
            pts = {{{x + 5, y}, {x, y - 4}, {x, y - 1}, {x + 2, y}, {x, y + 1}, {x, y + 4}}};
    }
    canvas.Polygon(pts);
}

void DrawCloseX(TCanvas& canvas, const TRect& bounds, TNcUIStyle style, bool pressed,
                bool enabled) {
    GlyphScope scope(canvas);
    GlyphColor(canvas, style, enabled, true);
    int cx = bounds.Left + bounds.Width() / 2, cy = bounds.Top + bounds.Height() / 2;
    const bool even = bounds.Height() % 2 == 0;
    // With an even height and pressed, cy neither drops nor rises, so it still lands one row below
    // the unpressed position. Bounds 0..16 give (8, 7) unpressed and (9, 8) pressed.
    if (enabled && pressed) {
        ++cx;
        if (!even)
            ++cy;
    } else if (even) {
        --cy;
    }
    // Twelve points trace an X: four arms meeting at a small diamond around (cx, cy).
    const TPoint pts[] = {{cx, cy - 1},     {cx + 2, cy - 3}, {cx + 5, cy - 3}, {cx + 2, cy},
                          {cx + 5, cy + 4}, {cx + 2, cy + 3}, {cx, cy + 1},     {cx - 2, cy + 4},
                          {cx - 4, cy + 3}, {cx - 1, cy},     {cx - 4, cy - 3}, {cx - 1, cy - 3}};
    canvas.Polygon(pts);
}

void DrawCheckBox(TCanvas& canvas, const TRect& bounds, TCheckBoxState state,
                  TNcButtonDisplayState displayState, bool focused,
                  TNcButtonHotTrackStyle hotTrackStyle, TColor frameColor, TColor checkColor,
                  TColor fillColor, TColor faceColor, TColor disabledColor, TColor hotFillStart,
                  TColor hotFrameColor, bool flagA, bool flagB, TColor focusedFillColor) {
    const bool hot = displayState == bdsHot;
    // The hot frame colour replaces the frame only for the frame hot-track style. The interior
    // style uses it at the end instead.
    if (hot && hotTrackStyle == htsFrame)
        frameColor = hotFrameColor;
    // The rest of the drawing is placed relative to the rectangle DrawBox returns.
    const TRect inner = DrawBox(canvas, bounds, frameColor);
    TColor fill;
    // The fill is chosen in order: pressed darkens the face, disabled uses its own colour and also
    // greys the check mark, and flagA and flagB choose between the focused fill and the normal
    // colours.
    if (displayState == bdsDown) {
        fill = DarkerColor(faceColor, 20);
    } else if (displayState == bdsDisabled) {
        fill = disabledColor;
        checkColor = COLOR_BTNSHADOW;
    } else if (!focused) {
        fill = flagA ? focusedFillColor : fillColor;
    } else {
        fill = flagA && flagB ? focusedFillColor : faceColor;
    }
    canvas.Brush.Color = fill;
    canvas.Brush.Style = qz::bsSolid;
    canvas.FillRect(inner);
    const int x = inner.Left, y = inner.Top;
    // The check mark is set pixel by pixel relative to the inner top-left and covers x + 2..x + 8
    // and y + 3..y + 8, so it needs an inner area of at least 9 x 9.
    if (state == cbChecked) {
        const int mark[][2] = {{2, 4}, {2, 5}, {2, 6}, {3, 5}, {3, 6}, {3, 7}, {4, 6}};
        for (const auto& p : mark)
            canvas.SetPixel(x + p[0], y + p[1], checkColor);
        for (int i = 0; i <= 3; ++i) {
            canvas.SetPixel(x + 4 + i, y + 7 - i, checkColor);
            canvas.SetPixel(x + 4 + i, y + 8 - i, checkColor);
            canvas.SetPixel(x + 5 + i, y + 5 - i, checkColor);
        }
        canvas.SetPixel(x + 8, y + 3, checkColor);
        canvas.SetPixel(x + 8, y + 4, checkColor);
    } else if (state == cbGrayed) {
        // The grayed state is a solid square inset two pixels, in the check colour.
        canvas.Brush.Color = checkColor;
        canvas.FillRect(Inflated(inner, -2));
    }
    // Hot tracking is drawn last, over the mark. The interior style adds a 2-pixel gradient ring,
    // which appears only with full colour. Otherwise a second box is drawn in the hot frame
    // colour.
    if (hot) {
        if (hotTrackStyle == htsInterior)
            DrawHighlightBox(canvas, inner, gdDiagonalDown, hotFillStart, hotFrameColor);
        else
            DrawBox(canvas, inner, hotFrameColor);
    }
}

namespace {

// The radio button's 13 x 13 grid: outline letters, inner edge digits.
constexpr const char* kRadioGrid[13] = {
    "uuuvctmtcvuuu", "uucm12321mcuu", "uct2.....2tcu", "vm2.......2mv", "c1.........1c",
    "t2.........2t", "m3.........3m", "t2.........2t", "c1.........1c", "vm2.......2mv",
    "uct2.....2tcu", "uucm12321mcuu", "uuuvctmtcvuuu"};

}  // namespace

void DrawRadioButton(TCanvas& canvas, const TRect& bounds, bool checked,
                     TNcButtonDisplayState displayState, bool focused,
                     TNcButtonHotTrackStyle hotTrackStyle, TColor frameColor, TColor dotColor,
                     TColor fillColor, TColor faceColor, TColor disabledColor, TColor hotFillStart,
                     TColor hotFrameColor, TColor parentColor, bool useTransparentColor,
                     TColor transparentColor, bool flagA, bool flagB, TColor focusedFillColor) {
    // The button is built in an off-screen bitmap and copied with one BitBlt. Only its top-left 13
    // x 13 pixels are shaped by the grid.
    const int w = bounds.Width(), h = bounds.Height();
    if (w <= 0 || h <= 0)
        return;
    qz::TBitmap picture;
    picture.SetPixelFormat(qz::pf24bit);
    picture.SetSize(w, h);
    TCanvas& c = picture.Canvas();
    TColor back;
    // The background is chosen in the same order and from the same colours as in DrawCheckBox.
    if (displayState == bdsDown)
        back = DarkerColor(faceColor, 20);
    else if (displayState == bdsDisabled)
        back = disabledColor;
    else if (focused)
        back = flagA && flagB ? focusedFillColor : faceColor;
    else
        back = flagA ? focusedFillColor : fillColor;
    c.Brush.Color = back;
    c.FillRect(qz::Rect(0, 0, w, h));

    const bool hot = displayState == bdsHot, hotFrame = hot && hotTrackStyle == htsFrame;
    // m is the frame colour, or the hot frame colour for the frame hot-track style. t is m
    // lightened by 10 when full colour is available.
    const TColor m = hotFrame ? hotFrameColor : frameColor;
    const TColor t = FullColorSupported ? LighterColor(m, 10) : m;
    if (hot && FullColorSupported) {
        // The frame style sets extra pixels on rows and columns 1 and 11, which thickens the ring
        // at the middle of each side.
        if (hotTrackStyle == htsFrame) {
            for (const auto& p : {TPoint{5, 1},
                                  {6, 1},
                                  {7, 1},
                                  {1, 5},
                                  {1, 6},
                                  {1, 7},
                                  {11, 5},
                                  {11, 6},
                                  {11, 7},
                                  {5, 11},
                                  {6, 11},
                                  {7, 11}})
                c.SetPixel(p.X, p.Y, t);
            for (const auto& p :
                 {TPoint{4, 1}, {8, 1}, {1, 4}, {11, 4}, {1, 8}, {11, 8}, {4, 11}, {8, 11}})
                c.SetPixel(p.X, p.Y, m);
        } else {
            // Three exclusions leave the centre and a cross shape unpainted, so the gradient shows
            // only in a ring. SaveDC and RestoreDC return the clip to its earlier state.
            const int level = c.SaveDC();
            c.ExcludeClipRect(qz::Rect(4, 4, w - 4, h - 4));
            c.ExcludeClipRect(qz::Rect(5, 3, 8, 10));
            c.ExcludeClipRect(qz::Rect(3, 5, 10, 8));
            PaintGradient(c, qz::Rect(0, 0, w, h), gdDiagonalDown, hotFillStart, hotFrameColor);
            c.RestoreDC(level);
        }
    }
    // The cells outside the circle take the parent colour, or the transparent colour when one is
    // used. The 'c' and 'v' cells blend the frame with the parent at weights 128 and 40.
    const TColor u = useTransparentColor ? transparentColor : parentColor;
    const TColor cc = useTransparentColor  ? transparentColor
                      : FullColorSupported ? BlendColors(m, parentColor, 128)
                                           : m;
    const TColor v = useTransparentColor  ? transparentColor
                     : FullColorSupported ? BlendColors(m, parentColor, 40)
                                          : parentColor;
    // Letters get fixed colours. '.' cells and digits are left at the fill for now.
    for (int y = 0; y < 13; ++y) {
        for (int x = 0; x < 13; ++x) {
            switch (kRadioGrid[y][x]) {
                case 'u':
                    c.SetPixel(x, y, u);
                    break;
                case 'm':
                    c.SetPixel(x, y, m);
                    break;
                case 't':
                    c.SetPixel(x, y, t);
                    break;
                case 'c':
                    c.SetPixel(x, y, cc);
                    break;
                case 'v':
                    c.SetPixel(x, y, v);
                    break;
                default:
                    break;
            }
        }
    }
    // A pixel is blended with the frame colour only when the colour read back is not negative.
    auto blend = [&](int x, int y, int n) {
        const TColor p = c.Pixel(x, y);
        if (p >= 0)
            c.SetPixel(x, y, BlendColors(m, p, static_cast<std::uint8_t>(n)));
    };
    // Without full colour, '1' cells take the frame colour, '2' cells a fixed colour, and '3'
    // cells keep the fill.
    if (!FullColorSupported) {
        for (int y = 0; y < 13; ++y) {
            for (int x = 0; x < 13; ++x) {
                if (kRadioGrid[y][x] == '1')
                    c.SetPixel(x, y, m);
                else if (kRadioGrid[y][x] == '2')
                    c.SetPixel(x, y, 0xC0C0C0);
            }
        }
    } else if (hotFrame) {
        // With the hot frame, only these 16 pixels inside the ring are blended, at weights 150 and
        // 80. The digit cells are not used.
        for (const auto& p :
             {TPoint{3, 2}, {9, 2}, {2, 3}, {10, 3}, {2, 9}, {10, 9}, {3, 10}, {9, 10}})
            blend(p.X, p.Y, 150);
        for (const auto& p :
             {TPoint{4, 2}, {8, 2}, {2, 4}, {10, 4}, {2, 8}, {10, 8}, {4, 10}, {8, 10}})
            blend(p.X, p.Y, 80);
    } else {
        // The inner edge fades toward the centre: '1' cells blend at 128, '2' cells at 80 and '3'
        // cells at 40.
        for (int y = 0; y < 13; ++y) {
            for (int x = 0; x < 13; ++x) {
                const char k = kRadioGrid[y][x];
                if (k >= '1' && k <= '3')
                    blend(x, y, k == '1' ? 128 : k == '2' ? 80 : 40);
            }
        }
    }
    if (checked) {
        const TColor dot = displayState == bdsDisabled ? COLOR_BTNSHADOW : dotColor;
        c.Brush.Color = dot;
        // A 3 x 3 square plus four arm pixels makes the dot. Its eight corner pixels blend the dot
        // with the background read at (4,4), at weight 153, to soften the edge.
        c.FillRect(qz::Rect(5, 5, 8, 8));
        for (const auto& p : {TPoint{6, 4}, {4, 6}, {8, 6}, {6, 8}})
            c.SetPixel(p.X, p.Y, dot);
        const TColor corner = c.Pixel(4, 4);
        const TColor soft = FullColorSupported && corner >= 0 ? BlendColors(dot, corner, 153) : dot;
        for (const auto& p : {TPoint{5, 4}, {7, 4}, {4, 5}, {8, 5}, {4, 7}, {8, 7}, {5, 8}, {7, 8}})
            c.SetPixel(p.X, p.Y, soft);
    }
    qz::BitBlt(canvas, bounds.Left, bounds.Top, w, h, c, 0, 0, qz::SRCCOPY);
}
