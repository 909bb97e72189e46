// The drawing routines against pictures computed by drawing_golden.py from
// their rules: each case replays its calls on a 24-bit bitmap drawn with the
// test's system colours and compares every pixel. A mismatch saves the
// actual picture and a difference picture (BMP) beside the test's temporary
// files and names them.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/osinfo/osinfo.h"
#include "platform/qtgraphics/text_engine_qt.h"
#include "platform/uxtheme/uxtheme_control.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_folder.h"
#include "tests/trayicon/cell_text_engine.h"
#include "tests/trayicon/drawing_calls.h"
#include "trayicon/NcCommon.h"
#include "trayicon/NcGrafx.h"
#include "trayicon/NcThemeSrv.h"

namespace {

// One parsed fixture case: bitmap size, background colour, full-colour and themes flags, each call
// as its whitespace-split tokens, the rectangles the calls are expected to report in order, and
// the expected pixels stored row-major, so `expected` must hold exactly width*height entries.
struct GoldenCase {
    std::string name;
    int width = 0, height = 0;
    TColor background = 0;
    bool full = true;
    bool themes = false;
    std::vector<std::vector<std::string>> calls;
    std::vector<qz::TRect> results;
    std::vector<TColor> expected;
};

// Parses the fixture line by line on its first token. "syscolors" appends hex values to sysColors,
// "case" starts a new case (name, width, height, hex background), and "full", "themes", "call" and
// "result" fill in the current case. "expect" switches to pixel mode until "end". Unknown keywords
// are skipped. A missing file yields no cases, which the test's size assertion then reports.
std::vector<GoldenCase> ReadCases(std::vector<TColor>& sysColors) {
    std::ifstream in(std::string(QZ_TRAY_FIXTURES) + "/drawing_golden.txt");
    std::vector<GoldenCase> cases;
    std::string line;
    // `c` is re-pointed at cases.back() right after every emplace_back. A reallocation never
    // leaves it dangling, because only the newest case is ever written.
    GoldenCase* c = nullptr;
    bool pixels = false;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string kind;
        // In pixel mode a line is tested against "end" before any keyword parsing, so hex tokens
        // are never taken for keywords. The "end" line itself falls through to the keyword branch,
        // which clears the flag.
        if (pixels && line != "end") {
            std::string v;
            while (w >> v)
                c->expected.push_back(static_cast<TColor>(std::stoul(v, nullptr, 16)));
            continue;
        }
        w >> kind;
        if (kind == "syscolors") {
            std::string v;
            while (w >> v)
                sysColors.push_back(static_cast<TColor>(std::stoul(v, nullptr, 16)));
        } else if (kind == "case") {
            cases.emplace_back();
            c = &cases.back();
            std::string bg;
            w >> c->name >> c->width >> c->height >> bg;
            c->background = static_cast<TColor>(std::stoul(bg, nullptr, 16));
        } else if (kind == "full") {
            int v;
            w >> v;
            c->full = v != 0;
        } else if (kind == "themes") {
            int v;
            w >> v;
            c->themes = v != 0;
        } else if (kind == "call") {
            std::vector<std::string> args;
            std::string a;
            while (w >> a)
                args.push_back(a);
            c->calls.push_back(args);
        } else if (kind == "result") {
            qz::TRect r;
            w >> r.Left >> r.Top >> r.Right >> r.Bottom;
            c->results.push_back(r);
        } else if (kind == "expect") {
            pixels = true;
        } else if (kind == "end") {
            pixels = false;
        }
    }
    return cases;
}

// Writes the drawn bitmap and a same-sized map that is white where a pixel matches and 0x0000FF
// where it differs. It then records a non-fatal failure naming both files, so the loop goes on to
// the remaining cases.
void SaveMismatch(const GoldenCase& c, qz::TBitmap& actual) {
    // Kept after the run, for a person to look at.
    static const qz::test::TempFolder folder("drawing-mismatch", true);
    const std::filesystem::path dir = folder.Path();
    qz::TBitmap diff;
    diff.SetPixelFormat(qz::pf24bit);
    diff.SetSize(c.width, c.height);
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            // Row-major index into the expected pixels. In a 10-pixel-wide case, pixel (3,2) is
            // entry 2*10+3 = 23.
            const TColor want = c.expected[static_cast<std::size_t>(y * c.width + x)];
            diff.Canvas().SetPixel(x, y,
                                   actual.Canvas().Pixel(x, y) == want ? qz::clWhite : 0x0000FF);
        }
    }
    actual.SaveToFile((dir / (c.name + "-actual.bmp")).string());
    diff.SaveToFile((dir / (c.name + "-diff.bmp")).string());
    ADD_FAILURE() << c.name << ": pixels differ; see " << (dir / (c.name + "-*.bmp")).string();
}

class Drawing : public ::testing::Test {
protected:
    // The visual-styles stand-in beside the "program", on unless a case
    // turns it off.
    void SetUp() override {
        // The global colour-depth flag is changed by every case and must be put back in TearDown.
        savedFull_ = FullColorSupported;
        qz::osinfo::SetProgramPathForTest(std::string(UXTHEME_DIR) + "/QzWlan");
        QzUxReset();
    }
    void TearDown() override {
        FullColorSupported = savedFull_;
        qz::ResetSysColorsForTest();
        NcThemeSrvShutdown();
        QzUxReset();
        qz::osinfo::ResetForTest();
    }
    bool savedFull_ = false;
};

// Installs the fixture's system colours once, then for each case sets colour depth and theming,
// replays the calls on a filled bitmap and compares the reported rectangles and every pixel.
TEST_F(Drawing, EveryCaseMatchesItsReferencePicture) {
    std::vector<TColor> sys;
    const std::vector<GoldenCase> cases = ReadCases(sys);
    // Guards against an absent or truncated fixture, which would otherwise pass with zero
    // comparisons.
    ASSERT_GT(cases.size(), 100u);
    // System colour indices 0 to 30 must all be present before any case draws.
    ASSERT_EQ(sys.size(), 31u);
    for (int i = 0; i < 31; ++i)
        qz::SetSysColorForTest(i, sys[static_cast<std::size_t>(i)]);
    int failures = 0;
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        FullColorSupported = c.full;
        QzUxSetAppThemed(c.themes ? 1 : 0);
        VisualStyles().UpdateThemes();
        // Confirms the theme switch took effect, so a picture mismatch is never caused by the
        // wrong theming state.
        ASSERT_EQ(VisualStyles().GetThemesEnabled(), c.themes);
        qz::TBitmap bitmap;
        bitmap.SetPixelFormat(qz::pf24bit);
        bitmap.SetSize(c.width, c.height);
        bitmap.Canvas().Brush.Color = c.background;
        bitmap.Canvas().FillRect(qz::Rect(0, 0, c.width, c.height));
        // The brush is reset after the background fill so every replay starts from the same brush
        // colour.
        bitmap.Canvas().Brush.Color = qz::clWhite;
        std::vector<qz::TRect> results;
        for (const auto& call : c.calls)
            drawing_calls::Run(bitmap.Canvas(), call, results);
        EXPECT_EQ(results, c.results);
        // Guards the row-major indexing below against a case whose pixel list is short.
        ASSERT_EQ(c.expected.size(), static_cast<std::size_t>(c.width * c.height));
        bool same = true;
        // The scan stops at the first differing pixel. One mismatch is enough to fail a case.
        for (int y = 0; y < c.height && same; ++y) {
            for (int x = 0; x < c.width && same; ++x)
                same = bitmap.Canvas().Pixel(x, y) ==
                       c.expected[static_cast<std::size_t>(y * c.width + x)];
        }
        // `failures` counts every failing case, but only the first 20 write picture files, which
        // bounds the disk output of a bad run.
        if (!same && ++failures <= 20)
            SaveMismatch(c, bitmap);
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace

namespace {

// Percentage bars with their text: the picture equals the one without text
// except inside the text's cell, where a pixel is either the part's own
// colour or the other part's (the text drawn inverse on each side).
TEST(PercentBarText, InverseAcrossTheSplitAndExactElsewhere) {
    // The Qt text engine needs a QGuiApplication to exist before it is installed.
    qz::test::EnsureApplication<QGuiApplication>();
    qz::InstallQtTextEngine();
    struct Case {
        qz::TRect bounds;
        TOrientation orientation;
        int percent;
        const char* label;
    };
    const TColor bar = 0x0000FF, back = 0xFF0000, ground = 0x808080;
    // Covers both orientations, an over-range 150 (label "150%") and a negative percent whose
    // label reads "0%".
    for (const Case& k : {Case{qz::Rect(5, 3, 85, 21), orHorizontal, 47, "47%"},
                          Case{qz::Rect(30, 2, 70, 40), orVertical, 50, "50%"},
                          Case{qz::Rect(5, 3, 85, 21), orHorizontal, 100, "100%"},
                          Case{qz::Rect(5, 3, 85, 21), orHorizontal, 150, "150%"},
                          Case{qz::Rect(30, 2, 70, 40), orVertical, -5, "0%"}}) {
        SCOPED_TRACE(k.percent);
        qz::TBitmap plain, text;
        // Both bitmaps are prepared identically, and the two draw calls differ only in the text
        // flag, so every changed pixel comes from the text.
        for (qz::TBitmap* b : {&plain, &text}) {
            b->SetPixelFormat(qz::pf24bit);
            b->SetSize(90, 44);
            b->Canvas().Brush.Color = ground;
            b->Canvas().FillRect(qz::Rect(0, 0, 90, 44));
            b->Canvas().Font.Height = -12;
        }
        DrawPercentBar(plain.Canvas(), k.bounds, k.orientation, bar, back, k.percent, false, false);
        DrawPercentBar(text.Canvas(), k.bounds, k.orientation, bar, back, k.percent, true, false);
        // The cell of the text, centred on the bar.
        qz::TCanvas& c = text.Canvas();
        const std::string label = k.label;
        const qz::TSize ext = c.TextExtent(label);
        // Centres the text cell horizontally. With bounds 5..85 the centre is 45, and a
        // 20-pixel-wide label starts at 35.
        const int cx = (k.bounds.Left + k.bounds.Right) / 2 - ext.cx / 2;
        // Vertical placement uses the height of "X". For bounds height 18 and a 14-pixel line, cy
        // = 3 + (18-14)/2 = 5.
        const int cy = k.bounds.Top + (k.bounds.Height() - c.TextHeight("X")) / 2;
        const qz::TRect cell = qz::Rect(cx, cy, cx + ext.cx, cy + ext.cy);
        int textPixels = 0, inverseOnBar = 0, inverseOnBack = 0;
        for (int y = 0; y < 44; ++y) {
            for (int x = 0; x < 90; ++x) {
                const TColor p = plain.Canvas().Pixel(x, y), t = c.Pixel(x, y);
                const bool inCell =
                    x >= cell.Left && x < cell.Right && y >= cell.Top && y < cell.Bottom;
                // Outside the cell, and on the surrounding ground colour even inside it, the text
                // picture must equal the plain one exactly.
                if (!inCell || p == ground) {
                    ASSERT_EQ(t, p) << x << "," << y;
                    continue;
                }
                ASSERT_TRUE(t == bar || t == back) << x << "," << y;
                // A changed pixel is text drawn inverse. It is counted by the part it landed on,
                // so 100% leaves no back part to hit and a non-positive percent leaves no bar
                // part.
                if (t != p) {
                    ++textPixels;
                    (p == bar ? inverseOnBar : inverseOnBack)++;
                }
            }
        }
        EXPECT_GT(textPixels, 10);
        if (k.percent > 0)
            EXPECT_GT(inverseOnBar, 0);
        else
            EXPECT_EQ(inverseOnBar, 0);
        if (k.percent < 100)
            EXPECT_GT(inverseOnBack, 0);
        else
            EXPECT_EQ(inverseOnBack, 0);
        // The canvas's own state comes back.
        EXPECT_EQ(c.TextAlign(), qz::TA_LEFT | qz::TA_TOP);
        EXPECT_EQ(c.Brush.Style, qz::bsSolid);
    }
    // Clears the engine so later tests do not draw with the Qt engine installed here.
    qz::SetTextEngine(nullptr);
}

// The text is the percent given ("150%"), a negative one counting as 0: with
// the cell font every text pixel is known, drawn in the other part's colour.
TEST(PercentBarText, TextIsThePercentGiven) {
    // The cell engine's masks are fully known, so the exact colour of every pixel can be
    // predicted.
    qz::test::CellTextEngine cells;
    qz::SetTextEngine(&cells);
    const qz::TRect bounds = qz::Rect(5, 3, 85, 21);
    const TColor barStart = 0x0000FF, barStop = 0x00FFFF, backStart = 0xFF0000, backStop = 0x00FF00;
    struct Case {
        int percent;
        const char* label;
    };
    for (const Case& k : {Case{150, "150%"}, Case{-5, "0%"}, Case{47, "47%"}}) {
        for (const bool gradient : {false, true}) {
            SCOPED_TRACE(std::to_string(k.percent) + (gradient ? " gradient" : ""));
            qz::TBitmap plain, text;
            for (qz::TBitmap* b : {&plain, &text}) {
                b->SetPixelFormat(qz::pf24bit);
                b->SetSize(90, 24);
                // `b == &text` switches the text on only for the second bitmap. Everything else is
                // drawn identically.
                if (gradient)
                    DrawGradientPercentBar(b->Canvas(), bounds, orHorizontal, barStart, barStop,
                                           backStart, backStop, gdHorizontalEnd, k.percent,
                                           b == &text, false);
                else
                    DrawPercentBar(b->Canvas(), bounds, orHorizontal, barStart, backStart,
                                   k.percent, b == &text, false);
            }
            const qz::TTextMask mask = cells.Render({}, k.label);
            const int left = (bounds.Left + bounds.Right) / 2 - mask.Width / 2;
            const int top = bounds.Top + (bounds.Height() - mask.Height) / 2;
            // The bar/back boundary in x. For 47% of width 80 it is round(37.6) = 38, giving x =
            // 43. 150 clamps to 100 (x = 85) and -5 clamps to 0 (x = 5).
            const int split =
                bounds.Left + static_cast<int>(std::lround(std::clamp(k.percent, 0, 100) *
                                                           bounds.Width() / 100.0));
            for (int y = 0; y < 24; ++y) {
                for (int x = 0; x < 90; ++x) {
                    const int u = x - left, v = y - top;
                    const bool ink = u >= 0 && u < mask.Width && v >= 0 && v < mask.Height &&
                                     mask.Bits[static_cast<std::size_t>(v * mask.Width + u)] != 0;
                    // Text ink takes the other part's start colour even when the bar is a
                    // gradient. Ink left of the split is on the bar, so it shows backStart.
                    const TColor want = !ink        ? plain.Canvas().Pixel(x, y)
                                        : x < split ? backStart
                                                    : barStart;
                    ASSERT_EQ(text.Canvas().Pixel(x, y), want) << x << "," << y;
                }
            }
        }
    }
    qz::SetTextEngine(nullptr);
}

// The box must draw only inside a clip the caller set, leave that clip unchanged afterwards, and
// draw nothing when full colour is off.
TEST(HighlightBox, KeepsTheCallersClip) {
    const bool saved = FullColorSupported;
    FullColorSupported = true;
    qz::TBitmap b;
    b.SetPixelFormat(qz::pf24bit);
    b.SetSize(12, 12);
    // Restricts drawing to the left half, columns 0 to 5.
    b.Canvas().IntersectClipRect(qz::Rect(0, 0, 6, 12));
    DrawHighlightBox(b.Canvas(), qz::Rect(0, 0, 12, 12), gdHorizontalEnd, 0xFF, 0xFF0000);
    qz::TRect clip;
    b.Canvas().GetClipBox(clip);
    EXPECT_EQ(clip, qz::Rect(0, 0, 6, 12));
    // A fresh bitmap reads 0, so a non-zero corner shows the ring was drawn.
    EXPECT_NE(b.Canvas().Pixel(0, 0), 0);
    EXPECT_EQ(b.Canvas().Pixel(8, 0), 0);  // outside the caller's clip
    EXPECT_EQ(b.Canvas().Pixel(4, 4), 0);  // inside the ring
    FullColorSupported = false;            // 256 colours: nothing
    b.Canvas().SelectClipRgn(nullptr);
    qz::TBitmap none;
    none.SetPixelFormat(qz::pf24bit);
    none.SetSize(12, 12);
    DrawHighlightBox(none.Canvas(), qz::Rect(0, 0, 12, 12), gdHorizontalEnd, 0xFF, 0xFF0000);
    EXPECT_EQ(none.Canvas().Pixel(0, 0), 0);
    // Restores the global flag, since this test has no fixture to do it.
    FullColorSupported = saved;
}

// Each case gives bar length, segment count, percent, expected number of lit runs, segment width
// and the offset of the first segment.
TEST(LEDBar, SegmentsPerTheRules) {
    // Lit segments counted on a bar drawn in two colours without margins.
    struct Case {
        int length, segments, percent, lit, size, margin;
    };
    for (const Case& k :
         {Case{60, 20, 55, 5, 6, 0}, Case{100, 7, 60, 4, 14, 1}, Case{10, 0, 100, 1, 10, 0},
          Case{5, 50, 100, 5, 1, 0}, Case{30, 6, 250, 6, 5, 0}, Case{30, 6, -3, 0, 5, 0}}) {
        SCOPED_TRACE(k.length * 1000 + k.segments);
        qz::TBitmap b;
        b.SetPixelFormat(qz::pf24bit);
        b.SetSize(k.length + 2, 6);
        // Bounds run from x=1 to 1+length and y=1 to 5, so row 2 crosses the middle of every
        // segment and columns 0 and length+1 lie outside.
        DrawLEDBar(b.Canvas(), qz::Rect(1, 1, 1 + k.length, 5), orHorizontal, 0x0000FF, 0xFF0000,
                   k.segments, k.percent, false, false);
        // The bar colour shows inside a lit segment (its middle row), never
        // beyond the bounds.
        int runs = 0;
        bool in = false;
        for (int x = 0; x < k.length + 2; ++x) {
            const bool lit = b.Canvas().Pixel(x, 2) == 0x0000FF;
            // Counts the starts of runs of bar colour, one per lit segment, as long as segments
            // are separated by outline.
            runs += lit && !in;
            in = lit;
        }
        if (k.size > 2) {  // narrower segments are all outline
            EXPECT_EQ(runs, k.lit);
            if (k.lit > 0) {
                // Checks a pixel inside the last lit segment. For length 100, size 14, margin 1
                // and 4 lit, x = 1+1+56-2 = 56.
                EXPECT_EQ(b.Canvas().Pixel(1 + k.margin + k.size * k.lit - 2, 2), 0x0000FF);
            }
        }
        // The columns just outside the bounds must stay the fresh bitmap's 0.
        EXPECT_EQ(b.Canvas().Pixel(0, 2), 0);
        EXPECT_EQ(b.Canvas().Pixel(k.length + 1, 2), 0);
    }
}

}  // namespace
