// The canvas: drawing on a bitmap with the original platform's device-context
// rules, so that pictures come out pixel for pixel as they did there.
//
// State (kept by SaveDC / RestoreDC): Pen, Brush, Font (its colour is the text
// colour), the background colour (white), the text alignment, the pen
// position, the clip and the viewport origin. Coordinates given to the
// drawing calls are logical: device = logical + viewport origin. Colours may
// be system colours (0x80000000 + index); they are resolved with ColorToRGB
// when drawn. Lines are one pixel wide whatever Pen.Width says.
//
// Rules:
//   - LineTo from (x0, y0) to (x1, y1) sets the n = max(|dx|, |dy|) pixels
//     (x0 + floor(i*dx/n + 1/2), y0 + floor(i*dy/n + 1/2)) for i = 0..n-1; the
//     end point itself is never set. The pen moves to the end point.
//   - psDot sets every second pixel along a path (the first one is set), the
//     count running on across the segments of a polyline and across LineTo
//     calls until the next MoveTo; the skipped pixels take the brush colour
//     unless the brush is clear (then they stay). psClear draws no line.
//   - Rectangle(L, T, R, B) fills (L, T)-(R-1, B-1) with the brush, then
//     outlines it with the pen along the path (L, T), (R-1, T), (R-1, B-1),
//     (L, B-1), (L, T): the outline covers columns L and R-1 and rows T and
//     B-1. Corners given the wrong way round are exchanged first. FillRect
//     fills (L, T)-(R, B) with the brush only.
//   - Polygon fills the pixels whose centres are inside the polygon by the
//     alternate rule: pixel (x, y) is inside when an odd number of edges
//     cross the line y + 1/2 strictly left of x + 1/2, an edge from y0 to y1
//     crossing it when min(y0, y1) <= y + 1/2 < max(y0, y1). Then it outlines
//     the closed path with the pen.
//   - A clear brush (bsClear) fills nothing.
//   - Clipping: ExcludeClipRect, IntersectClipRect, SelectClipRgn (a
//     rectangle in device coordinates, or none to reset) and GetClipBox, with
//     the original's region results. Every drawing call, blits and text
//     included, changes only pixels inside the clip and the bitmap.
//   - Blits: BitBlt and StretchBlt with SRCCOPY, SRCAND, SRCPAINT and
//     SRCINVERT (others raise EInvalidGraphicOperation). Destination pixel i
//     of an extent e (i = 0..|e|-1) lies at start + i, or start - i when e is
//     negative; it takes source pixel floor(i*|se|/|e|) counted the same way
//     from the source start in the direction of the source extent se (a
//     negative extent mirrors). Source and destination may be one bitmap and
//     overlap: every source pixel is read before any is written. Source
//     pixels outside their bitmap are not copied (the destination keeps its
//     pixel). Operations work on the 24-bit colours; onto a 1-bit bitmap on
//     the bits. Colour to 1 bit: a source pixel equal to the source's
//     background colour gives 1, any other 0. 1 bit to colour: 0 takes the
//     destination's text colour, 1 its background colour.
//   - The masked stretch keeps the destination where the mask pixel that
//     belongs to the source pixel is 1 (white) and copies the source where it
//     is 0.
//   - Draw / StretchDraw of a bitmap copy it with CopyMode; a transparent
//     bitmap leaves the destination where the pixel has its transparent
//     colour (when none is set: its bottom-left pixel).
//   - Text goes through the installed text engine (SetTextEngine); without
//     one every text call raises EInvalidGraphicOperation. A text pixel is
//     the font colour or untouched: no anti-aliasing. Fonts are measured at
//     96 pixels per inch.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/types.h"

namespace qz {

class TBitmap;
class TGraphic;

// ---- system colours ------------------------------------------------------

// The system colour with index 0..30 (COLOR_SCROLLBAR .. COLOR_MENUBAR): the
// classic scheme unless a test set another; any other index gives black.
TColor GetSysColor(int index);
// A system colour value (high bit set) to the RGB colour of its index; any
// other value unchanged.
TColor ColorToRGB(TColor color);
void SetSysColorForTest(int index, TColor color);
void ResetSysColorsForTest();

constexpr TColor SystemColor(int index) {
    return static_cast<TColor>(0x80000000u + static_cast<std::uint32_t>(index));
}
constexpr TColor clWindowText = SystemColor(8);

// ---- pens, brushes, fonts --------------------------------------------------

enum TPenStyle : std::uint8_t { psSolid, psDot, psClear };
enum TBrushStyle : std::uint8_t { bsSolid, bsClear };

struct TPen {
    TColor Color = clBlack;
    TPenStyle Style = psSolid;
    int Width = 1;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

enum TFontStyle : std::uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;
enum TFontPitch : std::uint8_t { fpDefault, fpVariable, fpFixed };

enum : std::uint8_t {
    DEFAULT_CHARSET = 1,
    DEFAULT_PITCH = 0,
    FIXED_PITCH = 1,
    VARIABLE_PITCH = 2,
};
enum : int { FW_NORMAL = 400, FW_BOLD = 700 };

// The description a font handle is made from.
struct TLogFont {
    int lfHeight = 0;      // < 0: character height, > 0: cell height, in pixels
    int lfWidth = 0;       // 0: the face's own proportions
    int lfEscapement = 0;  // tenths of a degree, anticlockwise
    int lfOrientation = 0;
    int lfWeight = FW_NORMAL;
    std::uint8_t lfItalic = 0;
    std::uint8_t lfUnderline = 0;
    std::uint8_t lfStrikeOut = 0;
    std::uint8_t lfCharSet = DEFAULT_CHARSET;
    std::uint8_t lfOutPrecision = 0;
    std::uint8_t lfClipPrecision = 0;
    std::uint8_t lfQuality = 0;
    std::uint8_t lfPitchAndFamily = DEFAULT_PITCH;
    std::string lfFaceName;
    friend bool operator==(const TLogFont&, const TLogFont&) = default;
};

// The largest character height text is drawn at (pixels): a font asking for
// more draws at it. Far beyond any screen; a damaged picture's font of
// millions of pixels costs no more than this.
inline constexpr int MaxFontHeight = 4096;

// A font handle: made by CreateFontIndirect, owned by whoever made it and
// freed with DeleteObject.
using HFONT = const TLogFont*;
HFONT CreateFontIndirect(const TLogFont& font);
// False for a null handle.
bool DeleteObject(HFONT font);

class TFont {
public:
    std::string Name = "MS Sans Serif";
    int Height = -11;  // 8 points
    TFontStyles Style;
    TColor Color = clWindowText;
    std::uint8_t Charset = DEFAULT_CHARSET;
    TFontPitch Pitch = fpDefault;
    int Escapement = 0;  // tenths of a degree

    // Points at 96 pixels per inch, from and to Height.
    int Size() const;
    void SetSize(int points);
    // What the font draws with.
    TLogFont LogFont() const;
    // Takes over the attributes of a font handle; the handle stays the
    // caller's.
    void SetHandle(HFONT font);
    friend bool operator==(const TFont&, const TFont&) = default;
};

// ---- text engine -------------------------------------------------------------

struct TSize {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

enum : std::uint8_t { TMPF_FIXED_PITCH = 0x01, TMPF_VECTOR = 0x02, TMPF_TRUETYPE = 0x04 };

struct TTextMetric {
    int tmHeight = 0;
    int tmAscent = 0;
    int tmDescent = 0;
    int tmInternalLeading = 0;
    int tmExternalLeading = 0;
    int tmAveCharWidth = 0;
    int tmMaxCharWidth = 0;
    int tmWeight = 0;
    std::uint8_t tmItalic = 0;
    std::uint8_t tmUnderlined = 0;
    std::uint8_t tmStruckOut = 0;
    // TMPF_FIXED_PITCH set means a variable-pitch font (the original's
    // naming); TMPF_TRUETYPE for TrueType outlines.
    std::uint8_t tmPitchAndFamily = 0;
    std::uint8_t tmCharSet = DEFAULT_CHARSET;
};

// The pixels of a rendered text: Bits[y * Width + x] != 0 is a text pixel.
// Pixel (x, y) lies at the reference point + (x - OriginX, y - OriginY); the
// reference point is the top-left corner of the unrotated text cell, which
// rotated text turns about.
struct TTextMask {
    int Width = 0;
    int Height = 0;
    int OriginX = 0;
    int OriginY = 0;
    std::vector<std::uint8_t> Bits;
};

class TTextEngine {
public:
    virtual ~TTextEngine() = default;
    virtual TTextMetric Metrics(const TLogFont& font) = 0;
    // Advance width and cell height of one line, unrotated.
    virtual TSize Extent(const TLogFont& font, std::string_view text) = 0;
    virtual TTextMask Render(const TLogFont& font, std::string_view text) = 0;
    // The text's pixels that lie in `area` (offsets from the reference
    // point), none outside it: what the canvas draws with, so that a huge or
    // long text costs the bitmap it lands on, not its own extent. By default
    // the whole text cropped; an engine that can should render only the area.
    virtual TTextMask RenderPart(const TLogFont& font, std::string_view text, const TRect& area);
};

// The pixels of `mask` that lie in `area` (offsets from the reference point).
TTextMask CropTextMask(const TTextMask& mask, const TRect& area);

// The box, as offsets from the reference point, that a text cell of `extent`
// with `margin` pixels round it covers once turned by `escapement` tenths of
// a degree anticlockwise about that point: the cell's own box unturned.
TRect TurnedTextBox(TSize extent, int margin, int escapement);
// The same for any text-axis rectangle [x0, x1) x [y0, y1), as offsets from
// the reference point (a part of a line, say).
TRect TurnedTextRect(double x0, double y0, double x1, double y1, int escapement);

// The engine every canvas measures and draws text with; null removes it.
// Process-wide; the engine must outlive its use.
void SetTextEngine(TTextEngine* engine);
TTextEngine* TextEngine();

// ---- the canvas --------------------------------------------------------------

// Raster operations of the blits.
enum : std::uint32_t {
    SRCCOPY = 0x00CC0020,
    SRCPAINT = 0x00EE0086,
    SRCAND = 0x008800C6,
    SRCINVERT = 0x00660046,
};

// Region results of the clipping calls.
enum : int { RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };

// Text alignment (SetTextAlign).
enum : std::uint32_t {
    TA_LEFT = 0,
    TA_RIGHT = 2,
    TA_CENTER = 6,
    TA_TOP = 0,
    TA_BOTTOM = 8,
    TA_BASELINE = 24,
};

// DrawText flags.
enum : std::uint32_t {
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_EXPANDTABS = 0x40,
    DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800,
    DT_HIDEPREFIX = 0x100000,
};

class TCanvas {
public:
    explicit TCanvas(TBitmap& owner);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TBitmap& Bitmap() { return owner_; }

    TPen Pen;
    TBrush Brush;
    TFont Font;
    // The operation of CopyRect, Draw and StretchDraw.
    std::uint32_t CopyMode = SRCCOPY;

    // The previous value is returned.
    TColor SetBkColor(TColor color);
    TColor BkColor() const { return bkColor_; }
    TColor SetTextColor(TColor color);
    std::uint32_t SetTextAlign(std::uint32_t align);
    std::uint32_t TextAlign() const { return textAlign_; }
    TPoint SetViewportOrg(TPoint origin);
    TPoint ViewportOrg() const { return origin_; }

    // ---- lines and shapes ----
    TPoint PenPos() const { return penPos_; }
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Polyline(std::span<const TPoint> points);
    // Filling takes the edge lists (PolygonFillBytesPerPoint a point at
    // most), counted in a running load (budget.h) before they are made.
    void Polygon(std::span<const TPoint> points);
    static constexpr std::uint64_t PolygonFillBytesPerPoint = 64;
    void Rectangle(int left, int top, int right, int bottom);
    void Rectangle(const TRect& rect) { Rectangle(rect.Left, rect.Top, rect.Right, rect.Bottom); }
    void FillRect(const TRect& rect);
    // The colour of one pixel; -1 outside the bitmap.
    TColor Pixel(int x, int y) const;
    // Sets one pixel (inside the clip).
    void SetPixel(int x, int y, TColor color);

    // ---- clipping (rectangles in logical coordinates) ----
    int ExcludeClipRect(const TRect& rect);
    int IntersectClipRect(const TRect& rect);
    // `region` in device coordinates; null: no clipping.
    int SelectClipRgn(const TRect* region);
    // The smallest rectangle around what may be drawn, logical.
    int GetClipBox(TRect& box) const;

    // Pushes the state; returns its level (1, 2, ...). RestoreDC(level) goes
    // back to that level, -1 to the one before; false for a level that is
    // not there.
    int SaveDC();
    bool RestoreDC(int level);

    // ---- pictures ----
    // StretchBlt of `sourceRect` of `source` onto `dest` with CopyMode.
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);
    void Draw(int x, int y, TGraphic& graphic);
    void StretchDraw(const TRect& rect, TGraphic& graphic);

    // ---- text ----
    void TextOut(int x, int y, std::string_view text);
    // TextOut with nothing drawn outside `clip` (logical), its background
    // cell included: the clip of one call, without a clipping region.
    void TextOut(int x, int y, std::string_view text, const TRect& clip);
    // Text clipped to `rect`; a solid brush fills the rectangle first.
    void TextRect(const TRect& rect, int x, int y, std::string_view text);
    TSize TextExtent(std::string_view text);
    // The logical box a TextOut at (x, y) with the font and alignment as
    // they are draws in, for an engine that keeps within a cell's height and
    // two pixels of the text's cell.
    TRect TextBounds(int x, int y, std::string_view text);
    int TextWidth(std::string_view text) { return TextExtent(text).cx; }
    int TextHeight(std::string_view text) { return TextExtent(text).cy; }
    // Lines of text in `rect` by the DT_ flags; "&x" underlines x and "&&"
    // shows "&" unless DT_NOPREFIX (DT_HIDEPREFIX: no underline). Returns
    // the height of the text; DT_CALCRECT only sets the rectangle's right
    // and bottom to what the text needs.
    int DrawText(std::string_view text, TRect& rect, std::uint32_t flags);
    bool GetTextMetrics(TTextMetric& metrics);

    struct State;

private:
    friend bool BitBlt(TCanvas&, int, int, int, int, TCanvas&, int, int, std::uint32_t);
    friend bool StretchBlt(TCanvas&, int, int, int, int, TCanvas&, int, int, int, int,
                           std::uint32_t);
    friend bool StretchBltMasked(TCanvas&, int, int, int, int, TCanvas&, int, int, int, int,
                                 TCanvas&, int, int);
    // The one routine behind every copy; `mask` for the masked stretch,
    // `key` >= 0 a colour that is not copied.
    static bool Blit(TCanvas& dest, int x, int y, int w, int h, TCanvas& src, int sx, int sy,
                     int sw, int sh, std::uint32_t rop, TCanvas* mask, int mx, int my, TColor key);
    bool Visible(int dx, int dy) const;
    bool Clipped() const;
    void PutDevice(int dx, int dy, TColor rgb);
    // Sets logical pixel (x, y), computed in 64 bits so that no origin
    // overflows, when it lies on the bitmap (and inside the clip).
    void PutLogical(std::int64_t x, std::int64_t y, TColor rgb);
    // Device pixels [x0, x1) of row y set to one stored value, a run at a
    // time: only what lies on the bitmap and inside the clip.
    void FillSpan(int y, std::int64_t x0, std::int64_t x1, std::uint32_t encoded);
    void PlotPath(int x, int y, TColor pen, TColor gap, bool dotted, bool gaps);
    void LineSegment(int x0, int y0, int x1, int y1);
    void StrokePath(std::span<const TPoint> points, bool closed);
    // The inside of the polygon of logical `points`, rows by centres.
    void FillPolygon(std::span<const TPoint> points, TColor color);
    void ApplyTextMask(const TTextMask& mask, int refX, int refY, TColor color, const TRect* limit);
    void TextLine(int x, int y, std::string_view text, const TRect* limit, bool opaque);
    // The reference point (the top-left corner of the turned cell) of a
    // text at (x, y) with the alignment as it is.
    TPoint TextReference(int x, int y, const TLogFont& font, TSize extent);
    TTextEngine& Engine();
    void EnsureClip();

    TBitmap& owner_;
    TColor bkColor_ = clWhite;
    std::uint32_t textAlign_ = TA_LEFT | TA_TOP;
    TPoint penPos_;
    TPoint origin_;
    int dotCount_ = 0;
    // Device-space clip: empty vector = no clip; else one byte per pixel of
    // a clipW_ x clipH_ bitmap.
    std::vector<std::uint8_t> clip_;
    int clipW_ = 0;
    int clipH_ = 0;
    std::vector<std::unique_ptr<State>> saved_;
};

// The blits; coordinates are logical in each canvas. False when nothing
// could be done (an empty extent).
bool BitBlt(TCanvas& dest, int x, int y, int width, int height, TCanvas& source, int sx, int sy,
            std::uint32_t rop);
bool StretchBlt(TCanvas& dest, int x, int y, int width, int height, TCanvas& source, int sx, int sy,
                int sourceWidth, int sourceHeight, std::uint32_t rop);
// The masked stretch: `mask` pixel (mx + (u - sx), my + (v - sy)) belongs to
// source pixel (u, v).
bool StretchBltMasked(TCanvas& dest, int x, int y, int width, int height, TCanvas& source, int sx,
                      int sy, int sourceWidth, int sourceHeight, TCanvas& mask, int mx, int my);

}  // namespace qz
