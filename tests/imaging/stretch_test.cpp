// Stretch over every filter and small sizes: constant pictures stay
// constant (a stray mirrored index would read outside the line under
// AddressSanitizer), edges map onto edges, and sizes of 0 and 1 work.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "imaging/ImageFormats.h"
#include "platform/graphics/exceptions.h"

namespace {

// The seven filters listed here are the ones every loop below runs through.
constexpr TResamplingFilter kFilters[] = {sfBox,    sfTriangle, sfHermite, sfBell,
                                          sfSpline, sfLanczos3, sfMitchell};

// Builds a width x height pf24bit bitmap whose every pixel holds the bytes b, g, r in that order;
// the unique_ptr owns it.
std::unique_ptr<qz::TBitmap> Filled(int width, int height, std::uint8_t b, std::uint8_t g,
                                    std::uint8_t r) {
    auto owner = std::make_unique<qz::TBitmap>();
    qz::TBitmap& bmp = *owner;
    bmp.SetPixelFormat(qz::pf24bit);
    bmp.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        auto* p = static_cast<std::uint8_t*>(bmp.ScanLine(y));
        for (int x = 0; x < width; ++x) {
            p[3 * x] = b;
            p[3 * x + 1] = g;
            p[3 * x + 2] = r;
        }
    }
    return owner;
}

// Assumes a pf24bit bitmap: pixel x starts at byte 3*x of row y, in B, G, R order.
const std::uint8_t* Pixel(const qz::TBitmap& bmp, int x, int y) {
    return static_cast<const std::uint8_t*>(bmp.ScanLine(y)) + 3 * x;
}

TEST(Stretch, ConstantPicturesStayConstantAtSmallSizes) {
    for (TResamplingFilter f : kFilters) {
        // 5*5*7*7 = 1225 size pairs per filter, 8575 in all, reaching both enlargement and
        // reduction in each direction as well as 1-pixel sides.
        for (int sw = 1; sw <= 5; ++sw)
            for (int sh = 1; sh <= 5; ++sh)
                for (int tw = 1; tw <= 7; ++tw)
                    for (int th = 1; th <= 7; ++th) {
                        const auto source = Filled(sw, sh, 10, 128, 250);
                        qz::TBitmap target;
                        Stretch(tw, th, f, 0, *source, target);
                        ASSERT_EQ(target.Width(), tw);
                        ASSERT_EQ(target.Height(), th);
                        for (int y = 0; y < th; ++y)
                            for (int x = 0; x < tw; ++x) {
                                const std::uint8_t* p = Pixel(target, x, y);
                                // Any weight set that does not sum to one, or a mirrored index
                                // that lands on the wrong pixel, moves a constant colour off 10,
                                // 128, 250.
                                ASSERT_TRUE(p[0] == 10 && p[1] == 128 && p[2] == 250)
                                    << "filter " << int(f) << " " << sw << "x" << sh << " -> " << tw
                                    << "x" << th << " at " << x << "," << y;
                            }
                        // And the other way round: reduce.
                        const auto big = Filled(tw, th, 7, 7, 7);
                        qz::TBitmap small;
                        Stretch(sw, sh, f, 0, *big, small);
                        // The reduction checks only the far and near corner pixels, where indices
                        // are mirrored at the edges.
                        ASSERT_EQ(Pixel(small, sw - 1, sh - 1)[1], 7);
                        ASSERT_EQ(Pixel(small, 0, 0)[2], 7);
                    }
    }
}

TEST(Stretch, BoxDoublingTakesOneSourcePixelAndEdgesMapOntoEdges) {
    qz::TBitmap source;
    source.SetPixelFormat(qz::pf24bit);
    source.SetSize(100, 100);
    for (int y = 0; y < 100; ++y) {
        auto* p = static_cast<std::uint8_t*>(source.ScanLine(y));
        // x runs to 300 because each of the 100 pixels has three bytes, so every channel gets its
        // own pattern.
        for (int x = 0; x < 300; ++x)
            p[x] = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
    }
    qz::TBitmap target;
    Stretch(200, 200, sfBox, 0, source, target);
    // Edges map onto edges: target 0 falls on source 0 and target 199 on source 99, so the step is
    // 199/99 and not 2.
    const float scale = 199.0f / 99.0f;
    for (int y = 0; y < 200; y += 7)
        for (int x = 0; x < 200; x += 3) {
            // The one source pixel within half a pixel of the centre.
            const int sx = static_cast<int>(std::ceil(x / scale - 0.5f));
            const int sy = static_cast<int>(std::ceil(y / scale - 0.5f));
            ASSERT_EQ(Pixel(target, x, y)[0], Pixel(source, sx, sy)[0]) << x << "," << y;
        }
    EXPECT_EQ(Pixel(target, 199, 199)[2], Pixel(source, 99, 99)[2]);
    EXPECT_EQ(Pixel(target, 0, 0)[1], Pixel(source, 0, 0)[1]);
}

TEST(Stretch, MirrorsAtTheLeftEdge) {
    // Triangle over 3 pixels 0, 100, 200 enlarged: target column between
    // source -1 and 0 would read column 1 (100), not 0, if it reached there;
    // with scale 2 column 0 sits exactly on source 0.
    const auto source = Filled(3, 1, 0, 0, 0);
    // Only the first byte of pixels 1 and 2 is set, so the 0, 100, 200 line lives in blue while
    // green and red stay 0.
    auto* p = static_cast<std::uint8_t*>(source->ScanLine(0));
    p[3] = 100;
    p[6] = 200;
    qz::TBitmap target;
    Stretch(5, 1, sfBell, 0, *source, target);
    // Bell's support of 1.5 reaches column -1 from column 0: weights
    // 0.125 x (mirror: 100), 0.75 x 0, 0.125 x 100 give 25.
    EXPECT_EQ(Pixel(target, 0, 0)[0], 25);
}

// One target pixel along a side stands for the whole line, centred: the box
// filter gives the line's mean, whichever side is 1 and in place too.
TEST(Stretch, StretchToOnePixelTakesTheWholeLine) {
    struct Case {
        std::vector<std::uint8_t> line;
        bool vertical;
        int mean;
    } cases[] = {
        {{0, 80, 160, 240}, false, 120},
        {{0, 80, 160, 240}, true, 120},
        {{0, 50, 100, 150, 200}, false, 100},
        {{0, 60, 120}, true, 60},
        {{240, 0}, false, 120},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.line.size());
        // A 1 x n source for a vertical line and n x 1 for a horizontal one, so only the side
        // under test is longer than 1.
        const auto source = Filled(c.vertical ? 1 : n, c.vertical ? n : 1, 0, 0, 0);
        for (int i = 0; i < n; ++i) {
            auto* p =
                const_cast<std::uint8_t*>(Pixel(*source, c.vertical ? 0 : i, c.vertical ? i : 0));
            p[0] = p[1] = p[2] = c.line[static_cast<std::size_t>(i)];
        }
        qz::TBitmap target;
        Stretch(1, 1, sfBox, 0, *source, target);
        EXPECT_EQ(Pixel(target, 0, 0)[0], c.mean) << n << (c.vertical ? " rows" : " columns");
        // The form without a target resizes the source itself; each loop pass builds a fresh
        // source, so this overwrite does not leak into the next case.
        Stretch(1, 1, sfBox, 0, *source);
        EXPECT_EQ(Pixel(*source, 0, 0)[2], c.mean) << "in place";
    }
    // Both sides at once: a 4 x 4 ramp across and down.
    const auto square = Filled(4, 4, 0, 0, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            const_cast<std::uint8_t*>(Pixel(*square, x, y))[1] =
                static_cast<std::uint8_t>(40 * x + 10 * y);
    qz::TBitmap one;
    Stretch(1, 1, sfBox, 0, *square, one);
    EXPECT_EQ(Pixel(one, 0, 0)[1], 75);
    // A single column of a wider target still follows the source's columns.
    Stretch(4, 1, sfBox, 0, *square, one);
    EXPECT_EQ(Pixel(one, 0, 0)[1], 15);
    EXPECT_EQ(Pixel(one, 3, 0)[1], 135);
}

TEST(Stretch, ZeroSizesOnlyClearAndResize) {
    qz::TBitmap target;
    target.SetPixelFormat(qz::pf32bit);
    target.SetSize(4, 4);
    const auto source = Filled(3, 3, 50, 50, 50);
    // A height of 0 still leaves the target as a 5 x 0 pf24bit bitmap, replacing its previous
    // 32-bit 4 x 4 state.
    Stretch(5, 0, sfTriangle, 0, *source, target);
    EXPECT_EQ(target.PixelFormat(), qz::pf24bit);
    EXPECT_EQ(target.Width(), 5);
    EXPECT_EQ(target.Height(), 0);
    qz::TBitmap empty;
    empty.SetPixelFormat(qz::pf24bit);
    // The source was never given a size, so there is nothing to sample and the 2 x 2 target reads
    // as zero.
    Stretch(2, 2, sfTriangle, 0, empty, target);
    EXPECT_EQ(Pixel(target, 1, 1)[0], 0);
}

TEST(Stretch, StrongReductionIsNotBlack) {
    for (TResamplingFilter f : kFilters) {
        qz::TBitmap source;
        source.SetPixelFormat(qz::pf24bit);
        source.SetSize(2000, 1);
        auto* p = static_cast<std::uint8_t*>(source.ScanLine(0));
        for (int x = 0; x < 2000; ++x)
            p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = static_cast<std::uint8_t>(50 + x / 10);
        qz::TBitmap target;
        Stretch(2, 1, f, 0, source, target);
        EXPECT_NEAR(Pixel(target, 0, 0)[0], 50, 1) << int(f);
        EXPECT_NEAR(Pixel(target, 1, 0)[0], 249, 1) << int(f);
        Stretch(1, 1, f, 0, source, target);
        EXPECT_GT(Pixel(target, 0, 0)[0], 0) << int(f);
    }
}

TEST(Stretch, SourceKeepsItsFormatAndAlpha) {
    qz::TBitmap source;
    source.SetPixelFormat(qz::pf32bit);
    source.SetAlphaFormat(qz::afDefined);
    source.SetSize(4, 4);
    for (int y = 0; y < 4; ++y) {
        auto* p = static_cast<std::uint8_t*>(source.ScanLine(y));
        for (int i = 0; i < 16; ++i)
            p[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 77 : 200);
    }
    qz::TBitmap target;
    Stretch(2, 2, sfMitchell, 0, source, target);
    EXPECT_EQ(source.PixelFormat(), qz::pf32bit);
    EXPECT_EQ(source.AlphaFormat(), qz::afDefined);
    // Byte 7 of row 2 is the alpha byte of pixel 1; it still holds 77, so reading the source did
    // not convert it.
    EXPECT_EQ(static_cast<const std::uint8_t*>(source.ScanLine(2))[7], 77);
    EXPECT_EQ(target.PixelFormat(), qz::pf24bit);
    EXPECT_EQ(Pixel(target, 1, 1)[0], 200);
    // One bitmap as both is the in-place form.
    Stretch(3, 5, sfTriangle, 0, source, source);
    EXPECT_EQ(source.PixelFormat(), qz::pf24bit);
    EXPECT_EQ(source.Width(), 3);
    EXPECT_EQ(source.Height(), 5);
    EXPECT_EQ(Pixel(source, 2, 4)[1], 200);
}

TEST(Stretch, RefusesBadArguments) {
    const auto source = Filled(2, 2, 1, 1, 1);
    qz::TBitmap target;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_THROW(Stretch(-1, 2, sfBox, 0, *source, target), qz::EInvalidGraphicOperation);
    EXPECT_THROW(Stretch(2, -1, sfBox, 0, *source, target), qz::EInvalidGraphicOperation);
    EXPECT_THROW(Stretch(2, 2, static_cast<TResamplingFilter>(7), 0, *source, target),
                 qz::EInvalidGraphicOperation);
    // Negative, NaN and infinite radii are refused; 0 is the value every other test passes.
    for (float r : {-1.0f, nan, inf})
        EXPECT_THROW(Stretch(2, 2, sfBox, r, *source, target), qz::EInvalidGraphicOperation);
    // A huge radius costs no more than the kernel's own extent.
    Stretch(3, 3, sfLanczos3, 1e30f, *source, target);
    EXPECT_EQ(Pixel(target, 2, 2)[0], 1);
}

}  // namespace
