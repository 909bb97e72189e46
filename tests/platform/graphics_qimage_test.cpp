/*
 * Tests BitmapToQImage: 8-bit bitmaps show their palette colours, opaque; 32-bit alpha counts only
 * once the bitmap declares it defined; the transparent colour becomes alpha 0; an empty bitmap
 * gives a null image.
 */
#include <gtest/gtest.h>

#include "platform/qtgraphics/bitmap_qimage.h"

namespace {

using namespace qz;

TEST(BitmapQImageTest, IndexedPixelsShowTheirPaletteColours) {
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(3, 2);
    const TPaletteEntry pal[2] = {{10, 20, 30, 0}, {200, 100, 50, 0}};
    b.SetPalette(CreatePalette(pal));
    // The untouched pixel (0, 0) shows palette entry 0.
    b.Canvas().SetPixel(2, 1, RGB(200, 100, 50));
    const QImage img = BitmapToQImage(b);
    ASSERT_EQ(img.size(), QSize(3, 2));
    EXPECT_EQ(img.pixel(2, 1), qRgba(200, 100, 50, 255));
    EXPECT_EQ(img.pixel(0, 0), qRgba(10, 20, 30, 255));
    EXPECT_TRUE(BitmapToQImage(TBitmap()).isNull());
}

TEST(BitmapQImageTest, AlphaAndTransparentColour) {
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    b.SetSize(2, 1);
    auto* p = static_cast<std::uint8_t*>(b.ScanLine(0));
    // Bytes in memory are blue, green, red, alpha, so 1, 2, 3, 0x80 read back as red 3, green 2,
    // blue 1.
    const std::uint8_t pixels[8] = {1, 2, 3, 0x80, 4, 5, 6, 0xFF};
    std::memcpy(p, pixels, 8);
    EXPECT_EQ(BitmapToQImage(b).pixel(0, 0), qRgba(3, 2, 1, 255)) << "alpha not defined";
    b.SetAlphaFormat(afDefined);
    EXPECT_EQ(BitmapToQImage(b).pixel(0, 0), qRgba(3, 2, 1, 0x80));

    TBitmap t;
    t.SetPixelFormat(pf24bit);
    t.SetSize(2, 1);
    t.Canvas().SetPixel(1, 0, RGB(255, 0, 255));
    t.SetTransparentColor(RGB(255, 0, 255));
    t.SetTransparent(true);
    const QImage img = BitmapToQImage(t);
    EXPECT_EQ(qAlpha(img.pixel(1, 0)), 0);
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 255);
}

}  // namespace
