/*
 * Draws into a TBitmap's pixels through a GDI-like canvas: single pixels, solid and dotted lines,
 * filled polygons and rectangles, a per-pixel clip mask, saved states, blits between canvases and
 * text drawn by an installed TTextEngine. Logical coordinates plus the viewport origin give device
 * coordinates, worked in 64 bits and held to the bitmap before they are narrowed to int, so a far
 * or huge shape costs only its visible part. Writes are checked against the clip mask through
 * FillSpan, PutDevice or Visible while the mask's size matches the bitmap's. Process-wide state is
 * a table of system colours, the installed text engine and the set of live font handles.
 */
#include "platform/graphics/canvas.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>
#include <set>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/pixels.h"

namespace qz {

namespace {

// The classic scheme (COLOR_SCROLLBAR .. COLOR_MENUBAR), 0x00BBGGRR.
constexpr std::array<TColor, 31> kClassicColors = {
    0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
    0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
    0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6, 0xC0C0C0, 0x6A240A, 0xC8D0D4};

// Built on first use of SysColors from the classic scheme; atomic entries let threads read colours
// while the test hooks change them, with no lock.
struct SysColorTable {
    SysColorTable() {
        for (std::size_t i = 0; i < colors.size(); ++i)
            colors[i].store(kClassicColors[i]);
    }
    std::array<std::atomic<TColor>, 31> colors;
};

std::array<std::atomic<TColor>, 31>& SysColors() {
    // A function-local static, so the table is built once even when several threads call this
    // first.
    static SysColorTable table;
    return table.colors;
}

// Not owned: SetTextEngine only stores the pointer, and Engine raises while it is null.
std::atomic<TTextEngine*> g_engine{nullptr};

// Every handle CreateFontIndirect has returned that DeleteObject has not yet freed; the set lets
// DeleteObject refuse a null, unknown or already-deleted handle instead of deleting it.
struct FontTable {
    std::mutex m;
    std::set<const TLogFont*> live;
};
FontTable& Fonts() {
    static FontTable t;
    return t;
}

// Wide enough for the products of a polygon edge's crossing, whose device
// coordinates (a logical point plus the origin) take 33 bits.
using Wide = __int128;

// Rounds toward minus infinity; b > 0.
Wide FloorDiv(Wide a, Wide b) {
    // Division truncates toward zero, so a negative a with a remainder gives a quotient one too
    // high. Example: -7 / 2 gives -3, corrected to -4.
    Wide q = a / b;
    if ((a % b != 0) && (a < 0))
        --q;
    return q;
}

// Zero counts as positive; Blit returns before using it on a zero extent.
int Sign(int v) {
    return v < 0 ? -1 : 1;
}

// A 64-bit coordinate held to the range of int.
int Narrow(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// The extent from `from` to `to`, held to the range of int.
int Extent(int from, int to) {
    return Narrow(std::int64_t{to} - from);
}

TColor Rgb(TColor c) {
    // A negative colour becomes its system colour, and any top byte is dropped.
    return ColorToRGB(c) & 0xFFFFFF;
}

// Bitwise on what the caller passes: RGB values for colour destinations, 0 or 1 for 1-bit ones.
// Blit refuses every other rop before it gets here, so the default is not reached from Blit.
std::uint32_t ApplyRop(std::uint32_t rop, std::uint32_t s, std::uint32_t d) {
    switch (rop) {
        case SRCCOPY:
            return s;
        case SRCAND:
            return s & d;
        case SRCPAINT:
            return s | d;
        case SRCINVERT:
            return s ^ d;
        default:
            return s;
    }
}

}  // namespace

// ---- system colours ------------------------------------------------------

TColor GetSysColor(int index) {
    // An index outside the table gives black instead of failing.
    if (index < 0 || index >= static_cast<int>(SysColors().size()))
        return clBlack;
    return SysColors()[static_cast<std::size_t>(index)].load();
}

TColor ColorToRGB(TColor color) {
    // A negative colour names a system colour by its low byte; an index past the table then gives
    // black.
    if (color < 0)
        return GetSysColor(color & 0xFF);
    return color;
}

void SetSysColorForTest(int index, TColor color) {
    if (index >= 0 && index < static_cast<int>(SysColors().size()))
        SysColors()[static_cast<std::size_t>(index)].store(color & 0xFFFFFF);
}

void ResetSysColorsForTest() {
    for (std::size_t i = 0; i < SysColors().size(); ++i)
        SysColors()[i].store(kClassicColors[i]);
}

// ---- fonts -----------------------------------------------------------------

HFONT CreateFontIndirect(const TLogFont& font) {
    // Allocated first, then registered under the lock; the handle is the copy's address and stays
    // valid until DeleteObject frees it.
    auto* f = new TLogFont(font);
    std::lock_guard lock(Fonts().m);
    Fonts().live.insert(f);
    return f;
}

bool DeleteObject(HFONT font) {
    {
        std::lock_guard lock(Fonts().m);
        // Erasing under the lock decides who owns the delete: of two threads deleting one handle,
        // only the one whose erase succeeded goes on to free it.
        if (font == nullptr || Fonts().live.erase(font) == 0)
            return false;
    }
    // Freed outside the lock, once no other call can find the handle.
    delete font;
    return true;
}

int TFont::Size() const {
    // Height is in pixels at 96 per inch, negative for a character height. Example: Height -16
    // gives -MulDiv(-16, 72, 96) = 12 points.
    return -MulDiv(Height, 72, 96);
}

void TFont::SetSize(int points) {
    // Example: 12 points give Height -16.
    Height = -MulDiv(points, 96, 72);
}

TLogFont TFont::LogFont() const {
    TLogFont lf;
    lf.lfHeight = Height;
    lf.lfEscapement = Escapement;
    // Orientation is given the escapement; the font keeps one angle.
    lf.lfOrientation = Escapement;
    // Only FW_BOLD or FW_NORMAL come out; SetHandle reads any weight of 600 or more back as bold.
    lf.lfWeight = Style.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = Style.Contains(fsItalic) ? 1 : 0;
    lf.lfUnderline = Style.Contains(fsUnderline) ? 1 : 0;
    lf.lfStrikeOut = Style.Contains(fsStrikeOut) ? 1 : 0;
    lf.lfCharSet = Charset;
    lf.lfPitchAndFamily = Pitch == fpVariable ? VARIABLE_PITCH
                          : Pitch == fpFixed  ? FIXED_PITCH
                                              : DEFAULT_PITCH;
    lf.lfFaceName = Name;
    return lf;
}

void TFont::SetHandle(HFONT font) {
    // A null handle leaves the font as it was.
    if (font == nullptr)
        return;
    Name = font->lfFaceName;
    Height = font->lfHeight;
    Escapement = font->lfEscapement;
    Charset = font->lfCharSet;
    TFontStyles style;
    if (font->lfWeight >= 600)
        style.Include(fsBold);
    if (font->lfItalic)
        style.Include(fsItalic);
    if (font->lfUnderline)
        style.Include(fsUnderline);
    if (font->lfStrikeOut)
        style.Include(fsStrikeOut);
    Style = style;
    // Only the two low bits, the pitch, are read; the family bits are ignored.
    switch (font->lfPitchAndFamily & 3) {
        case VARIABLE_PITCH:
            Pitch = fpVariable;
            break;
        case FIXED_PITCH:
            Pitch = fpFixed;
            break;
        default:
            Pitch = fpDefault;
    }
}

void SetTextEngine(TTextEngine* engine) {
    g_engine.store(engine);
}

TTextEngine* TextEngine() {
    return g_engine.load();
}

TTextMask TTextEngine::RenderPart(const TLogFont& font, std::string_view text, const TRect& area) {
    // Renders the whole string, then keeps only the part of the mask that lies inside area.
    return CropTextMask(Render(font, text), area);
}

TTextMask CropTextMask(const TTextMask& mask, const TRect& area) {
    // Mask column x lies at offset x - OriginX.
    const std::int64_t l = std::max<std::int64_t>(0, std::int64_t{area.Left} + mask.OriginX);
    const std::int64_t t = std::max<std::int64_t>(0, std::int64_t{area.Top} + mask.OriginY);
    const std::int64_t r =
        std::min<std::int64_t>(mask.Width, std::int64_t{area.Right} + mask.OriginX);
    const std::int64_t b =
        std::min<std::int64_t>(mask.Height, std::int64_t{area.Bottom} + mask.OriginY);
    TTextMask part;
    // An area that misses the mask gives an empty mask.
    if (l >= r || t >= b)
        return part;
    // A mask wholly inside the area is returned as it is, without copying rows.
    if (l == 0 && t == 0 && r == mask.Width && b == mask.Height)
        return mask;
    part.Width = static_cast<int>(r - l);
    part.Height = static_cast<int>(b - t);
    // The origin moves by the cropped left and top, so each kept pixel stays where it was relative
    // to the reference point.
    part.OriginX = mask.OriginX - static_cast<int>(l);
    part.OriginY = mask.OriginY - static_cast<int>(t);
    part.Bits.resize(static_cast<std::size_t>(part.Width) * static_cast<std::size_t>(part.Height));
    for (int y = 0; y < part.Height; ++y) {
        // Each kept row is copied from column l of mask row t + y.
        const auto from = mask.Bits.begin() + static_cast<std::ptrdiff_t>((t + y) * mask.Width + l);
        std::copy(from, from + part.Width,
                  part.Bits.begin() + static_cast<std::ptrdiff_t>(y) * part.Width);
    }
    return part;
}

TRect TurnedTextBox(TSize extent, int margin, int escapement) {
    // The text's extent grown by margin on every side and then turned by the escapement, relative
    // to the reference point.
    return TurnedTextRect(-double(margin), -double(margin), double(extent.cx) + margin,
                          double(extent.cy) + margin, escapement);
}

TRect TurnedTextRect(double x0, double y0, double x1, double y1, int escapement) {
    // Clamping in double before the cast keeps far values from overflowing int.
    auto narrow = [](double v) {
        return static_cast<int>(std::clamp<double>(v, INT32_MIN, INT32_MAX));
    };
    // Whole turns, multiples of 3600 tenths of a degree, need no rotation.
    if (escapement % 3600 == 0)
        return Rect(narrow(x0), narrow(y0), narrow(x1), narrow(y1));
    // Turned as the engine turns it: (x, y) goes to (x cos + y sin, y cos -
    // x sin); a pixel more each way for the rounding of the corners.
    const double a = (escapement % 3600) / 10.0 * std::numbers::pi / 180.0;
    const double c = std::cos(a), n = std::sin(a);
    // The bounding box of the four turned corners. Example at 900: c = 0, n = 1, so the corner
    // (10, 0) goes to (0, -10).
    double l = INFINITY, t = INFINITY, r = -INFINITY, b = -INFINITY;
    for (const double x : {x0, x1}) {
        for (const double y : {y0, y1}) {
            const double tx = x * c + y * n, ty = y * c - x * n;
            l = std::min(l, tx);
            r = std::max(r, tx);
            t = std::min(t, ty);
            b = std::max(b, ty);
        }
    }
    return Rect(narrow(std::floor(l) - 1), narrow(std::floor(t) - 1), narrow(std::ceil(r) + 1),
                narrow(std::ceil(b) + 1));
}

// ---- canvas state ----------------------------------------------------------

struct TCanvas::State {
    // The snapshot SaveDC pushes and RestoreDC applies: drawing tools, text settings, pen
    // position, origin, and the clip mask with the bitmap size it was made for.
    TPen pen;
    TBrush brush;
    TFont font;
    TColor bkColor;
    std::uint32_t textAlign;
    TPoint penPos;
    TPoint origin;
    std::vector<std::uint8_t> clip;
    int clipW;
    int clipH;
};

TCanvas::TCanvas(TBitmap& owner) : owner_(owner) {}
TCanvas::~TCanvas() = default;

TColor TCanvas::SetBkColor(TColor color) {
    // Each setter returns the old value so that a caller can put it back, as DrawText does with
    // the alignment.
    const TColor old = bkColor_;
    bkColor_ = color;
    return old;
}

TColor TCanvas::SetTextColor(TColor color) {
    const TColor old = Font.Color;
    Font.Color = color;
    return old;
}

std::uint32_t TCanvas::SetTextAlign(std::uint32_t align) {
    const std::uint32_t old = textAlign_;
    textAlign_ = align;
    return old;
}

TPoint TCanvas::SetViewportOrg(TPoint origin) {
    const TPoint old = origin_;
    origin_ = origin;
    return old;
}

bool TCanvas::Clipped() const {
    // A mask made for another bitmap size is not used, so it is never read with the wrong stride;
    // EnsureClip rebuilds it on the next clip call.
    return !clip_.empty() && clipW_ == owner_.width_ && clipH_ == owner_.height_;
}

bool TCanvas::Visible(int dx, int dy) const {
    const TBitmap& b = owner_;
    // Device coordinates; bounds are checked first so the mask index below is in range.
    if (dx < 0 || dy < 0 || dx >= b.width_ || dy >= b.height_)
        return false;
    if (!Clipped())
        return true;
    return clip_[static_cast<std::size_t>(dy) * static_cast<std::size_t>(clipW_) +
                 static_cast<std::size_t>(dx)] != 0;
}

// Fills [x0, x1) of device row y with a value already encoded for the bitmap; with a clip only the
// visible pixels are filled.
void TCanvas::FillSpan(int y, std::int64_t x0, std::int64_t x1, std::uint32_t encoded) {
    TBitmap& b = owner_;
    if (y < 0 || y >= b.height_)
        return;
    // Both ends on the row before narrowing: far ends wrap otherwise.
    const auto left = static_cast<int>(std::clamp<std::int64_t>(x0, 0, b.width_));
    const auto right = static_cast<int>(std::clamp<std::int64_t>(x1, 0, b.width_));
    // A span that ends before it starts, or lies off the row, draws nothing.
    if (left >= right)
        return;
    const pixels::Encoded value{encoded};
    if (!Clipped()) {
        pixels::Fill(b.format_, b.Row(y), left, right, value);
        return;
    }
    const std::uint8_t* mask = clip_.data() + static_cast<std::size_t>(y) * clipW_;
    // Masked pixels are skipped one by one; each run of visible pixels is filled with one call.
    for (int x = left; x < right;) {
        if (mask[x] == 0) {
            ++x;
            continue;
        }
        int end = x + 1;
        while (end < right && mask[end] != 0)
            ++end;
        pixels::Fill(b.format_, b.Row(y), x, end, value);
        x = end;
    }
}

// The colour is encoded for the bitmap's format and palette on each call.
void TCanvas::PutDevice(int dx, int dy, TColor rgb) {
    if (!Visible(dx, dy))
        return;
    TBitmap& b = owner_;
    pixels::Fill(b.format_, b.Row(dy), dx, dx + 1,
                 pixels::Encode(b.format_, b.ColorTable(), rgb & 0xFFFFFF));
}

// Reading ignores the clip mask; a point off the bitmap gives -1, and any format comes back as RGB
// from its decoded BGRA.
TColor TCanvas::Pixel(int x, int y) const {
    const TBitmap& b = owner_;
    const std::int64_t dx = std::int64_t{x} + origin_.X, dy = std::int64_t{y} + origin_.Y;
    if (dx < 0 || dy < 0 || dx >= b.width_ || dy >= b.height_)
        return -1;
    std::uint8_t bgra[4];
    pixels::DecodeOne(b.format_, b.ColorTable(), b.Row(static_cast<int>(dy)), static_cast<int>(dx),
                      bgra);
    return RGB(bgra[2], bgra[1], bgra[0]);
}

void TCanvas::SetPixel(int x, int y, TColor color) {
    // System colours are resolved before plotting.
    PutLogical(x, y, Rgb(color));
}

// The point plus the origin is tested in 64 bits before anything is narrowed to int.
void TCanvas::PutLogical(std::int64_t x, std::int64_t y, TColor rgb) {
    const std::int64_t dx = x + origin_.X, dy = y + origin_.Y;
    if (dx >= 0 && dy >= 0 && dx < owner_.width_ && dy < owner_.height_)
        PutDevice(static_cast<int>(dx), static_cast<int>(dy), rgb);
}

// ---- lines and shapes ------------------------------------------------------

void TCanvas::MoveTo(int x, int y) {
    penPos_ = TPoint{x, y};
    // Moving the pen restarts the dot pattern.
    dotCount_ = 0;
}

void TCanvas::PlotPath(int x, int y, TColor pen, TColor gap, bool dotted, bool gaps) {
    // Dotted lines alternate a pixel at a time on dotCount_: even counts get the pen, odd ones the
    // brush colour, or nothing under a clear brush.
    if (!dotted) {
        PutLogical(x, y, pen);
    } else {
        if (dotCount_ % 2 == 0)
            PutLogical(x, y, pen);
        else if (gaps)
            PutLogical(x, y, gap);
        ++dotCount_;
    }
}

// Draws from (x0, y0) up to but not including (x1, y1): i runs over [0, n), n being the longer
// extent, and at(n) would be the end point.
void TCanvas::LineSegment(int x0, int y0, int x1, int y1) {
    if (Pen.Style == psClear)
        return;
    const TColor pen = Rgb(Pen.Color), gap = Rgb(Brush.Color);
    const bool dotted = Pen.Style == psDot, gaps = Brush.Style != bsClear;
    const std::int64_t dx = static_cast<std::int64_t>(x1) - x0;
    const std::int64_t dy = static_cast<std::int64_t>(y1) - y0;
    // A zero-length segment has n = 0: both searches return 0 without calling at, the loop is
    // empty, and nothing divides by zero.
    const std::int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    // Pixel i is start + i * d / n rounded, halves up. Example: d = 3, n = 4, i = 2 gives floor(16
    // / 8) = 2.
    auto at = [&](std::int64_t i, std::int64_t start, std::int64_t d) {
        return start + FloorDiv(2 * i * d + n, 2 * n);
    };
    // Only the pixels inside the bitmap are visited (each coordinate is
    // monotonic in i), so a line far longer than the bitmap costs no more;
    // a dotted line counts the pixels it passes over.
    std::int64_t first = 0, last = n;
    auto keep = [&](std::int64_t start, std::int64_t d, std::int64_t lo, std::int64_t hi) {
        // The i where lo <= coordinate < hi form one run: [from, to).
        auto search = [&](auto before) {
            std::int64_t a = 0, b = n;
            while (a < b) {
                const std::int64_t m = a + (b - a) / 2;
                if (before(at(m, start, d)))
                    a = m + 1;
                else
                    b = m;
            }
            return a;
        };
        // For a rising coordinate the run starts at the first i not below lo and ends at the first
        // not below hi; for a falling one the tests are turned round.
        const std::int64_t from = d >= 0 ? search([&](std::int64_t v) { return v < lo; })
                                         : search([&](std::int64_t v) { return v >= hi; });
        const std::int64_t to = d >= 0 ? search([&](std::int64_t v) { return v < hi; })
                                       : search([&](std::int64_t v) { return v >= lo; });
        first = std::max(first, from);
        last = std::min(last, to);
    };
    keep(x0, dx, -std::int64_t{origin_.X}, std::int64_t{owner_.width_} - origin_.X);
    keep(y0, dy, -std::int64_t{origin_.Y}, std::int64_t{owner_.height_} - origin_.Y);
    // No i lies inside the bitmap on both axes, so the loop draws nothing.
    if (last < first)
        last = first;
    // The pixels skipped before first still advance the dot pattern by their parity, so the
    // visible part shows the dots the whole line would.
    if (dotted)
        dotCount_ += static_cast<int>(first % 2);
    for (std::int64_t i = first; i < last; ++i)
        PlotPath(static_cast<int>(at(i, x0, dx)), static_cast<int>(at(i, y0, dy)), pen, gap, dotted,
                 gaps);
    // The same for those skipped after last, so the next segment carries the pattern on.
    if (dotted)
        dotCount_ += static_cast<int>((n - last) % 2);
}

void TCanvas::LineTo(int x, int y) {
    // The pen moves to the end point, which this segment leaves undrawn and the next LineTo starts
    // from.
    LineSegment(penPos_.X, penPos_.Y, x, y);
    penPos_ = TPoint{x, y};
}

void TCanvas::StrokePath(std::span<const TPoint> points, bool closed) {
    if (points.size() < 2 || Pen.Style == psClear)
        return;
    // A path of its own: the dot count starts afresh and the pen stays put.
    const int savedCount = dotCount_;
    dotCount_ = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        LineSegment(points[i - 1].X, points[i - 1].Y, points[i].X, points[i].Y);
    if (closed)
        LineSegment(points.back().X, points.back().Y, points.front().X, points.front().Y);
    dotCount_ = savedCount;
}

void TCanvas::Polyline(std::span<const TPoint> points) {
    StrokePath(points, false);
}

// Fills by the even-odd rule: on each device row the edges' crossings of the row's centre are
// sorted, and pixels whose centres lie between the first and second, third and fourth and so on
// are filled.
void TCanvas::FillPolygon(std::span<const TPoint> points, TColor color) {
    // Fewer than three points enclose nothing.
    if (points.size() < 3)
        return;
    // Device coordinates in 64 bits: a logical point plus the origin may
    // pass the range of int.
    struct DevicePoint {
        std::int64_t X, Y;
    };
    auto device = [&](const TPoint& p) {
        return DevicePoint{std::int64_t{p.X} + origin_.X, std::int64_t{p.Y} + origin_.Y};
    };
    // An edge from y0 to y1 crosses the centres of rows [min, max); only the
    // edges that cross a row are looked at on it.
    struct Edge {
        std::int64_t top, bottom;
        DevicePoint a, b;
    };
    auto crosses = [&](const DevicePoint& a, const DevicePoint& b) {
        // Horizontal edges cross no row centre, and an edge wholly above row 0 or at or below the
        // last row is left out, so a huge polygon pays only for edges near the bitmap.
        return a.Y != b.Y && std::max(a.Y, b.Y) > 0 && std::min(a.Y, b.Y) < owner_.height_;
    };
    // The edges are counted first so their lists can be reserved in the decode budget before any
    // is allocated.
    std::uint64_t crossing = 0;
    for (std::size_t i = 0; i < points.size(); ++i)
        crossing += crosses(device(points[i]), device(points[(i + 1) % points.size()]));
    if (crossing == 0)
        return;
    // An edge, its place among the active ones and its crossing on a row.
    static_assert(sizeof(Edge) + sizeof(const Edge*) + sizeof(std::int64_t) <=
                  PolygonFillBytesPerPoint);
    // Inside a load this raises EInvalidGraphic when the lists would pass the budget; the
    // reservation is held until the fill ends.
    const TBudgetReservation lists(BytesOf(crossing, PolygonFillBytesPerPoint));
    std::vector<Edge> edges;
    edges.reserve(static_cast<std::size_t>(crossing));
    for (std::size_t i = 0; i < points.size(); ++i) {
        const DevicePoint a = device(points[i]);
        const DevicePoint b = device(points[(i + 1) % points.size()]);
        if (crosses(a, b))
            edges.push_back({std::min(a.Y, b.Y), std::max(a.Y, b.Y), a, b});
    }
    // Sorted by top so that edges join the active list in row order.
    std::sort(edges.begin(), edges.end(),
              [](const Edge& l, const Edge& r) { return l.top < r.top; });
    std::int64_t maxY = 0;
    for (const Edge& e : edges)
        maxY = std::max(maxY, e.bottom);
    // The fill stops at the lowest bottom of any edge, held to the bitmap.
    const auto lastRow = static_cast<int>(std::min<std::int64_t>(maxY, owner_.height_));
    const std::uint32_t value = pixels::Encode(owner_.format_, owner_.ColorTable(), color).value;
    std::vector<const Edge*> active;
    std::vector<std::int64_t> starts;
    active.reserve(edges.size());
    starts.reserve(edges.size());
    std::size_t next = 0;
    // Starts at the first edge's top or at row 0, so rows above the bitmap are skipped, not
    // walked.
    for (auto py = static_cast<int>(std::max<std::int64_t>(edges.front().top, 0)); py < lastRow;
         ++py) {
        // Edges whose top is at or above this row join and those ending at or above it leave, so
        // each edge is active for rows [top, bottom).
        while (next < edges.size() && edges[next].top <= py)
            active.push_back(&edges[next++]);
        std::erase_if(active, [py](const Edge* e) { return e->bottom <= py; });
        starts.clear();
        // Twice the row centre py + 0.5, kept in integers.
        const Wide y2 = 2 * Wide{py} + 1;
        for (const Edge* e : active) {
            const DevicePoint& a = e->a;
            const DevicePoint& b = e->b;
            // Crossing at x = n / (2d); the first pixel whose centre lies
            // right of it is floor((n - d) / 2d) + 1.
            Wide d = Wide{b.Y} - a.Y;
            Wide n = 2 * Wide{a.X} * d + (y2 - 2 * Wide{a.Y}) * (Wide{b.X} - a.X);
            // Keeps d positive, as FloorDiv needs; n flips with it, so the crossing is unchanged.
            if (d < 0) {
                d = -d;
                n = -n;
            }
            // Between the edge's ends, so within 64 bits.
            starts.push_back(static_cast<std::int64_t>(FloorDiv(n - d, 2 * d) + 1));
        }
        std::sort(starts.begin(), starts.end());
        // Sorted crossings are taken in pairs as spans; a lone last crossing fills nothing.
        for (std::size_t k = 0; k + 1 < starts.size(); k += 2)
            FillSpan(py, starts[k], starts[k + 1], value);
    }
}

void TCanvas::Polygon(std::span<const TPoint> points) {
    // The fill comes first so that the pen's outline is drawn over it.
    if (Brush.Style == bsSolid)
        FillPolygon(points, Rgb(Brush.Color));
    StrokePath(points, true);
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) {
    // Corners are taken in either order; a rectangle with no width or height draws nothing.
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    if (right > left && bottom > top) {
        // The fill stops short of the outline's right column and bottom row.
        if (Brush.Style == bsSolid)
            FillRect(Rect(left, top, right - 1, bottom - 1));
        // The outline runs along columns left and right - 1 and rows top and bottom - 1, so the
        // shape stays inside [left, right) x [top, bottom).
        const TPoint path[] = {
            {left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}};
        StrokePath(path, true);
    }
}

void TCanvas::FillRect(const TRect& rect) {
    // Fills [Left, Right) x [Top, Bottom) with the brush; a clear brush, or an empty or inverted
    // rectangle, fills nothing.
    if (Brush.Style == bsClear)
        return;
    TBitmap& b = owner_;
    // A far rectangle or origin passes the range of int: sums in 64 bits,
    // rows put on the bitmap.
    const auto top = static_cast<int>(
        std::clamp<std::int64_t>(std::int64_t{rect.Top} + origin_.Y, 0, b.height_));
    const auto bottom = static_cast<int>(
        std::clamp<std::int64_t>(std::int64_t{rect.Bottom} + origin_.Y, 0, b.height_));
    const std::int64_t left = std::int64_t{rect.Left} + origin_.X;
    const std::int64_t right = std::int64_t{rect.Right} + origin_.X;
    if (left >= right || top >= bottom)
        return;
    const std::uint32_t value = pixels::Encode(b.format_, b.ColorTable(), Rgb(Brush.Color)).value;
    // FillSpan holds each row's span to the bitmap and the clip.
    for (int y = top; y < bottom; ++y)
        FillSpan(y, left, right, value);
}

// ---- clipping --------------------------------------------------------------

void TCanvas::EnsureClip() {
    const TBitmap& b = owner_;
    // A mask that shows every pixel is made when there is none or the bitmap has changed size; one
    // of the right size is kept, so clip calls combine.
    if (clip_.empty() || clipW_ != b.width_ || clipH_ != b.height_) {
        clipW_ = b.width_;
        clipH_ = b.height_;
        clip_.assign(static_cast<std::size_t>(clipW_) * static_cast<std::size_t>(clipH_), 1);
    }
}

// Hides the rectangle's pixels, corners in either order and held to the mask, then answers the
// kind of the clip box that is left.
int TCanvas::ExcludeClipRect(const TRect& rect) {
    EnsureClip();
    auto at = [](std::int64_t v, int size) {
        return static_cast<int>(std::clamp<std::int64_t>(v, 0, size));
    };
    const int l = at(std::int64_t{std::min(rect.Left, rect.Right)} + origin_.X, clipW_);
    const int r = at(std::int64_t{std::max(rect.Left, rect.Right)} + origin_.X, clipW_);
    const int t = at(std::int64_t{std::min(rect.Top, rect.Bottom)} + origin_.Y, clipH_);
    const int b = at(std::int64_t{std::max(rect.Top, rect.Bottom)} + origin_.Y, clipH_);
    // The l < r test skips a rectangle with no width at all.
    for (int y = t; y < b && l < r; ++y)
        std::fill_n(clip_.data() + static_cast<std::size_t>(y) * clipW_ + l, r - l, 0);
    TRect box;
    return GetClipBox(box);
}

// Keeps visible only the pixels that already were and lie inside the rectangle.
int TCanvas::IntersectClipRect(const TRect& rect) {
    EnsureClip();
    const std::int64_t l = std::int64_t{std::min(rect.Left, rect.Right)} + origin_.X;
    const std::int64_t r = std::int64_t{std::max(rect.Left, rect.Right)} + origin_.X;
    const std::int64_t t = std::int64_t{std::min(rect.Top, rect.Bottom)} + origin_.Y;
    const std::int64_t b = std::int64_t{std::max(rect.Top, rect.Bottom)} + origin_.Y;
    // What lies outside [l, r) x [t, b) goes, a row at a time.
    const auto inL = static_cast<int>(std::clamp<std::int64_t>(l, 0, clipW_));
    // inR is at least inL, so neither fill length below is negative.
    const auto inR = static_cast<int>(std::clamp<std::int64_t>(r, inL, clipW_));
    for (int y = 0; y < clipH_; ++y) {
        std::uint8_t* row = clip_.data() + static_cast<std::size_t>(y) * clipW_;
        // Rows outside the rectangle are hidden whole; the test stays in 64 bits, so a far
        // rectangle needs no narrowing.
        if (y < t || y >= b) {
            std::fill_n(row, clipW_, 0);
            continue;
        }
        std::fill_n(row, inL, 0);
        std::fill_n(row + inR, clipW_ - inR, 0);
    }
    TRect box;
    return GetClipBox(box);
}

int TCanvas::SelectClipRgn(const TRect* region) {
    // Null removes clipping; any other region rebuilds a mask that shows all and then limits it to
    // the region.
    if (region == nullptr) {
        clip_.clear();
        clipW_ = clipH_ = 0;
        return SIMPLEREGION;
    }
    clip_.clear();
    EnsureClip();
    // The origin is zero during the call so that IntersectClipRect does not shift the region, then
    // comes back.
    const TPoint saved = origin_;
    origin_ = TPoint{};  // the region is in device coordinates
    IntersectClipRect(*region);
    origin_ = saved;
    TRect box;
    return GetClipBox(box);
}

int TCanvas::GetClipBox(TRect& box) const {
    const TBitmap& b = owner_;
    // The box is logical. Without a usable mask it is the whole bitmap, and a bitmap with no
    // pixels is NULLREGION.
    if (clip_.empty() || clipW_ != b.width_ || clipH_ != b.height_) {
        box = Rect(Narrow(-std::int64_t{origin_.X}), Narrow(-std::int64_t{origin_.Y}),
                   Narrow(std::int64_t{b.width_} - origin_.X),
                   Narrow(std::int64_t{b.height_} - origin_.Y));
        return b.width_ > 0 && b.height_ > 0 ? SIMPLEREGION : NULLREGION;
    }
    // With a mask the box bounds the visible pixels, found by scanning every mask pixel.
    int l = clipW_, t = clipH_, r = 0, bo = 0;
    std::int64_t count = 0;
    for (int y = 0; y < clipH_; ++y) {
        for (int x = 0; x < clipW_; ++x) {
            if (clip_[static_cast<std::size_t>(y) * static_cast<std::size_t>(clipW_) +
                      static_cast<std::size_t>(x)] == 0)
                continue;
            ++count;
            l = std::min(l, x);
            t = std::min(t, y);
            r = std::max(r, x + 1);
            bo = std::max(bo, y + 1);
        }
    }
    if (count == 0) {
        box = TRect{};
        return NULLREGION;
    }
    box = Rect(Narrow(std::int64_t{l} - origin_.X), Narrow(std::int64_t{t} - origin_.Y),
               Narrow(std::int64_t{r} - origin_.X), Narrow(std::int64_t{bo} - origin_.Y));
    // Every pixel of the box visible is SIMPLEREGION, any hole COMPLEXREGION. Example: visible (0,
    // 0) and (1, 1) give a 2 x 2 box with count 2, so COMPLEXREGION.
    return count == static_cast<std::int64_t>(r - l) * (bo - t) ? SIMPLEREGION : COMPLEXREGION;
}

int TCanvas::SaveDC() {
    // The whole clip mask is copied into the snapshot; the level returned is the stack's depth, 1
    // for the first save.
    auto s = std::make_unique<State>(
        State{Pen, Brush, Font, bkColor_, textAlign_, penPos_, origin_, clip_, clipW_, clipH_});
    saved_.push_back(std::move(s));
    return static_cast<int>(saved_.size());
}

bool TCanvas::RestoreDC(int level) {
    const int count = static_cast<int>(saved_.size());
    // A negative level counts back from the latest save, -1 being the last; a positive one is what
    // SaveDC returned.
    const int index = level < 0 ? count + level : level - 1;
    if (index < 0 || index >= count)
        return false;
    State& s = *saved_[static_cast<std::size_t>(index)];
    Pen = s.pen;
    Brush = s.brush;
    Font = s.font;
    bkColor_ = s.bkColor;
    textAlign_ = s.textAlign;
    penPos_ = s.penPos;
    origin_ = s.origin;
    // Moved out, as the snapshot is dropped just below.
    clip_ = std::move(s.clip);
    clipW_ = s.clipW;
    clipH_ = s.clipH;
    // That state and every later one are dropped, so no level is restored twice.
    saved_.resize(static_cast<std::size_t>(index));
    return true;
}

// ---- blits -------------------------------------------------------------------

namespace {

// The pixels a blit reads from one bitmap: the bitmap itself, or when it is
// also the destination a copy of the rectangle read (so that every pixel is
// read before any is written), its left edge on a byte.
class TReadPlane {
public:
    // Columns [u0, u1] and rows [v0, v1] (either way round, any values) are
    // read from `b`; `copy` when `b` is written by the blit.
    TReadPlane(const TBitmap& b, std::span<const TPaletteEntry> table, TPixelFormat format,
               int width, int height, const std::uint8_t* (*row)(const TBitmap&, int),
               std::int64_t u0, std::int64_t u1, std::int64_t v0, std::int64_t v1, bool copy)
        : bitmap_(b), table_(table), format_(format), row_(row), width_(width), height_(height) {
        // Not the destination: rows are read from the bitmap itself.
        if (!copy)
            return;
        const int bits = BitsPerPixel(format);
        // Pixels per byte for formats under 8 bits; the left edge is rounded down to a multiple of
        // it so the copy's bytes line up with the bitmap's. Example: 4 bits, l = 5 gives left_ = 4
        // and offset_ = 2.
        const std::int64_t perByte = bits > 0 && bits < 8 ? 8 / bits : 1;
        const std::int64_t l = std::clamp<std::int64_t>(std::min(u0, u1), 0, width);
        // r is at least l, so the copy's width is never negative; a range wholly off the bitmap
        // copies no columns.
        const std::int64_t r = std::clamp<std::int64_t>(std::max(u0, u1) + 1, l, width);
        const std::int64_t t = std::clamp<std::int64_t>(std::min(v0, v1), 0, height);
        const std::int64_t b2 = std::clamp<std::int64_t>(std::max(v0, v1) + 1, t, height);
        left_ = l / perByte * perByte;
        top_ = t;
        copyWidth_ = r - left_;
        copyHeight_ = b2 - t;
        offset_ = static_cast<std::size_t>(left_ * bits / 8);
        stride_ = static_cast<std::size_t>((copyWidth_ * bits + 7) / 8);
        // TBudgetBuffer reserves the copy in the decode budget before allocating it.
        copy_.Assign(BytesOf(static_cast<std::uint64_t>(copyHeight_), stride_));
        for (std::int64_t v = 0; v < copyHeight_; ++v) {
            const std::uint8_t* in = row_(bitmap_, static_cast<int>(top_ + v)) + offset_;
            std::copy(in, in + stride_, copy_.Data() + static_cast<std::size_t>(v) * stride_);
        }
        copied_ = true;
    }

    TPixelFormat Format() const { return format_; }
    std::span<const TPaletteEntry> Table() const { return table_; }
    // Whether bitmap column u and row v can be read.
    bool HasColumn(std::int64_t u) const {
        // A copied plane reads only its window, built from the blit's first and last offsets, so a
        // column outside it counts as unreadable.
        return copied_ ? u >= left_ && u < left_ + copyWidth_ : u >= 0 && u < width_;
    }
    bool HasRow(std::int64_t v) const {
        return copied_ ? v >= top_ && v < top_ + copyHeight_ : v >= 0 && v < height_;
    }
    // Row v, and the column in it of bitmap column u.
    const std::uint8_t* Row(std::int64_t v) const {
        return copied_ ? copy_.Data() + static_cast<std::size_t>(v - top_) * stride_
                       : row_(bitmap_, static_cast<int>(v));
    }
    // Relative to left_, which stays 0 when nothing is copied.
    int Column(std::int64_t u) const { return static_cast<int>(u - left_); }
    // The pixels in a row.
    int RowWidth() const { return copied_ ? static_cast<int>(copyWidth_) : width_; }

private:
    const TBitmap& bitmap_;
    std::span<const TPaletteEntry> table_;
    TPixelFormat format_;
    const std::uint8_t* (*row_)(const TBitmap&, int);
    int width_, height_;
    bool copied_ = false;
    std::int64_t left_ = 0, top_ = 0, copyWidth_ = 0, copyHeight_ = 0;
    std::size_t offset_ = 0, stride_ = 0;
    TBudgetBuffer<std::uint8_t> copy_;
};

}  // namespace

// Copies, stretches or flips, by negative extents, src's pixels into dest. Each destination pixel
// of the visible window maps to one source pixel by scaling; a source pixel off the plane, a mask
// pixel that is set or unreadable, or a pixel of the key colour leaves the destination as it was.
bool TCanvas::Blit(TCanvas& dest, int x, int y, int w, int h, TCanvas& src, int sx, int sy, int sw,
                   int sh, std::uint32_t rop, TCanvas* mask, int mx, int my, TColor key) {
    if (rop != SRCCOPY && rop != SRCAND && rop != SRCPAINT && rop != SRCINVERT)
        throw EInvalidGraphicOperation("Raster operation not supported");
    // A zero extent draws nothing and answers false; a window wholly off the destination answers
    // true.
    if (w == 0 || h == 0 || sw == 0 || sh == 0)
        return false;
    TBitmap& db = dest.owner_;
    // Absolute values in 64 bits, as abs of INT32_MIN overflows int.
    const std::int64_t aw = std::abs(static_cast<std::int64_t>(w));
    const std::int64_t ah = std::abs(static_cast<std::int64_t>(h));
    const std::int64_t asw = std::abs(static_cast<std::int64_t>(sw));
    const std::int64_t ash = std::abs(static_cast<std::int64_t>(sh));
    // Only destination pixels inside its bitmap can change: the window
    // [i0, i1) x [j0, j1) of the extents.
    const auto [i0, i1] = pixels::VisibleSpan(std::int64_t{x} + dest.origin_.X, w, db.width_);
    const auto [j0, j1] = pixels::VisibleSpan(std::int64_t{y} + dest.origin_.Y, h, db.height_);
    if (i1 <= i0 || j1 <= j0)
        return true;

    const TPoint srcOrigin = src.origin_;
    const TPoint maskOrigin = mask != nullptr ? mask->origin_ : TPoint{};
    const bool srcMono = src.owner_.format_ == pf1bit, dstMono = db.format_ == pf1bit;
    const TColor srcBk = Rgb(src.bkColor_);
    const TColor dstText = Rgb(dest.Font.Color), dstBk = Rgb(dest.bkColor_);
    // With a mask the operation is a plain copy and rop is not used.
    const std::uint32_t op = mask != nullptr ? SRCCOPY : rop;

    // The source column offset of each destination column of the window, and
    // the source row being read, decoded once: memory of a row, not of the
    // destination.
    const std::int64_t iw = i1 - i0;
    TBudgetBuffer<std::int64_t> columns(static_cast<std::uint64_t>(iw));
    for (std::int64_t i = i0; i < i1; ++i)
        columns[static_cast<std::uint64_t>(i - i0)] = i * asw / aw * Sign(sw);
    auto rowOffset = [&](std::int64_t j) { return j * ash / ah * Sign(sh); };
    // The offsets are monotonic: the first and last column and row of the
    // window bound what is read.
    const std::int64_t offX0 = columns[0], offX1 = columns[static_cast<std::uint64_t>(iw - 1)];
    const std::int64_t offY0 = rowOffset(j0), offY1 = rowOffset(j1 - 1);
    // A lambda with no capture, turned into the plain function pointer TReadPlane takes by the
    // unary plus.
    auto row = +[](const TBitmap& b, int v) { return b.Row(v); };
    const TBitmap& sbm = src.owner_;
    // When the source is the destination it is read from a copy, so an overlapping blit sees the
    // source as it was before.
    const TReadPlane sb(sbm, sbm.ColorTable(), sbm.format_, sbm.width_, sbm.height_, row,
                        sx + offX0 + srcOrigin.X, sx + offX1 + srcOrigin.X,
                        sy + offY0 + srcOrigin.Y, sy + offY1 + srcOrigin.Y, &sbm == &db);
    std::optional<TReadPlane> mbOwn;
    if (mask != nullptr) {
        const TBitmap& m = mask->owner_;
        mbOwn.emplace(m, m.ColorTable(), m.format_, m.width_, m.height_, row,
                      mx + offX0 + maskOrigin.X, mx + offX1 + maskOrigin.X,
                      my + offY0 + maskOrigin.Y, my + offY1 + maskOrigin.Y, &m == &db);
    }
    const TReadPlane* mbp = mbOwn ? &*mbOwn : nullptr;
    // A colour source's current row is decoded here to BGRA; a 1-bit source is read by index and
    // needs no buffer.
    TBudgetBuffer<std::uint8_t> sourceRow(srcMono ? 0
                                                  : static_cast<std::uint64_t>(sb.RowWidth()) * 4);
    // No row decoded yet; rows repeated by vertical stretching are decoded once.
    std::int64_t decodedRow = -1;
    // Copied pixels of one colour side by side are stored as one run.
    std::int64_t runLo = 0, runHi = -1;
    std::uint32_t runColour = 0, lastColour = 0;
    // Black's encoding, matching lastColour 0.
    std::uint32_t lastEncoded = pixels::Encode(db.format_, db.ColorTable(), 0).value;
    int dy = 0;
    // Writes the pending run through FillSpan, which honours the clip, then empties it; called
    // before any pixel that breaks the run.
    auto flush = [&] {
        if (runHi < runLo)
            return;
        // The run's colour is encoded again only when it changes.
        if (runColour != lastColour) {
            lastColour = runColour;
            lastEncoded = pixels::Encode(db.format_, db.ColorTable(), runColour).value;
        }
        dest.FillSpan(dy, runLo, runHi + 1, lastEncoded);
        runHi = runLo - 1;
    };
    std::uint8_t bgra[4];
    for (std::int64_t j = j0; j < j1; ++j) {
        const std::int64_t off = rowOffset(j);
        const std::int64_t sv = sy + off + srcOrigin.Y;
        if (!sb.HasRow(sv))
            continue;
        // The destination row in device coordinates; a negative h walks upward.
        dy = static_cast<int>(y + j * Sign(h) + dest.origin_.Y);
        if (!srcMono && sv != decodedRow) {
            pixels::DecodeRow(sb.Format(), sb.Table(), sb.Row(sv), sb.RowWidth(), sourceRow.Data(),
                              false);
            decodedRow = sv;
        }
        for (std::int64_t i = i0; i < i1; ++i) {
            const std::int64_t offX = columns[static_cast<std::uint64_t>(i - i0)];
            const std::int64_t su = sx + offX + srcOrigin.X;
            if (!sb.HasColumn(su)) {
                flush();
                continue;
            }
            if (mbp != nullptr) {
                const TReadPlane& mb = *mbp;
                const std::int64_t mu = mx + offX + maskOrigin.X, mv = my + off + maskOrigin.Y;
                if (!mb.HasColumn(mu) || !mb.HasRow(mv)) {
                    flush();
                    continue;
                }
                bool bit;
                // A 1-bit mask reads its index; any other mask counts as set where its colour is
                // not black.
                if (mb.Format() == pf1bit) {
                    bit = pixels::GetIndex(pf1bit, mb.Row(mv), mb.Column(mu)) != 0;
                } else {
                    pixels::DecodeOne(mb.Format(), mb.Table(), mb.Row(mv), mb.Column(mu), bgra);
                    bit = RGB(bgra[2], bgra[1], bgra[0]) != clBlack;
                }
                if (bit) {  // the destination stays
                    flush();
                    continue;
                }
            }
            unsigned index = 0;
            TColor rgb = 0;
            if (srcMono) {
                // A 1-bit source gives an index of 0 or 1.
                index = pixels::GetIndex(pf1bit, sb.Row(sv), sb.Column(su)) & 1u;
            } else {
                const std::uint8_t* p = sourceRow.Data() + 4 * sb.Column(su);
                rgb = RGB(p[2], p[1], p[0]);
                // A key of -1 means none; pixels of the key colour are skipped, and only colour
                // sources are keyed.
                if (key >= 0 && rgb == key) {
                    flush();
                    continue;
                }
            }
            // Mono from colour: the source's background colour gives 1, others 0. Colour from
            // mono: index 1 gives dest's background colour, 0 its text colour.
            const std::uint32_t v =
                dstMono ? (srcMono ? index : (rgb == srcBk ? 1u : 0u))
                        : static_cast<std::uint32_t>(srcMono ? (index ? dstBk : dstText) : rgb);
            const auto dx = static_cast<int>(x + i * Sign(w) + dest.origin_.X);
            // Pixels that need the destination's value, a 1-bit destination or a rop other than a
            // copy, are written one at a time after the pending run.
            if (dstMono || op != SRCCOPY) {
                flush();
                if (!dest.Visible(dx, dy))
                    continue;
                if (dstMono) {
                    const unsigned d = pixels::GetIndex(pf1bit, db.Row(dy), dx) & 1u;
                    pixels::PutIndex(pf1bit, db.Row(dy), dx, ApplyRop(op, v, d) & 1u);
                } else {
                    pixels::DecodeOne(db.format_, db.ColorTable(), db.Row(dy), dx, bgra);
                    const auto d = static_cast<std::uint32_t>(RGB(bgra[2], bgra[1], bgra[0]));
                    dest.PutDevice(dx, dy, static_cast<TColor>(ApplyRop(op, v, d) & 0xFFFFFF));
                }
                continue;
            }
            // A pixel of the run's colour next to either end extends it, so runs also grow
            // leftward when w is negative.
            if (runHi >= runLo && v == runColour && (dx == runHi + 1 || dx == runLo - 1)) {
                runLo = std::min<std::int64_t>(runLo, dx);
                runHi = std::max<std::int64_t>(runHi, dx);
                continue;
            }
            flush();
            runColour = v;
            runLo = runHi = dx;
        }
        flush();
    }
    return true;
}

bool BitBlt(TCanvas& dest, int x, int y, int width, int height, TCanvas& source, int sx, int sy,
            std::uint32_t rop) {
    // Unstretched: the source extents equal the destination's, with no mask and no key.
    return TCanvas::Blit(dest, x, y, width, height, source, sx, sy, width, height, rop, nullptr, 0,
                         0, -1);
}

bool StretchBlt(TCanvas& dest, int x, int y, int width, int height, TCanvas& source, int sx, int sy,
                int sourceWidth, int sourceHeight, std::uint32_t rop) {
    return TCanvas::Blit(dest, x, y, width, height, source, sx, sy, sourceWidth, sourceHeight, rop,
                         nullptr, 0, 0, -1);
}

bool StretchBltMasked(TCanvas& dest, int x, int y, int width, int height, TCanvas& source, int sx,
                      int sy, int sourceWidth, int sourceHeight, TCanvas& mask, int mx, int my) {
    // Mask pixels that are set keep the destination's pixel.
    return TCanvas::Blit(dest, x, y, width, height, source, sx, sy, sourceWidth, sourceHeight,
                         SRCCOPY, &mask, mx, my, -1);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) {
    // Rectangles become origin and extent, held to int; a flipped rectangle gives a negative
    // extent and so a flipped copy, with CopyMode as the operation.
    Blit(*this, dest.Left, dest.Top, Extent(dest.Left, dest.Right), Extent(dest.Top, dest.Bottom),
         source, sourceRect.Left, sourceRect.Top, Extent(sourceRect.Left, sourceRect.Right),
         Extent(sourceRect.Top, sourceRect.Bottom), CopyMode, nullptr, 0, 0, -1);
}

void TCanvas::Draw(int x, int y, TGraphic& graphic) {
    // At the graphic's own size.
    StretchDraw(Rect(x, y, Narrow(std::int64_t{x} + graphic.Width()),
                     Narrow(std::int64_t{y} + graphic.Height())),
                graphic);
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic& graphic) {
    auto* bitmap = dynamic_cast<TBitmap*>(&graphic);
    // Graphics other than bitmaps draw themselves.
    if (bitmap == nullptr) {
        graphic.Draw(*this, rect);
        return;
    }
    if (bitmap->Empty())
        return;
    TCanvas& src = bitmap->Canvas();
    TColor key = -1;
    if (bitmap->Transparent()) {
        key = bitmap->TransparentColor();
        // A transparent colour with its top byte set takes the key from the pixel at column 0 of
        // the bitmap's last row.
        if ((key & 0xFF000000) != 0) {
            std::uint8_t bgra[4];
            pixels::DecodeOne(bitmap->format_, bitmap->ColorTable(),
                              bitmap->Row(bitmap->Height() - 1), 0, bgra);
            key = RGB(bgra[2], bgra[1], bgra[0]);
        }
    }
    // The source rectangle is the whole bitmap, given in the source's logical coordinates so that
    // adding its origin back gives device 0.
    Blit(*this, rect.Left, rect.Top, Extent(rect.Left, rect.Right), Extent(rect.Top, rect.Bottom),
         src, Narrow(-std::int64_t{src.origin_.X}), Narrow(-std::int64_t{src.origin_.Y}),
         bitmap->Width(), bitmap->Height(), CopyMode, nullptr, 0, 0, key);
}

// ---- text --------------------------------------------------------------------

TTextEngine& TCanvas::Engine() {
    TTextEngine* e = TextEngine();
    // Every text call below fails the same way, with EInvalidGraphicOperation, while no engine is
    // installed.
    if (e == nullptr)
        throw EInvalidGraphicOperation("No text engine installed");
    return *e;
}

TSize TCanvas::TextExtent(std::string_view text) {
    return Engine().Extent(Font.LogFont(), text);
}

bool TCanvas::GetTextMetrics(TTextMetric& metrics) {
    metrics = Engine().Metrics(Font.LogFont());
    return true;
}

void TCanvas::ApplyTextMask(const TTextMask& mask, int refX, int refY, TColor color,
                            const TRect* limit) {
    // Mask pixel (x, y) lands at the reference point minus the origin plus (x, y), logical; limit
    // is logical too, and PutLogical then applies the bitmap and the clip.
    const std::int64_t baseX = std::int64_t{refX} - mask.OriginX;
    const std::int64_t baseY = std::int64_t{refY} - mask.OriginY;
    for (int y = 0; y < mask.Height; ++y) {
        for (int x = 0; x < mask.Width; ++x) {
            if (mask.Bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(mask.Width) +
                          static_cast<std::size_t>(x)] == 0)
                continue;
            const std::int64_t lx = baseX + x, ly = baseY + y;
            if (limit != nullptr &&
                (lx < limit->Left || lx >= limit->Right || ly < limit->Top || ly >= limit->Bottom))
                continue;
            PutLogical(lx, ly, color);
        }
    }
}

TPoint TCanvas::TextReference(int x, int y, const TLogFont& lf, TSize ext) {
    TTextEngine& engine = Engine();
    // Moves the given point by the alignment: left by half or all of the width for centre or
    // right, up by the ascent or the height for baseline or bottom.
    int ox = 0, oy = 0;
    if ((textAlign_ & TA_CENTER) == TA_CENTER)
        ox = -ext.cx / 2;
    else if ((textAlign_ & TA_CENTER) == TA_RIGHT)
        ox = -ext.cx;
    if ((textAlign_ & TA_BASELINE) == TA_BASELINE)
        oy = -engine.Metrics(lf).tmAscent;
    else if ((textAlign_ & TA_BASELINE) == TA_BOTTOM)
        oy = -ext.cy;
    // The offset turns with the text.
    const double a = (lf.lfEscapement % 3600) / 10.0 * std::numbers::pi / 180.0;
    // Example: escapement 900, ox = -10, oy = 0: cos 0 and sin 1 give refX = x and refY = y + 10.
    const std::int64_t refX = std::int64_t{x} + std::llround(ox * std::cos(a) + oy * std::sin(a));
    const std::int64_t refY = std::int64_t{y} + std::llround(-ox * std::sin(a) + oy * std::cos(a));
    return TPoint{Narrow(refX), Narrow(refY)};
}

TRect TCanvas::TextBounds(int x, int y, std::string_view text) {
    const TLogFont lf = Font.LogFont();
    const TSize ext = Engine().Extent(lf, text);
    const TPoint ref = TextReference(x, y, lf, ext);
    // The margin is one line height plus 2 on every side of the turned extent.
    const TRect box = TurnedTextBox(ext, ext.cy + 2, lf.lfEscapement);
    auto at = [](std::int64_t v) {
        return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    return Rect(at(std::int64_t{ref.X} + box.Left), at(std::int64_t{ref.Y} + box.Top),
                at(std::int64_t{ref.X} + box.Right), at(std::int64_t{ref.Y} + box.Bottom));
}

// Draws one line at (x, y) with the font and alignment; opaque fills the cell behind unturned text
// with the brush first, within limit.
void TCanvas::TextLine(int x, int y, std::string_view text, const TRect* limit, bool opaque) {
    TTextEngine& engine = Engine();
    const TLogFont lf = Font.LogFont();
    const TSize ext = engine.Extent(lf, text);
    const TPoint ref = TextReference(x, y, lf, ext);
    const int refX = ref.X, refY = ref.Y;
    if (opaque && lf.lfEscapement % 3600 == 0 && Brush.Style == bsSolid) {
        TRect cell = Rect(refX, refY, Narrow(std::int64_t{refX} + ext.cx),
                          Narrow(std::int64_t{refY} + ext.cy));
        if (limit != nullptr) {
            cell = Rect(std::max(cell.Left, limit->Left), std::max(cell.Top, limit->Top),
                        std::min(cell.Right, limit->Right), std::min(cell.Bottom, limit->Bottom));
        }
        FillRect(cell);
    }
    // Only the glyphs on the bitmap (and inside the limit) are rendered.
    std::int64_t l = 0, t = 0, r = owner_.width_, b = owner_.height_;
    if (limit != nullptr) {
        l = std::max<std::int64_t>(l, std::int64_t{limit->Left} + origin_.X);
        t = std::max<std::int64_t>(t, std::int64_t{limit->Top} + origin_.Y);
        r = std::min<std::int64_t>(r, std::int64_t{limit->Right} + origin_.X);
        b = std::min<std::int64_t>(b, std::int64_t{limit->Bottom} + origin_.Y);
    }
    if (l >= r || t >= b)
        return;
    const std::int64_t baseX = std::int64_t{refX} + origin_.X,
                       baseY = std::int64_t{refY} + origin_.Y;
    auto offset = [](std::int64_t v) {
        return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    // The visible device area relative to the reference point's device position, so the engine
    // renders only glyphs that can show.
    const TRect area =
        Rect(offset(l - baseX), offset(t - baseY), offset(r - baseX), offset(b - baseY));
    ApplyTextMask(engine.RenderPart(lf, text, area), refX, refY, Rgb(Font.Color), limit);
}

void TCanvas::TextOut(int x, int y, std::string_view text) {
    TextLine(x, y, text, nullptr, true);
}

void TCanvas::TextOut(int x, int y, std::string_view text, const TRect& clip) {
    // Corners are taken in either order.
    const TRect limit = Rect(std::min(clip.Left, clip.Right), std::min(clip.Top, clip.Bottom),
                             std::max(clip.Left, clip.Right), std::max(clip.Top, clip.Bottom));
    TextLine(x, y, text, &limit, true);
}

void TCanvas::TextRect(const TRect& rect, int x, int y, std::string_view text) {
    // The whole rectangle is filled, not only the text's cell, and the text is limited to it.
    if (Brush.Style == bsSolid)
        FillRect(rect);
    TextLine(x, y, text, &rect, false);
}

namespace {

struct Line {
    std::string text;
    int underline = -1;  // index of the character to underline
};

// "&x" -> x (underlined), "&&" -> "&"; a final "&" stays.
Line StripPrefixes(std::string_view s) {
    // Only the first prefixed character is kept, by its index in the stripped text. Example:
    // "&File" gives "File" with underline 0, and "A&&B" gives "A&B" with none.
    Line line;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size()) {
            ++i;
            if (s[i] != '&' && line.underline < 0)
                line.underline = static_cast<int>(line.text.size());
        }
        line.text += s[i];
    }
    return line;
}

}  // namespace

// Lays text out in rect by flags: lines split at CR, LF or CRLF unless single-line, & prefixes
// stripped, breaks at spaces to fit the width; then it either measures, setting Right and Bottom,
// or draws each line. Returns the height of all lines.
int TCanvas::DrawText(std::string_view text, TRect& rect, std::uint32_t flags) {
    TTextEngine& engine = Engine();
    const TLogFont lf = Font.LogFont();
    const TTextMetric tm = engine.Metrics(lf);
    // Stops every eight average characters, at least one pixel so the division below is never by
    // zero.
    const int tabWidth = std::max(8 * tm.tmAveCharWidth, 1);
    auto width = [&](std::string_view s) {
        if ((flags & DT_EXPANDTABS) == 0)
            return engine.Extent(lf, s).cx;
        int pos = 0;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = s.find('\t', start);
            // With no tab left, npos - start takes the rest of the string.
            pos += engine.Extent(lf, s.substr(start, tab - start)).cx;
            if (tab == std::string_view::npos)
                return pos;
            // A tab moves to the next stop past pos: with stops of 64, both 64 and 70 go to 128.
            pos = (pos / tabWidth + 1) * tabWidth;
            start = tab + 1;
        }
    };

    // Paragraphs, prefixes, then word breaks.
    std::vector<std::string_view> paragraphs;
    if (flags & DT_SINGLELINE) {
        paragraphs.push_back(text);
    } else {
        std::size_t start = 0;
        for (;;) {
            const std::size_t nl = text.find_first_of("\r\n", start);
            paragraphs.push_back(text.substr(start, nl - start));
            if (nl == std::string_view::npos)
                break;
            // CRLF counts as one break and a lone CR or LF as one each, so "a\r\n\nb" makes three
            // paragraphs, the middle one empty.
            start = nl + (text.compare(nl, 2, "\r\n") == 0 ? 2 : 1);
        }
    }
    std::vector<Line> lines;
    for (std::string_view p : paragraphs) {
        Line whole = (flags & DT_NOPREFIX) ? Line{std::string(p), -1} : StripPrefixes(p);
        if ((flags & DT_WORDBREAK) == 0 || (flags & DT_SINGLELINE)) {
            lines.push_back(std::move(whole));
            continue;
        }
        const std::string& s = whole.text;
        std::size_t pos = 0;
        // An empty paragraph still makes one empty line.
        do {
            // The longest run of whole words from pos that fits; at least one.
            std::size_t end = s.find(' ', pos);
            if (end == std::string::npos)
                end = s.size();
            for (;;) {
                std::size_t next = s.find_first_not_of(' ', end);
                if (next == std::string::npos)
                    break;
                std::size_t nextEnd = s.find(' ', next);
                if (nextEnd == std::string::npos)
                    nextEnd = s.size();
                // A word is added only while the line up to its end fits the width; the first word
                // stays even when it alone is wider.
                if (width(std::string_view(s).substr(pos, nextEnd - pos)) > rect.Width())
                    break;
                end = nextEnd;
            }
            Line l{s.substr(pos, end - pos), -1};
            // The underline goes to the piece that holds it, as an index in that piece.
            if (whole.underline >= static_cast<int>(pos) && whole.underline < static_cast<int>(end))
                l.underline = whole.underline - static_cast<int>(pos);
            lines.push_back(std::move(l));
            // Spaces at the break are dropped, so the next line starts at a word.
            pos = s.find_first_not_of(' ', end);
        } while (pos != std::string::npos && pos < s.size());
    }

    // One font height per line.
    const int height = static_cast<int>(lines.size()) * tm.tmHeight;
    if (flags & DT_CALCRECT) {
        int widest = 0;
        for (const Line& l : lines)
            widest = std::max(widest, width(l.text));
        rect.Right = rect.Left + widest;
        rect.Bottom = rect.Top + height;
        return height;
    }
    int top = rect.Top;
    if (flags & DT_SINGLELINE) {
        // Vertical centring and bottom alignment apply only to a single line.
        if (flags & DT_VCENTER)
            top = rect.Top + (rect.Height() - tm.tmHeight) / 2;
        else if (flags & DT_BOTTOM)
            top = rect.Bottom - tm.tmHeight;
    }
    // Drawing is limited to rect unless DT_NOCLIP.
    const TRect* limit = (flags & DT_NOCLIP) ? nullptr : &rect;
    // Lines are placed by their top-left; the caller's alignment comes back at the end.
    const std::uint32_t savedAlign = SetTextAlign(TA_LEFT | TA_TOP);
    const TColor color = Rgb(Font.Color);
    for (const Line& l : lines) {
        const int w = width(l.text);
        int left = rect.Left;
        if (flags & DT_CENTER)
            left = rect.Left + (rect.Width() - w) / 2;
        else if (flags & DT_RIGHT)
            left = rect.Right - w;
        if (Brush.Style == bsSolid) {
            TRect cell = Rect(left, top, left + w, top + tm.tmHeight);
            if (limit != nullptr) {
                cell =
                    Rect(std::max(cell.Left, limit->Left), std::max(cell.Top, limit->Top),
                         std::min(cell.Right, limit->Right), std::min(cell.Bottom, limit->Bottom));
            }
            FillRect(cell);
        }
        // Tab-separated pieces at their stops.
        std::string_view s = l.text;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab =
                (flags & DT_EXPANDTABS) ? s.find('\t', start) : std::string_view::npos;
            const std::string_view piece = s.substr(start, tab - start);
            // Each piece starts at the width of all before it, so tabs advance to width's stops;
            // without DT_EXPANDTABS the whole line is one piece.
            TextLine(left + width(s.substr(0, start)), top, piece, limit, false);
            if (tab == std::string_view::npos)
                break;
            start = tab + 1;
        }
        // The underline is as wide as the prefixed character and lies one pixel below the ascent.
        if (l.underline >= 0 && (flags & DT_HIDEPREFIX) == 0) {
            const auto at = static_cast<std::size_t>(l.underline);
            const int x0 = left + width(s.substr(0, at));
            const int x1 = x0 + engine.Extent(lf, s.substr(at, 1)).cx;
            const int uy = top + tm.tmAscent + 1;
            for (int ux = x0; ux < x1; ++ux) {
                if (limit == nullptr || (ux >= limit->Left && ux < limit->Right &&
                                         uy >= limit->Top && uy < limit->Bottom))
                    PutLogical(ux, uy, color);
            }
        }
        top += tm.tmHeight;
    }
    SetTextAlign(savedAlign);
    return height;
}

}  // namespace qz
