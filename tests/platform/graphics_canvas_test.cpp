// The canvas against pictures computed by canvas_golden.py from the drawing
// rules, plus the state calls those pictures do not show.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/budget.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/metafile.h"
#include "platform/graphics/strings.h"
#include "tests/support/wmf_writer.h"

using namespace qz;

namespace {

// One case of the golden file: its name, its drawing steps, and the pictures the steps must leave
// on named bitmaps.
struct GoldenCase {
    std::string name;
    // Each step is the words of one line, the operation first and its arguments after, in the
    // order Replay reads them.
    std::vector<std::vector<std::string>> steps;
    // Expected pictures by bitmap name: rows of colours.
    std::map<std::string, std::vector<std::vector<TColor>>> expected;
};

// Reads line by line. Blank and '#' lines are skipped. `case <name>` starts a case, `expect
// <bitmap>` starts a picture and `end` closes it. Words inside a picture are hex colours, and any
// other line is a step of the last case. A file that cannot be opened yields no cases, which the
// count check in the test catches.
std::vector<GoldenCase> ReadGolden() {
    std::ifstream in(std::string(QZ_FIXTURES_DIR) + "/canvas_golden.txt");
    std::vector<GoldenCase> cases;
    std::string line;
    std::string expecting;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;)
            w.push_back(s);
        if (w[0] == "case") {
            // A new case also ends any picture left open, so the lines after it are read as steps
            // again.
            cases.push_back(GoldenCase{w[1], {}, {}});
            expecting.clear();
        } else if (w[0] == "end") {
            expecting.clear();
        } else if (w[0] == "expect") {
            expecting = w[1];
        } else if (!expecting.empty()) {
            std::vector<TColor> row;
            for (const std::string& s : w)
                row.push_back(static_cast<TColor>(std::stoul(s, nullptr, 16)));
            cases.back().expected[expecting].push_back(row);
        } else {
            // Lines outside an expect block keep their order as the case's steps, which Replay
            // runs top to bottom.
            cases.back().steps.push_back(w);
        }
    }
    return cases;
}

TColor Hex(const std::string& s) {
    return static_cast<TColor>(std::stoul(s, nullptr, 16));
}

// Maps the raster names the golden file uses; any other word becomes SRCCOPY.
std::uint32_t Rop(const std::string& s) {
    if (s == "SRCAND")
        return SRCAND;
    if (s == "SRCPAINT")
        return SRCPAINT;
    if (s == "SRCINVERT")
        return SRCINVERT;
    return SRCCOPY;
}

// Replays the steps of a case on real bitmaps.
std::map<std::string, std::unique_ptr<TBitmap>> Replay(const GoldenCase& c) {
    // The map owns every bitmap. cur points at the canvas being drawn on, and it stays valid after
    // the move into the map because the unique_ptr keeps the bitmap where it was made.
    std::map<std::string, std::unique_ptr<TBitmap>> maps;
    TCanvas* cur = nullptr;
    // std::stoi throws on a word that is not a number, which fails the test at that step.
    auto n = [](const std::string& s) { return std::stoi(s); };
    for (const auto& w : c.steps) {
        const std::string& op = w[0];
        // `bitmap name width height depth fill`: a depth of 1 gives a 1-bit bitmap and anything
        // else gives 24-bit. The bitmap is filled with the fill colour and becomes the current
        // one.
        if (op == "bitmap") {
            auto b = std::make_unique<TBitmap>();
            b->SetPixelFormat(n(w[4]) == 1 ? pf1bit : pf24bit);
            b->SetSize(n(w[2]), n(w[3]));
            b->Canvas().Brush.Color = Hex(w[5]);
            b->Canvas().FillRect(Rect(0, 0, b->Width(), b->Height()));
            // Resets the brush after the background fill, so the case's own steps start from the
            // default brush and not from the fill colour.
            b->Canvas().Brush = TBrush{};
            cur = &b->Canvas();
            maps[w[1]] = std::move(b);
        } else if (op == "use") {
            cur = &maps[w[1]]->Canvas();
        } else if (op == "pen") {
            cur->Pen.Color = Hex(w[1]);
            // Words other than dot and clear give a solid pen; the brush below is likewise solid
            // unless the word is clear.
            cur->Pen.Style = w[2] == "dot" ? psDot : w[2] == "clear" ? psClear : psSolid;
        } else if (op == "brush") {
            cur->Brush.Color = Hex(w[1]);
            cur->Brush.Style = w[2] == "clear" ? bsClear : bsSolid;
        } else if (op == "bk") {
            cur->SetBkColor(Hex(w[1]));
        } else if (op == "textcolour") {
            cur->SetTextColor(Hex(w[1]));
        } else if (op == "moveto") {
            cur->MoveTo(n(w[1]), n(w[2]));
        } else if (op == "lineto") {
            cur->LineTo(n(w[1]), n(w[2]));
        } else if (op == "polyline" || op == "polygon") {
            std::vector<TPoint> pts;
            // Arguments are read as x y pairs, and a lone last word has no partner and is dropped:
            // `polygon 0 0 5 0 5 5` gives three points.
            for (std::size_t i = 1; i + 1 < w.size(); i += 2)
                pts.push_back(TPoint{n(w[i]), n(w[i + 1])});
            if (op == "polyline")
                cur->Polyline(pts);
            else
                cur->Polygon(pts);
        } else if (op == "rect") {
            cur->Rectangle(n(w[1]), n(w[2]), n(w[3]), n(w[4]));
        } else if (op == "fillrect") {
            cur->FillRect(Rect(n(w[1]), n(w[2]), n(w[3]), n(w[4])));
        } else if (op == "pixel") {
            cur->SetPixel(n(w[1]), n(w[2]), Hex(w[3]));
        } else if (op == "exclude") {
            cur->ExcludeClipRect(Rect(n(w[1]), n(w[2]), n(w[3]), n(w[4])));
        } else if (op == "intersect") {
            cur->IntersectClipRect(Rect(n(w[1]), n(w[2]), n(w[3]), n(w[4])));
        } else if (op == "selectclip") {
            // With no arguments the clip is removed; otherwise the rectangle replaces the clip
            // region.
            if (w.size() == 1) {
                cur->SelectClipRgn(nullptr);
            } else {
                const TRect r = Rect(n(w[1]), n(w[2]), n(w[3]), n(w[4]));
                cur->SelectClipRgn(&r);
            }
        } else if (op == "origin") {
            cur->SetViewportOrg(TPoint{n(w[1]), n(w[2])});
        } else if (op == "save") {
            cur->SaveDC();
        } else if (op == "restore") {
            // The restore must succeed, so a level the case never saved fails the test at this
            // step.
            EXPECT_TRUE(cur->RestoreDC(n(w[1])));
        } else if (op == "blit") {
            // `blit dst x y w h src sx sy rop`: ten words, with w[9] naming the raster operation.
            BitBlt(maps[w[1]]->Canvas(), n(w[2]), n(w[3]), n(w[4]), n(w[5]), maps[w[6]]->Canvas(),
                   n(w[7]), n(w[8]), Rop(w[9]));
        } else if (op == "stretch") {
            // `stretch` adds the source width and height. `masked` instead names a mask bitmap and
            // its origin after the source rectangle, and takes no raster operation.
            StretchBlt(maps[w[1]]->Canvas(), n(w[2]), n(w[3]), n(w[4]), n(w[5]),
                       maps[w[6]]->Canvas(), n(w[7]), n(w[8]), n(w[9]), n(w[10]), Rop(w[11]));
        } else if (op == "masked") {
            StretchBltMasked(maps[w[1]]->Canvas(), n(w[2]), n(w[3]), n(w[4]), n(w[5]),
                             maps[w[6]]->Canvas(), n(w[7]), n(w[8]), n(w[9]), n(w[10]),
                             maps[w[11]]->Canvas(), n(w[12]), n(w[13]));
        } else {
            // An unknown operation is reported, but the rest of the case still runs.
            ADD_FAILURE() << "unknown step " << op;
        }
    }
    return maps;
}

TEST(CanvasGolden, EveryPictureMatchesThePixelsOfTheRules) {
    const std::vector<GoldenCase> cases = ReadGolden();
    // The fixture holds nine cases, so a missing or unreadable file reads as zero and stops the
    // test here.
    ASSERT_EQ(cases.size(), 9u) << "fixture missing or damaged";
    for (const GoldenCase& c : cases) {
        auto maps = Replay(c);
        for (const auto& [name, rows] : c.expected) {
            // maps.at throws if a picture names a bitmap the steps never made.
            TBitmap& b = *maps.at(name);
            // Only the height is compared up front; each row is then read across the bitmap's
            // width.
            ASSERT_EQ(b.Height(), static_cast<int>(rows.size())) << c.name;
            int wrong = 0;
            for (int y = 0; y < b.Height(); ++y) {
                for (int x = 0; x < b.Width(); ++x) {
                    // Pixel takes logical coordinates, so the viewport origin is subtracted to
                    // read device pixel (x, y). With an origin of (3, 1), device (0, 0) is
                    // Pixel(-3, -1).
                    const TColor got = b.Canvas().Pixel(x - b.Canvas().ViewportOrg().X,
                                                        y - b.Canvas().ViewportOrg().Y);
                    // Every mismatch is counted, but only the first five of a bitmap are reported,
                    // so a badly wrong picture does not flood the log.
                    if (got != rows[y][x] && ++wrong <= 5) {
                        ADD_FAILURE() << c.name << " " << name << " (" << x << ", " << y
                                      << "): " << std::hex << got << " expected " << rows[y][x];
                    }
                }
            }
            EXPECT_EQ(wrong, 0) << c.name;
        }
    }
}

// Returns a 24-bit bitmap filled with `fill`. The brush is left at that colour, so callers set
// their own before drawing.
std::unique_ptr<TBitmap> Make(int w, int h, TColor fill = clWhite) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(w, h);
    b->Canvas().Brush.Color = fill;
    b->Canvas().FillRect(Rect(0, 0, w, h));
    return b;
}

TEST(Canvas, ClipBoxReportsTheRegionKind) {
    auto bp = Make(10, 8);
    TBitmap& b = *bp;
    TCanvas& c = b.Canvas();
    TRect box;
    // With no clip the box is the whole bitmap and the region is a single rectangle.
    EXPECT_EQ(c.GetClipBox(box), SIMPLEREGION);
    EXPECT_EQ(box, Rect(0, 0, 10, 8));
    // A hole cut from the middle leaves a region that no single rectangle describes.
    EXPECT_EQ(c.ExcludeClipRect(Rect(2, 2, 4, 4)), COMPLEXREGION);
    c.SetViewportOrg(TPoint{3, 1});
    EXPECT_EQ(c.GetClipBox(box), COMPLEXREGION);
    // The box is reported in logical coordinates: the device box (0, 0, 10, 8) less the origin (3,
    // 1) gives (-3, -1, 7, 7).
    EXPECT_EQ(box, Rect(-3, -1, 7, 7));
    // Logical (10, 10) is device (13, 11), which is outside the 10 x 8 bitmap, so the intersection
    // is empty.
    EXPECT_EQ(c.IntersectClipRect(Rect(10, 10, 20, 20)), NULLREGION);
    // Removing the clip returns to the whole bitmap even after the region became empty. The origin
    // still applies, so the box is shifted as before.
    EXPECT_EQ(c.SelectClipRgn(nullptr), SIMPLEREGION);
    EXPECT_EQ(c.GetClipBox(box), SIMPLEREGION);
    EXPECT_EQ(box, Rect(-3, -1, 7, 7));
}

TEST(Canvas, RestoreDcRefusesLevelsThatAreNotThere) {
    auto bp = Make(4, 4);
    TBitmap& b = *bp;
    TCanvas& c = b.Canvas();
    // With nothing saved, no level can be restored.
    EXPECT_FALSE(c.RestoreDC(-1));
    // SaveDC numbers the saved states from 1 upwards.
    EXPECT_EQ(c.SaveDC(), 1);
    c.Pen.Color = 0x123456;
    c.Font.Name = "Other";
    EXPECT_EQ(c.SaveDC(), 2);
    // Level 3 was never saved, so the call fails and leaves both saved states in place.
    EXPECT_FALSE(c.RestoreDC(3));
    // Restoring to level 1 returns to the state before the first save, which undoes the pen and
    // font changes made after it.
    EXPECT_TRUE(c.RestoreDC(1));
    EXPECT_EQ(c.Pen.Color, clBlack);
    EXPECT_EQ(c.Font.Name, "MS Sans Serif");
    // Restoring to level 1 used up both saved states, so a relative restore finds nothing.
    EXPECT_FALSE(c.RestoreDC(-1));
}

TEST(Canvas, OtherRasterOperationsAreRefused) {
    auto ap = Make(4, 4), bp = Make(4, 4);
    TBitmap &a = *ap, &b = *bp;
    // A raster code other than the ones the golden steps use is refused with an exception rather
    // than ignored.
    EXPECT_THROW(BitBlt(a.Canvas(), 0, 0, 4, 4, b.Canvas(), 0, 0, 0x00BB0226),
                 EInvalidGraphicOperation);
    // A zero width is not an error: the blit returns false and draws nothing.
    EXPECT_FALSE(BitBlt(a.Canvas(), 0, 0, 0, 4, b.Canvas(), 0, 0, SRCCOPY));
}

TEST(Canvas, SystemColoursResolveWhenDrawn) {
    auto bp = Make(3, 1);
    TBitmap& b = *bp;
    // The brush holds a system colour, not RGB, and the fill looks it up when it draws.
    b.Canvas().Brush.Color = SystemColor(15);  // COLOR_BTNFACE
    b.Canvas().FillRect(Rect(0, 0, 1, 1));
    EXPECT_EQ(b.Canvas().Pixel(0, 0), GetSysColor(15));
    // The test hook changes a global table. ResetSysColorsForTest below puts it back, so later
    // tests see the defaults.
    SetSysColorForTest(15, 0x010203);
    EXPECT_EQ(ColorToRGB(SystemColor(15)), 0x010203);
    // This pixel is filled after the change, so it takes the new value while pixel (0, 0) keeps
    // the value resolved earlier.
    b.Canvas().FillRect(Rect(1, 0, 2, 1));
    EXPECT_EQ(b.Canvas().Pixel(1, 0), 0x010203);
    ResetSysColorsForTest();
    EXPECT_EQ(GetSysColor(5), clWhite);
    EXPECT_EQ(GetSysColor(31), clBlack);
    // An index the table does not hold, such as -1, resolves to black.
    EXPECT_EQ(GetSysColor(-1), clBlack);
    EXPECT_EQ(ColorToRGB(0x123456), 0x123456);
    // Plain RGB values and clNone pass through ColorToRGB unchanged.
    EXPECT_EQ(ColorToRGB(clNone), clNone);
}

TEST(Canvas, DrawLeavesTheTransparentColour) {
    auto picp = Make(3, 2, 0x0000FF);
    TBitmap& pic = *picp;
    pic.Canvas().SetPixel(1, 0, 0x00FF00);
    auto dstp = Make(4, 3, clWhite);
    TBitmap& dst = *dstp;
    pic.SetTransparent(true);  // no colour set: the bottom-left pixel's
    // The bottom-left pixel holds the fill 0x0000FF, so only the 0x00FF00 pixel at (1, 0) lands,
    // at (1 + 1, 1 + 0) = (2, 1). Every fill pixel leaves the white behind it.
    dst.Canvas().Draw(1, 1, pic);
    EXPECT_EQ(dst.Canvas().Pixel(2, 1), 0x00FF00);
    EXPECT_EQ(dst.Canvas().Pixel(1, 1), clWhite);
    EXPECT_EQ(dst.Canvas().Pixel(3, 2), clWhite);
    pic.SetTransparentColor(0x00FF00);
    // Stretching 3 x 2 onto 4 x 3, destination column 2 reads source column 1, the now transparent
    // 0x00FF00 pixel, so it stays white. Column 0 reads the fill.
    dst.Canvas().StretchDraw(Rect(0, 0, 4, 3), pic);
    EXPECT_EQ(dst.Canvas().Pixel(0, 0), 0x0000FF);
    EXPECT_EQ(dst.Canvas().Pixel(2, 0), clWhite);  // source pixel 1 of row 0
    pic.SetTransparent(false);
    // With transparency off, every pixel is copied, the 0x00FF00 one included.
    dst.Canvas().Draw(0, 0, pic);
    EXPECT_EQ(dst.Canvas().Pixel(1, 0), 0x00FF00);
}

TEST(Canvas, TextWithoutAnEngineRaises) {
    // The text engine is a global setting. With none installed, each text call raises instead of
    // drawing or measuring.
    SetTextEngine(nullptr);
    auto bp = Make(4, 4);
    TBitmap& b = *bp;
    TRect r = Rect(0, 0, 4, 4);
    EXPECT_THROW(b.Canvas().TextOut(0, 0, "x"), EInvalidGraphicOperation);
    EXPECT_THROW(b.Canvas().TextExtent("x"), EInvalidGraphicOperation);
    EXPECT_THROW(b.Canvas().DrawText("x", r, 0), EInvalidGraphicOperation);
}

TEST(Canvas, FontHandlesBelongToTheirMaker) {
    TFont f;
    // A new font defaults to size 8.
    EXPECT_EQ(f.Size(), 8);
    f.SetSize(10);
    // Setting a size rewrites Height, which is stored negative: size 10 reads back as -13.
    EXPECT_EQ(f.Height, -13);
    f.Style = TFontStyles{fsBold, fsItalic};
    f.Pitch = fpFixed;
    // LogFont turns the style set and the pitch into the structure's weight and pitch fields.
    TLogFont lf = f.LogFont();
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(lf.lfPitchAndFamily, FIXED_PITCH);
    lf.lfEscapement = 900;
    // The handle is made from the edited structure, so g picks up the escapement set on lf as well
    // as the style and pitch that f gave.
    HFONT h = CreateFontIndirect(lf);
    TFont g;
    g.SetHandle(h);
    EXPECT_EQ(g.Escapement, 900);
    EXPECT_TRUE(g.Style.Contains(fsItalic));
    EXPECT_EQ(g.Pitch, fpFixed);
    // Deleting the handle succeeds once; a second delete and a null handle both return false.
    EXPECT_TRUE(DeleteObject(h));
    EXPECT_FALSE(DeleteObject(h));
    EXPECT_FALSE(DeleteObject(nullptr));
}

// Lines and stretches many times the bitmap's size (as a metafile's
// coordinates may ask for) give the same pixels as a short one and take no
// longer than the bitmap's pixels.
TEST(Canvas, HugeLinesAndStretchesCostOnlyTheBitmap) {
    // Both solid and dotted pens are checked. The dotted one tests that the dash pattern keeps its
    // phase over the long stretch before the bitmap.
    for (const TPenStyle style : {psSolid, psDot}) {
        TBitmap far, near;
        for (TBitmap* b : {&far, &near}) {
            b->SetPixelFormat(pf24bit);
            b->SetSize(20, 10);
            b->Canvas().Pen.Style = style;
            b->Canvas().Brush.Color = 0x00FF00;
        }
        far.Canvas().MoveTo(-1000000000, -1000000000);
        far.Canvas().LineTo(1000000000, 1000000000);
        near.Canvas().MoveTo(-100, -100);  // dots on the same parity
        near.Canvas().LineTo(100, 100);
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 20; ++x)
                EXPECT_EQ(far.Canvas().Pixel(x, y), near.Canvas().Pixel(x, y)) << x << "," << y;
        }
    }
    TBitmap src, dst;
    src.SetPixelFormat(pf24bit);
    src.SetSize(2, 2);
    src.Canvas().SetPixel(1, 1, 0x123456);
    dst.SetPixelFormat(pf24bit);
    dst.SetSize(20, 10);
    // Each of the 2 x 2 source pixels covers 2^29 destination pixels. The bitmap's 20 x 10 pixels
    // lie just past the middle, at offsets 2^29 and up, so all of them take source pixel (1, 1),
    // 0x123456.
    ASSERT_TRUE(StretchBlt(dst.Canvas(), -(1 << 29), -(1 << 29), 1 << 30, 1 << 30, src.Canvas(), 0,
                           0, 2, 2, SRCCOPY));
    dst.Canvas().Brush.Color = 0x00FF00;
    // The pen's top edge at y = 5 paints this row black anyway; the other three edges lie off the
    // bitmap.
    dst.Canvas().SetPixel(5, 5, clBlack);
    // The default pen is solid black, and the brush fills row 6 and below.
    dst.Canvas().Rectangle(-1000000000, 5, 1000000000, 1000000000);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            EXPECT_EQ(dst.Canvas().Pixel(x, y), y < 5    ? 0x123456
                                                : y == 5 ? clBlack
                                                         : 0x00FF00)
                << x << "," << y;
        }
    }
}

// Shapes and origins at the ends of int: the sums pass its range, and only
// the pixels of the shape that lie on the bitmap change (nothing is written
// beside it, which the sanitizer build checks), with and without a clip.
TEST(Canvas, ShapesAtTheEndsOfIntChangeOnlyTheirPixels) {
    using Inside = std::function<bool(int x, int y)>;
    // Returns a test for a half-open box: (l, t) is inside and (r, b) is outside.
    auto box = [](int l, int t, int r, int b) {
        return [=](int x, int y) { return x >= l && x < r && y >= t && y < b; };
    };
    // nothing matches no pixel, and all matches the whole 16 x 16 bitmap.
    const Inside nothing = box(0, 0, 0, 0), all = box(0, 0, 16, 16);
    // A circle filling a 16 x 16 window, played onto `rect`.
    auto ellipse = [](TCanvas& c, const TRect& rect) {
        // The circle is written as a 16 x 16 metafile and played through TMetafile::Draw, so the
        // metafile's stretch onto `rect` is tested along with the canvas.
        const std::vector<std::uint8_t> bytes =
            qz::test::WmfWriter(16, 16).Brush(0x0000FF).Ellipse(0, 0, 16, 16).Bytes();
        TMemoryStream in(bytes);
        TMetafile mf;
        mf.LoadFromStream(in);
        mf.Draw(c, rect);
    };
    // 2^28 keeps the rectangle's width of 2^29 inside int while still dwarfing the bitmap.
    const int far = 1 << 28;
    struct Case {
        const char* name;
        TPoint origin;
        std::function<void(TCanvas&)> draw;
        Inside inside;
    };
    // Each case gives an origin, a drawing call, and the device pixels that must turn 0x0000FF.
    // With a clear pen, Rectangle fills one pixel short on the right and bottom. So the rectangle
    // brought back by the origin covers box(2, 3, 6, 8), where the same FillRect covers box(2, 3,
    // 7, 9).
    const Case cases[] = {
        {"rectangle whose left passes INT_MAX",
         {256, 0},
         [](TCanvas& c) { c.Rectangle(INT_MAX - 100, 0, INT_MAX, 8); },
         nothing},
        {"rectangle whose top passes INT_MAX",
         {0, 256},
         [](TCanvas& c) { c.Rectangle(0, INT_MAX - 100, 8, INT_MAX); },
         nothing},
        {"rectangle below INT_MIN",
         {-256, -256},
         [](TCanvas& c) { c.Rectangle(INT_MIN, INT_MIN, INT_MIN + 200, INT_MIN + 200); },
         nothing},
        {"rectangle over all of int",
         {0, 0},
         [](TCanvas& c) { c.Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX); },
         all},
        {"rectangle brought back by an origin of INT_MAX",
         {INT_MAX, INT_MAX},
         [](TCanvas& c) { c.Rectangle(2 - INT_MAX, 3 - INT_MAX, 7 - INT_MAX, 9 - INT_MAX); },
         box(2, 3, 6, 8)},
        {"fill brought back by an origin of INT_MAX",
         {INT_MAX, INT_MAX},
         [](TCanvas& c) { c.FillRect(Rect(2 - INT_MAX, 3 - INT_MAX, 7 - INT_MAX, 9 - INT_MAX)); },
         box(2, 3, 7, 9)},
        {"fill whose left passes INT_MIN",
         {-16, 0},
         [](TCanvas& c) { c.FillRect(Rect(INT_MIN, 0, 20, 4)); },
         box(0, 0, 4, 4)},
        {"fill whose right passes INT_MAX",
         {INT_MAX, 0},
         [](TCanvas& c) { c.FillRect(Rect(0, 0, INT_MAX, 4)); },
         nothing},
        {"polygon whose right passes INT_MAX",
         {8, 0},
         [](TCanvas& c) {
             // With origin 8 the left edge of -20 lands at -12 and the right passes INT_MAX, so
             // rows 2 to 5 fill across the whole width.
             const TPoint p[] = {{-20, 2}, {INT_MAX, 2}, {INT_MAX, 6}, {-20, 6}};
             c.Polygon(p);
         },
         box(0, 2, 16, 6)},
        {"polygon over all of int",
         {0, 0},
         [](TCanvas& c) {
             const TPoint p[] = {
                 {INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}};
             c.Polygon(p);
         },
         all},
        {"triangle over half of int",
         {0, 0},
         [](TCanvas& c) {
             // The triangle lies below the diagonal from (INT_MIN, INT_MIN) to (INT_MAX, INT_MAX):
             // the pixels with x <= y, diagonal included.
             const TPoint p[] = {{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}};
             c.Polygon(p);
         },
         [](int x, int y) { return x <= y; }},
        {"ellipse past INT_MAX",
         {INT_MAX - 100, INT_MAX - 100},
         [&](TCanvas& c) { ellipse(c, Rect(-far, -far, far, far)); },
         nothing},
        {"ellipse over the bitmap",
         {0, 0},
         [&](TCanvas& c) { ellipse(c, Rect(-far, -far, far, far)); },
         all},
    };
    for (const Case& k : cases) {
        // Each case runs twice, the second time with row 0 clipped out; every pixel of row 0 must
        // then stay white.
        for (const bool clipped : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (clipped ? ", clipped" : ""));
            auto bp = Make(16, 16);
            TCanvas& c = bp->Canvas();
            if (clipped)
                c.ExcludeClipRect(Rect(0, 0, 16, 1));
            // The clip was set at origin 0, so it stays on device row 0 whatever origin the case
            // sets.
            c.SetViewportOrg(k.origin);
            c.Brush.Color = 0x0000FF;
            // A clear pen leaves only the brush fill, so the drawn pixels are exactly the brush's.
            c.Pen.Style = psClear;
            k.draw(c);
            // The origin goes back to 0 so that Pixel(x, y) reads device pixel (x, y).
            c.SetViewportOrg(TPoint{0, 0});
            int wrong = 0;
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    const bool drawn = k.inside(x, y) && !(clipped && y == 0);
                    // Counts each pixel as 0 or 1, so one EXPECT per case keeps the output short.
                    wrong += c.Pixel(x, y) != (drawn ? 0x0000FF : clWhite);
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

}  // namespace

// A blit from a bitmap onto itself reads every source pixel before writing,
// as from a copy (overlapping, mirrored, stretched, in every depth, the
// columns of a packed depth starting anywhere in a byte), and copies only the
// rectangle it reads: a small blit on a large bitmap fits a small budget.
TEST(Canvas, ABlitOntoItsOwnBitmapCopiesOnlyWhatItReads) {
    // Destination x, y, w, h and source sx, sy, sw, sh; a negative extent mirrors that axis.
    struct Blit {
        int x, y, w, h, sx, sy, sw, sh;
    };
    // The cases cover a plain overlap, a source starting left of the bitmap, a mirrored
    // destination, a mirrored source, and a destination larger than the bitmap stretched from a
    // smaller source.
    const Blit blits[] = {
        {3, 2, 20, 9, 0, 0, 20, 9},     {1, 0, 30, 12, -5, 3, 30, 12},
        {28, 11, -17, -7, 5, 1, 17, 7}, {2, 3, 25, 10, 30, 12, -9, -4},
        {-4, -3, 40, 20, 7, 5, 13, 9},
    };
    // 1- and 4-bit formats pack several pixels into a byte, so odd x offsets start in the middle
    // of a byte; 8- and 24-bit formats do not.
    for (const TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf24bit}) {
        for (const Blit& b : blits) {
            SCOPED_TRACE(testing::Message()
                         << static_cast<int>(format) << ": " << b.x << "," << b.y);
            TBitmap own, copy;
            own.SetPixelFormat(format);
            own.SetSize(37, 17);
            for (int y = 0; y < 17; ++y) {
                for (int x = 0; x < 37; ++x)
                    own.Canvas().SetPixel(x, y, (x * 5 + y * 3) % 7 < 3 ? clBlack : clWhite);
            }
            // copy gets the same pixels and is blitted from a separate source, giving the picture
            // that a blit reading before it writes must match.
            copy.Assign(&own);
            TBitmap source;
            source.Assign(&own);
            StretchBlt(own.Canvas(), b.x, b.y, b.w, b.h, own.Canvas(), b.sx, b.sy, b.sw, b.sh,
                       SRCCOPY);
            StretchBlt(copy.Canvas(), b.x, b.y, b.w, b.h, source.Canvas(), b.sx, b.sy, b.sw, b.sh,
                       SRCCOPY);
            for (int y = 0; y < 17; ++y) {
                for (int x = 0; x < 37; ++x)
                    ASSERT_EQ(own.Canvas().Pixel(x, y), copy.Canvas().Pixel(x, y)) << x << "," << y;
            }
        }
    }
    // 4000 x 4000 x 3 bytes is 48 MB, far over the 1 MiB limit below.
    TBitmap large;
    large.SetPixelFormat(pf24bit);
    large.SetSize(4000, 4000);  // 48 MB
    large.Canvas().SetPixel(100, 100, 0x123456);
    {
        // While the limit and a running budget are in scope, the blit's working copy counts
        // against 1 MiB. A copy of the whole bitmap would exceed it; a 10 x 10 rectangle does not.
        const TDecodeLimit limit(1 << 20);
        const TDecodeBudget load;
        EXPECT_TRUE(BitBlt(large.Canvas(), 105, 102, 10, 10, large.Canvas(), 100, 100, SRCCOPY));
    }
    // The blit moved (100, 100) by (5, 2).
    EXPECT_EQ(large.Canvas().Pixel(105, 102), 0x123456);
}

// A fill's edge lists count in a running load, the edges that cross the
// bitmap's rows only: 50,002 of them pass a 1 MiB budget before they are
// made, the same outside a load fill, and edges above the bitmap cost nothing.
TEST(Canvas, APolygonsEdgeListsCountInARunningLoad) {
    // Laps round a square, an odd number of them.
    const TPoint square[] = {{1, 1}, {8, 1}, {8, 8}, {1, 8}};
    // across laps the square 25,001 times; above is the same path 20 rows up, wholly above the
    // bitmap.
    std::vector<TPoint> across, above;
    // Each lap adds four points. Its two vertical sides cross the bitmap's rows, which gives 2 x
    // 25,001 = 50,002 edges.
    for (int i = 0; i < 4 * 25001; ++i) {
        across.push_back(square[i % 4]);
        above.push_back(TPoint{square[i % 4].X, square[i % 4].Y - 20});
    }
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(10, 10);
    b.Canvas().FillRect(Rect(0, 0, 10, 10));  // white
    b.Canvas().Brush.Color = clBlack;
    b.Canvas().Pen.Style = psClear;
    {
        const TDecodeLimit limit(1 << 20);
        const TDecodeBudget load;
        try {
            // Inside the budget the polygon must throw before drawing, and the catch checks the
            // message.
            b.Canvas().Polygon(across);
            ADD_FAILURE() << "the edge lists were made";
        } catch (const EInvalidGraphic& e) {
            // The message carries the limit, 1 << 20.
            EXPECT_EQ(std::string(e.what()), Format(msg::DecodeTooLarge, {1 << 20}));
        }
        // Edges at rows -19 to -12 cross no row of the bitmap and are not counted, so the budget
        // stays at zero.
        b.Canvas().Polygon(above);
        EXPECT_EQ(TDecodeBudget::Used(), 0u);
    }
    // The refused polygon left the bitmap untouched.
    EXPECT_EQ(b.Canvas().Pixel(4, 4), clWhite);
    // Outside any budget the same polygon fills. 25,001 laps is odd, so (4, 4) is inside under an
    // even-odd rule as well.
    b.Canvas().Polygon(across);
    EXPECT_EQ(b.Canvas().Pixel(4, 4), clBlack);
}
