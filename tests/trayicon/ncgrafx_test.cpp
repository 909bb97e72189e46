// Trapezoid geometry, the gradient and bitmap edge cases that pictures do not
// show well, and the parent's picture under a control.
#include "trayicon/NcGrafx.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <climits>
#include <set>

#include "tests/support/qt_app.h"
#include "tests/trayicon/drawing_calls.h"

namespace {

using qz::Rect;
using qz::TPoint;

void Picture(qz::TBitmap& b, int w, int h, TColor fill) {
    b.SetPixelFormat(qz::pf24bit);
    b.SetSize(w, h);
    b.Canvas().Brush.Color = fill;
    b.Canvas().FillRect(Rect(0, 0, w, h));
}

std::set<TColor> Colours(qz::TBitmap& b, const qz::TRect& r) {
    std::set<TColor> s;
    for (int y = r.Top; y < r.Bottom; ++y) {
        for (int x = r.Left; x < r.Right; ++x)
            s.insert(b.Canvas().Pixel(x, y));
    }
    return s;
}

TEST(Trapezoid, ShapesDirectionsAndSizes) {
    struct Case {
        qz::TRect rect;
        int size;
        TTrapShape shape;
        TDirection dir;
        TTrapDirect td;
        TTrap want;
    };
    const Case cases[] = {
        {Rect(0, 0, 20, 10),
         6,
         tsLeft,
         dirUp,
         tdLargeToSmall,
         {{{0, 0}, {6, 0}, {20, 10}, {0, 10}}}},
        {Rect(0, 0, 20, 10),
         6,
         tsCenter,
         dirUp,
         tdSmallToLarge,
         {{{0, 0}, {20, 0}, {13, 10}, {7, 10}}}},
        {Rect(2, 1, 22, 11),
         6,
         tsRight,
         dirDown,
         tdSmallToLarge,
         {{{16, 1}, {22, 1}, {22, 11}, {2, 11}}}},
        {Rect(0, 0, 10, 20),
         4,
         tsCenter,
         dirRight,
         tdLargeToSmall,
         {{{0, 0}, {10, 8}, {10, 12}, {0, 20}}}},
        {Rect(0, 0, 10, 20),
         4,
         tsRight,
         dirRight,
         tdSmallToLarge,
         {{{0, 16}, {10, 0}, {10, 20}, {0, 20}}}},
        // A size beyond the rectangle gives the rectangle itself.
        {Rect(0, 0, 20, 10),
         50,
         tsCenter,
         dirUp,
         tdLargeToSmall,
         {{{0, 0}, {20, 0}, {20, 10}, {0, 10}}}},
    };
    for (const Case& c : cases) {
        TTrap t;
        SetTrapezoid(t, c.rect, c.size, c.shape, c.dir, c.td);
        EXPECT_EQ(t, c.want) << c.rect.Left << "," << c.size;
    }
}

TEST(Trapezoid, InflateAndAdjust) {
    TTrap t{{{4, 0}, {10, 0}, {20, 10}, {0, 10}}};
    const TTrap original = t;
    InflateTrapezoid(t, 1);
    EXPECT_EQ(t, (TTrap{{{3, -1}, {11, -1}, {21, 11}, {-1, 11}}}));
    InflateTrapezoid(t, -1);
    EXPECT_EQ(t, original);
    // The edges' lines at the rectangle's top and bottom.
    EXPECT_EQ(AdjustTrapezoid(original, Rect(0, 2, 20, 8), dirUp),
              (TTrap{{{3, 2}, {12, 2}, {18, 8}, {0, 8}}}));
    // Across: the top and bottom edges' lines at its left and right.
    const TTrap side{{{0, 4}, {10, 0}, {10, 20}, {0, 16}}};
    EXPECT_EQ(AdjustTrapezoid(side, Rect(5, 0, 10, 20), dirRight),
              (TTrap{{{5, 2}, {10, 0}, {10, 20}, {5, 18}}}));
}

TEST(Trapezoid, IntersectOnADegenerateEdgeGivesP2) {
    TPoint r;
    Intersect({5, 1}, {5, 9}, {7, 0}, r, dirLeft);
    EXPECT_EQ(r, (TPoint{7, 9}));
    Intersect({1, 3}, {8, 3}, {0, 6}, r, dirDown);
    EXPECT_EQ(r, (TPoint{8, 6}));
    // Far beyond the ends the result stays in range instead of wrapping.
    Intersect({0, 0}, {1, INT_MAX}, {-INT_MAX, 0}, r, dirRight);
    EXPECT_EQ(r.Y, INT_MIN);
    Intersect({0, 0}, {2, 1}, {8, 0}, r, dirLeft);
    EXPECT_EQ(r, (TPoint{8, 4}));
}

TEST(Gradient, EdgeCases) {
    // Nothing on an empty rectangle, either axis.
    for (const qz::TRect r : {Rect(3, 3, 3, 9), Rect(1, 4, 9, 4)}) {
        qz::TBitmap b;
        Picture(b, 10, 10, qz::clWhite);
        PaintGradient(b.Canvas(), r, gdSquareBox, 0x0000FF, 0xFF0000);
        EXPECT_EQ(Colours(b, Rect(0, 0, 10, 10)), (std::set<TColor>{qz::clWhite}));
    }
    // Equal colours on a diagonal: one filled rectangle, right and bottom
    // edges included.
    qz::TBitmap b;
    Picture(b, 10, 10, qz::clWhite);
    PaintGradient(b.Canvas(), Rect(1, 1, 9, 9), gdDiagonalDown, 0x00FF00, 0x00FF00);
    EXPECT_EQ(Colours(b, Rect(1, 1, 9, 9)), (std::set<TColor>{0x00FF00}));
    EXPECT_EQ(b.Canvas().Pixel(9, 9), qz::clWhite);
    // A four-pixel-wide box is the first colour.
    qz::TBitmap narrow;
    Picture(narrow, 4, 12, qz::clWhite);
    FillGradRect(narrow.Canvas(), 4, 12, 0, 0, 0x0000FF, 0xFF0000, 255);
    EXPECT_EQ(Colours(narrow, Rect(0, 0, 4, 12)), (std::set<TColor>{0x0000FF}));
    // Red to blue about the middle: red at both edges, blue in the middle row.
    qz::TBitmap centre;
    Picture(centre, 5, 9, qz::clWhite);
    PaintGradient(centre.Canvas(), Rect(0, 0, 5, 9), gdHorizontalCenter, 0x0000FF, 0xFF0000);
    EXPECT_EQ(centre.Canvas().Pixel(2, 4), 0xFF0000);
    EXPECT_EQ(centre.Canvas().Pixel(2, 0), qz::RGB(204, 0, 51));  // 4/5 of the way back
    EXPECT_EQ(centre.Canvas().Pixel(2, 8), 0x0000FF);             // the second run starts there
}

TEST(Gradient, ColourCountSetsTheShortestBand) {
    // 64 rows from black to white: count 16 gives bands of 16 rows or more,
    // count 0 a new colour every row.
    struct Case {
        std::uint8_t count;
        int shortest;
    };
    for (const Case c : {Case{16, 16}, Case{0, 1}, Case{8, 8}, Case{255, 2}}) {
        qz::TBitmap b;
        Picture(b, 1, 64, qz::clWhite);
        PaintGradient(b.Canvas(), Rect(0, 0, 1, 64), gdHorizontalEnd, qz::clBlack, qz::clWhite,
                      c.count);
        int run = 1, shortest = 64;
        for (int y = 1; y < 64; ++y) {
            if (b.Canvas().Pixel(0, y) == b.Canvas().Pixel(0, y - 1)) {
                ++run;
            } else {
                if (y - run > 0)  // the first band is cut by the edge
                    shortest = std::min(shortest, run);
                run = 1;
            }
        }
        EXPECT_EQ(shortest, c.shortest) << int(c.count);
    }
}

TEST(Bitmaps, FlipKeepsEveryRowAtAnyDepth) {
    for (qz::TPixelFormat f : {qz::pf1bit, qz::pf8bit, qz::pf24bit}) {
        qz::TBitmap b;
        drawing_calls::Pattern(b, 7, 5);
        b.SetPixelFormat(f);
        qz::TBitmap before;
        before.Assign(&b);
        FlipBitmap(b);
        ASSERT_EQ(b.PixelFormat(), f);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(b.Canvas().Pixel(x, y), before.Canvas().Pixel(x, 4 - y));
        }
    }
    qz::TBitmap empty;
    FlipBitmap(empty);
    EXPECT_TRUE(empty.Empty());
}

TEST(Bitmaps, AnEmptyBitmapTilesNothing) {
    qz::TBitmap b, empty;
    Picture(b, 8, 8, qz::clWhite);
    TileBitmap(b.Canvas(), empty, Rect(0, 0, 8, 8));
    TileRealizedBitmap(b.Canvas(), empty, Rect(0, 0, 8, 8));
    TileTransparentBitmap(b.Canvas(), empty, Rect(0, 0, 8, 8), qz::clBlack);
    CenterBitmap(b.Canvas(), empty, Rect(0, 0, 8, 8));
    EXPECT_EQ(Colours(b, Rect(0, 0, 8, 8)), (std::set<TColor>{qz::clWhite}));
}

TEST(Bitmaps, TransparentDrawingLeavesTheCanvasStateAlone) {
    qz::TBitmap src, dst;
    Picture(src, 4, 4, 0x00FF00);
    Picture(dst, 6, 6, 0x808080);
    src.Canvas().SetPixel(1, 1, 0x123456);
    dst.Canvas().Font.Color = 0x0000FF;  // a text colour other than black
    dst.Canvas().SetBkColor(0x00FFFF);
    DrawTransparentBitmap(dst.Canvas(), src, Rect(1, 1, 5, 5), Rect(0, 0, 4, 4), 0x00FF00);
    EXPECT_EQ(dst.Canvas().Pixel(1, 1), 0x808080);
    EXPECT_EQ(dst.Canvas().Pixel(2, 2), 0x123456);
    EXPECT_EQ(dst.Canvas().Font.Color, 0x0000FF);
    EXPECT_EQ(dst.Canvas().BkColor(), 0x00FFFF);
}

class Painted : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x10, 0x20, 0x30));
        p.fillRect(QRect(20, 10, 5, 5), QColor(0xFF, 0, 0));
    }
};

TEST(ParentImage, DrawsTheParentOffsetAndClipped) {
    qz::test::EnsureApplication<QApplication>();
    Painted parent;
    parent.resize(40, 30);
    QWidget child(&parent);
    child.setGeometry(18, 8, 30, 10);  // reaches past the parent's right edge
    qz::TBitmap b;
    Picture(b, 30, 10, qz::clWhite);
    DrawParentImage(&child, b.Canvas(), true);
    EXPECT_EQ(b.Canvas().Pixel(0, 0), qz::RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(b.Canvas().Pixel(2, 2), qz::RGB(0xFF, 0, 0));  // parent (20, 10)
    EXPECT_EQ(b.Canvas().Pixel(6, 6), qz::RGB(0xFF, 0, 0));
    EXPECT_EQ(b.Canvas().Pixel(7, 7), qz::RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(b.Canvas().Pixel(21, 5), qz::RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(b.Canvas().Pixel(22, 5), qz::clWhite);  // beyond the parent
    // The canvas's own state comes back.
    EXPECT_EQ(b.Canvas().ViewportOrg(), (TPoint{0, 0}));
    qz::TRect clip;
    b.Canvas().GetClipBox(clip);
    EXPECT_EQ(clip, Rect(0, 0, 30, 10));
    // Without a parent nothing happens.
    QWidget orphan;
    qz::TBitmap c;
    Picture(c, 4, 4, qz::clWhite);
    DrawParentImage(&orphan, c.Canvas());
    EXPECT_EQ(c.Canvas().Pixel(1, 1), qz::clWhite);
}

}  // namespace
