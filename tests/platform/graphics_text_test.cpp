// Text on the canvas through the Qt engine, in DejaVu Sans: pixels outside
// the text stay exact, text pixels are the font colour and lie within the
// extent (one pixel of slack), nothing leaves a text rectangle.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/qtgraphics/text_engine_qt.h"
#include "tests/support/qt_app.h"

using namespace qz;

namespace {

// Scans tell text pixels from everything else by exact equality with these two colours.
constexpr TColor kRed = 0x0000FF;
constexpr TColor kBack = 0xF0E0D0;

// Each test gets a fresh 120x60 24-bit bitmap filled with kBack, whose canvas draws DejaVu Sans at
// height -16 in kRed with a clear brush, so only glyph pixels change.
class CanvasText : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt text needs a QGuiApplication before the Qt text engine is installed; TearDown clears
        // the engine so later tests do not draw through it.
        qz::test::EnsureApplication<QGuiApplication>();
        InstallQtTextEngine();
        bitmap_ = std::make_unique<TBitmap>();
        bitmap_->SetPixelFormat(pf24bit);
        bitmap_->SetSize(120, 60);
        Fill(kBack);
        TCanvas& c = bitmap_->Canvas();
        c.Font.Name = "DejaVu Sans";
        c.Font.Height = -16;
        c.Font.Color = kRed;
        c.Brush.Style = bsClear;
    }
    void TearDown() override { SetTextEngine(nullptr); }

    // Paints the whole bitmap with a solid brush, then restores the caller's brush, so text drawn
    // later keeps the clear background.
    void Fill(TColor colour) {
        TCanvas& c = bitmap_->Canvas();
        const TBrush saved = c.Brush;
        c.Brush = TBrush{colour, bsSolid};
        c.FillRect(Rect(0, 0, bitmap_->Width(), bitmap_->Height()));
        c.Brush = saved;
    }
    TCanvas& C() { return bitmap_->Canvas(); }

    // Every pixel is the background or, inside `area`, the background or
    // `ink`; returns how many are ink.
    int CheckInk(const TRect& area, TColor ink, TColor back = kBack) {
        // Pixels equal to back are skipped; any other pixel must lie inside area and equal ink,
        // else the expectation fails there. Only pixels that pass are counted.
        int count = 0;
        for (int y = 0; y < bitmap_->Height(); ++y) {
            for (int x = 0; x < bitmap_->Width(); ++x) {
                const TColor p = C().Pixel(x, y);
                const bool inside =
                    x >= area.Left && x < area.Right && y >= area.Top && y < area.Bottom;
                if (p == back)
                    continue;
                EXPECT_TRUE(inside && p == ink) << "(" << x << ", " << y << ") " << std::hex << p;
                if (inside && p == ink)
                    ++count;
            }
        }
        return count;
    }

    std::unique_ptr<TBitmap> bitmap_;
};

TEST_F(CanvasText, TextOutStaysInsideItsExtentInTheFontColour) {
    const TSize ext = C().TextExtent("Hxg&");
    ASSERT_GT(ext.cx, 20);
    TTextMetric tm;
    ASSERT_TRUE(C().GetTextMetrics(tm));
    // The extent's height equals the full line height from the metrics.
    EXPECT_EQ(ext.cy, tm.tmHeight);
    C().TextOut(10, 8, "Hxg&");
    // The extent is placed at the TextOut point (10, 8) and grown by one pixel on each side; more
    // than 30 ink pixels shows the text really was drawn.
    EXPECT_GT(CheckInk(Rect(9, 7, 10 + ext.cx + 1, 8 + ext.cy + 1), kRed), 30);
}

TEST_F(CanvasText, AlignmentMovesTheReferencePoint) {
    const TSize ext = C().TextExtent("Align");
    TTextMetric tm;
    C().GetTextMetrics(tm);
    struct Case {
        std::uint32_t align;
        TRect area;  // where the text may go, for the point (60, 40)
    };
    // Each area follows from where (60, 40) sits for the alignment: right and bottom end the text
    // there, so it spans back by cx and cy; centre splits cx about 60 and top runs down from 40;
    // baseline puts the ascent above 40 and the descent below, each with a pixel of slack.
    const Case cases[] = {
        {TA_RIGHT | TA_BOTTOM, Rect(60 - ext.cx - 1, 40 - ext.cy - 1, 61, 41)},
        {TA_CENTER | TA_TOP,
         Rect(60 - ext.cx / 2 - 1, 39, 60 + ext.cx - ext.cx / 2 + 1, 41 + ext.cy)},
        {TA_LEFT | TA_BASELINE, Rect(59, 40 - tm.tmAscent - 1, 61 + ext.cx, 40 + tm.tmDescent + 1)},
    };
    for (const Case& c : cases) {
        // Refilling between cases keeps ink from the previous alignment from being counted against
        // this area.
        Fill(kBack);
        C().SetTextAlign(c.align);
        C().TextOut(60, 40, "Align");
        EXPECT_GT(CheckInk(c.area, kRed), 20) << c.align;
    }
}

// A solid brush paints the whole extent cell at (4, 4) first, so inside the cell only the brush
// colour and ink appear, and nothing outside it changes.
TEST_F(CanvasText, ASolidBrushFillsTheCellFirst) {
    C().Brush = TBrush{0x00FF00, bsSolid};
    const TSize ext = C().TextExtent("Ab");
    C().TextOut(4, 4, "Ab");
    int ink = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 120; ++x) {
            const bool cell = x >= 4 && x < 4 + ext.cx && y >= 4 && y < 4 + ext.cy;
            const TColor p = C().Pixel(x, y);
            if (!cell) {
                EXPECT_EQ(p, kBack) << x << "," << y;
            } else {
                EXPECT_TRUE(p == 0x00FF00 || p == kRed) << x << "," << y;
            }
            ink += p == kRed;
        }
    }
    EXPECT_GT(ink, 10);
}

// Only the part of a text that lands on the bitmap is rendered: a text
// running off a small bitmap, straight or turned, or clipped by TextOut's
// rectangle, sets the same pixels there as on a bitmap that holds it whole.
TEST_F(CanvasText, TextOffTheBitmapDrawsItsVisiblePartAlike) {
    // Each case draws the same text on a 120x60 bitmap and on a large one whose viewport origin is
    // shifted, so over the small area the two must match pixel for pixel.
    struct Case {
        const char* name;
        int height, escapement;
        TPoint at;  // on the small bitmap
        std::optional<TRect> clip;
    };
    const Case cases[] = {
        {"off every edge", -40, 0, {-30, -12}, std::nullopt},
        {"turned", -30, 450, {-10, 70}, std::nullopt},
        {"turned upside down", -30, 1800, {110, 40}, std::nullopt},
        {"clipped", -24, 0, {2, 10}, Rect(20, 12, 70, 40)},
        // Drawn at MaxFontHeight: the stem of the first H covers the bitmap.
        {"huge", -MaxFontHeight * 2, 0, {-450, -1500}, std::nullopt},
    };
    const std::string text = "Hg&WxW";
    // The small bitmap lies at (shift, shift) on the large one.
    const int shift = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap small, large;
        for (TBitmap* b : {&small, &large}) {
            b->SetPixelFormat(pf24bit);
            // The large bitmap gives 1000 pixels of room beyond each edge of the small area.
            b->SetSize(b == &small ? 120 : 2 * shift + 120, b == &small ? 60 : 2 * shift + 60);
            TCanvas& cv = b->Canvas();
            // Both bitmaps start in green, and then the brush becomes kBack, so the solid text
            // cell shows as kBack and glyphs as kRed against the green fill.
            cv.Brush = TBrush{0x00FF00, bsSolid};
            cv.FillRect(Rect(0, 0, b->Width(), b->Height()));
            cv.Font.Name = "DejaVu Sans";
            cv.Font.Height = c.height;
            cv.Font.Escapement = c.escapement;
            cv.Font.Color = kRed;
            cv.Brush = TBrush{kBack, bsSolid};
        }
        // With the origin at (1000, 1000), logical (0, 0) on the large bitmap is its pixel (1000,
        // 1000), where the small bitmap's (0, 0) lies; both get the same logical point.
        large.Canvas().SetViewportOrg(TPoint{shift, shift});
        for (TBitmap* b : {&small, &large}) {
            if (c.clip)
                b->Canvas().TextOut(c.at.X, c.at.Y, text, *c.clip);
            else
                b->Canvas().TextOut(c.at.X, c.at.Y, text);
        }
        int ink = 0, wrong = 0;
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 120; ++x) {
                const TColor p = small.Canvas().Pixel(x, y);
                // Only the first five mismatches are reported, to keep the output short; the full
                // count is checked after the scan.
                if (p != large.Canvas().Pixel(x, y) && ++wrong <= 5)
                    ADD_FAILURE() << x << "," << y;
                // Outside a clip rectangle nothing may change, not even the solid cell, so those
                // pixels keep the starting green.
                if (c.clip && !(x >= c.clip->Left && x < c.clip->Right && y >= c.clip->Top &&
                                y < c.clip->Bottom)) {
                    EXPECT_EQ(p, 0x00FF00) << x << "," << y;
                }
                ink += p == kRed;
            }
        }
        EXPECT_EQ(wrong, 0);
        // Requiring some ink keeps a case that draws nothing from passing merely because both
        // bitmaps stay blank.
        EXPECT_GT(ink, 0);
    }
}

// The clip excludes columns 30 to 39, and TextRect starts the text at (5, 5), above and left of
// its rectangle, with a string wider than it. Every pixel outside the rectangle or in the excluded
// band must keep the background, so neither glyphs nor the solid brush pass either limit.
TEST_F(CanvasText, TextRectKeepsToItsRectangleAndClip) {
    C().Brush = TBrush{0x00FF00, bsSolid};
    C().ExcludeClipRect(Rect(30, 0, 40, 60));
    const TRect r = Rect(10, 10, 50, 20);
    C().TextRect(r, 5, 5, "WWWWWWWWWW");
    int ink = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 120; ++x) {
            const bool inside =
                x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom && !(x >= 30 && x < 40);
            const TColor p = C().Pixel(x, y);
            if (!inside) {
                EXPECT_EQ(p, kBack) << x << "," << y;
            }
            ink += p == kRed;
        }
    }
    EXPECT_GT(ink, 10);
}

TEST_F(CanvasText, DrawTextAlignsAndMeasures) {
    TTextMetric tm;
    C().GetTextMetrics(tm);
    const TSize ext = C().TextExtent("Mid");
    TRect r = Rect(0, 0, 120, 60);
    // DrawText returns the drawn height, one line here. Centred in 120x60, the text's left is (120
    // - cx) / 2 and its top (60 - height) / 2, both rounded down by integer division.
    EXPECT_EQ(C().DrawText("Mid", r, DT_CENTER | DT_VCENTER | DT_SINGLELINE), tm.tmHeight);
    const int left = (120 - ext.cx) / 2, top = (60 - tm.tmHeight) / 2;
    EXPECT_GT(CheckInk(Rect(left - 1, top - 1, left + ext.cx + 1, top + tm.tmHeight + 1), kRed),
              10);

    // With DT_CALCRECT nothing is drawn: Left and Top stay, and Right and Bottom become the text's
    // size, here one line high.
    TRect calc = Rect(5, 5, 50, 5);
    EXPECT_EQ(C().DrawText("Mid", calc, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
    EXPECT_EQ(calc, Rect(5, 5, 5 + ext.cx, 5 + tm.tmHeight));
    // A rectangle one pixel narrower than the whole string forces DT_WORDBREAK to move the second
    // word to a new line, giving twice the line height.
    TRect two = Rect(0, 0, C().TextWidth("Word word") - 1, 0);
    EXPECT_EQ(C().DrawText("Word word", two, DT_CALCRECT | DT_WORDBREAK), 2 * tm.tmHeight);
    TRect lines = Rect(0, 0, 100, 0);
    // Without DT_SINGLELINE, both CR LF and a lone LF end a line, giving three lines.
    EXPECT_EQ(C().DrawText("a\r\nb\nc", lines, DT_CALCRECT), 3 * tm.tmHeight);
}

// The picture of one DrawText call on a fresh background.
std::vector<TColor> Picture(TBitmap& b, std::string_view text, std::uint32_t flags) {
    // Fills with kBack and restores the caller's brush, draws into the rectangle from (2, 2) to
    // the far corner, and returns every pixel row by row, so two calls compare as vectors.
    TCanvas& c = b.Canvas();
    const TBrush saved = c.Brush;
    c.Brush = TBrush{kBack, bsSolid};
    c.FillRect(Rect(0, 0, b.Width(), b.Height()));
    c.Brush = saved;
    TRect r = Rect(2, 2, b.Width(), b.Height());
    c.DrawText(text, r, flags);
    std::vector<TColor> out;
    for (int y = 0; y < b.Height(); ++y) {
        for (int x = 0; x < b.Width(); ++x)
            out.push_back(c.Pixel(x, y));
    }
    return out;
}

TEST_F(CanvasText, PrefixesUnderlineAndDoubleAmpersandsShowOne) {
    TBitmap& b = *bitmap_;
    TTextMetric tm;
    C().GetTextMetrics(tm);
    // With prefixes on, && shows a single ampersand and draws like A&B with prefixes off;
    // DT_HIDEPREFIX drops the & along with its underline, drawing the same as plain File.
    EXPECT_EQ(Picture(b, "A&&B", 0), Picture(b, "A&B", DT_NOPREFIX));
    EXPECT_EQ(Picture(b, "&File", DT_HIDEPREFIX), Picture(b, "File", 0));
    const std::vector<TColor> plain = Picture(b, "File", 0);
    const std::vector<TColor> marked = Picture(b, "&File", 0);
    // The underline is expected on row 2 + ascent + 1, from x = 2 across the width of F; every
    // other pixel must equal the unmarked text.
    const int underline = 2 + tm.tmAscent + 1, fWidth = C().TextWidth("F");
    for (int y = 0; y < b.Height(); ++y) {
        for (int x = 0; x < b.Width(); ++x) {
            const std::size_t i = static_cast<std::size_t>(y * b.Width() + x);
            if (y == underline && x >= 2 && x < 2 + fWidth) {
                EXPECT_EQ(marked[i], kRed) << x;
            } else {
                EXPECT_EQ(marked[i], plain[i]) << x << "," << y;
            }
        }
    }
}

TEST_F(CanvasText, MetricsTellTrueTypeAndPitch) {
    TTextMetric tm;
    C().GetTextMetrics(tm);
    EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
    EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH);  // variable pitch
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_GT(tm.tmAveCharWidth, 0);
    // The monospaced face must clear the bit and give narrow and wide letters equal widths.
    C().Font.Name = "DejaVu Sans Mono";
    C().GetTextMetrics(tm);
    EXPECT_FALSE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH);
    EXPECT_EQ(C().TextWidth("iiii"), C().TextWidth("WWWW"));
}

// A log font turned by 900, in tenths of a degree, is set on the canvas by handle; the handle is
// deleted before any text is drawn.
TEST_F(CanvasText, RotatedFontsDrawUpwards) {
    TLogFont lf = C().Font.LogFont();
    lf.lfEscapement = 900;
    HFONT h = CreateFontIndirect(lf);
    C().Font.SetHandle(h);
    DeleteObject(h);
    C().TextOut(20, 55, "Rotated");
    // A bounding box of the ink: l and t start at the far edges and r and b at 0, so each ink
    // pixel pulls them into place, and l < r means some ink was found.
    int l = 120, t = 60, r = 0, b = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 120; ++x) {
            if (C().Pixel(x, y) != kRed)
                continue;
            l = std::min(l, x);
            t = std::min(t, y);
            r = std::max(r, x + 1);
            b = std::max(b, y + 1);
        }
    }
    ASSERT_LT(l, r);
    EXPECT_GT(b - t, 2 * (r - l));  // taller than wide
    EXPECT_LE(b, 56);               // the text runs up from the reference point
    EXPECT_GE(l, 19);
}

// Any escapement, height and origin a file can carry draws without an
// overflow: an escapement draws as its angle within one turn (3600 as 0,
// INT_MIN as -848, INT_MAX as 847), alignment and clipping included, and at
// the most extreme viewport origins text, clip and pixel calls keep within
// the bitmap.
TEST_F(CanvasText, ExtremeEscapementsAndOrientations) {
    // Each escapement must draw exactly like sameAs, its angle within one turn, so even the int
    // limits must reduce without overflow.
    struct Case {
        int escapement, sameAs;
    };
    const Case cases[] = {
        {INT32_MIN, -848}, {INT32_MAX, 847}, {-1, -1}, {3600, 0}, {0, 0},
    };
    const std::string text = "Hg&Wx";
    // The bitmap after the text at `at` (logical).
    auto draw = [&](int escapement, std::uint32_t align, TPoint at = TPoint{60, 30}) {
        // The fill and the readback run at origin zero and the origin is restored around the text,
        // so they cover the whole bitmap whatever origin the text is drawn under.
        const TPoint origin = C().ViewportOrg();
        C().SetViewportOrg(TPoint{});
        Fill(kBack);
        C().SetViewportOrg(origin);
        C().Font.Escapement = escapement;
        C().SetTextAlign(align);
        C().TextOut(at.X, at.Y, text);
        C().SetViewportOrg(TPoint{});
        std::vector<TColor> out;
        for (int y = 0; y < bitmap_->Height(); ++y) {
            for (int x = 0; x < bitmap_->Width(); ++x)
                out.push_back(C().Pixel(x, y));
        }
        C().SetViewportOrg(origin);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escapement);
        for (const std::uint32_t align : {TA_LEFT | TA_TOP, TA_CENTER | TA_BASELINE}) {
            const std::vector<TColor> got = draw(c.escapement, align);
            EXPECT_EQ(got, draw(c.sameAs, align)) << align;
            EXPECT_NE(std::count(got.begin(), got.end(), kRed), 0) << align;
        }
        const TRect bounds = C().TextBounds(60, 30, text);
        EXPECT_LT(bounds.Left, bounds.Right);
        // Heights at the int limits, -1 and 0, and points at opposite limits must still measure a
        // positive height and draw without failing; what these draws put on the bitmap is not
        // checked.
        for (const int height : {INT32_MIN, INT32_MAX, -1, 0}) {
            C().Font.Height = height;
            EXPECT_GT(C().TextExtent(text).cy, 0);
            C().TextOut(INT32_MIN, INT32_MAX, text);
            C().TextOut(INT32_MAX, INT32_MIN, text);
        }
        C().Font.Height = -16;
        // Origins at the limits push any 32-bit sum of origin and coordinate out of range, while
        // text, clip and pixel calls must still keep within the bitmap.
        for (const TPoint origin : {TPoint{INT32_MIN, INT32_MIN}, TPoint{INT32_MAX, INT32_MAX},
                                    TPoint{INT32_MIN, INT32_MAX}}) {
            SCOPED_TRACE(origin.X);
            C().SetViewportOrg(origin);
            for (const std::uint32_t align : {TA_LEFT | TA_TOP, TA_RIGHT | TA_BOTTOM}) {
                C().SetTextAlign(align);
                C().TextOut(INT32_MAX, INT32_MAX, text);
                C().TextOut(INT32_MIN, INT32_MIN, text);
                C().TextOut(0, 0, text, Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
                C().TextRect(Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), 0, 0, text);
            }
            C().SetPixel(INT32_MAX, INT32_MIN, kRed);
            // A read far off the bitmap gives -1 rather than a colour.
            EXPECT_EQ(C().Pixel(INT32_MAX, INT32_MAX), -1);
            TRect box;
            // Clip rectangles at the limits, an inverted one among them, are only exercised;
            // SelectClipRgn(nullptr) then clears the clip so the later draws are not limited.
            C().ExcludeClipRect(Rect(INT32_MIN, 0, INT32_MAX, 1));
            C().IntersectClipRect(Rect(INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX));
            C().GetClipBox(box);
            C().SelectClipRgn(nullptr);
            C().GetClipBox(box);
            // A text still lands where its point plus the origin says.
            const TPoint device{origin.X < 0 ? -1 : 10, origin.Y < 0 ? -1 : 20};
            // logical = device - origin, computed in 64 bits so it cannot overflow, then narrowed;
            // e.g. origin INT32_MIN with device -1 gives INT32_MAX. Drawing at logical under the
            // origin must match drawing at device under origin zero.
            const TPoint logical{static_cast<int>(std::int64_t{device.X} - origin.X),
                                 static_cast<int>(std::int64_t{device.Y} - origin.Y)};
            const std::vector<TColor> far = draw(c.escapement, TA_LEFT | TA_TOP, logical);
            C().SetViewportOrg(TPoint{});
            EXPECT_EQ(far, draw(c.escapement, TA_LEFT | TA_TOP, device));
        }
    }
}

}  // namespace
