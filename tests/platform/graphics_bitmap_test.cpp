/*
 * Exercises TBitmap's pixel storage through its public calls: rows padded to four bytes and laid
 * out bottom-up, range and size checks that throw before anything changes, and conversions between
 * pixel formats that must keep every colour a format can hold. Canvas drawing (FillRect, SetPixel,
 * Pixel) is checked on indexed and direct formats, along with resizing, Assign, default palettes,
 * alpha handling and partial row reads through ScanLineToBGRA. Several tests write raw bytes
 * through ScanLine and read them back through the canvas or ToRgba, so they depend on the packing
 * of each format. HugeSizesRaiseBeforeAllocating changes the process-wide size limit and puts it
 * back before returning.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/exceptions.h"
#include "tests/platform/graphics_test_util.h"

namespace {

using namespace qz;

// The formats the loops run over; pfCustom is left out because SetPixelFormat refuses it (see
// ScanLineOutsideTheBitmapRaises).
const TPixelFormat kFormats[] = {pf1bit,  pf4bit,  pf8bit,  pf15bit,
                                 pf16bit, pf24bit, pf32bit, pfDevice};

TEST(BitmapTest, ScanLinesArePaddedAndStoredBottomUp) {
    for (TPixelFormat f : kFormats) {
        const int bits = BitsPerPixel(f);
        for (int width = 1; width <= 33; ++width) {
            TBitmap b;
            b.SetPixelFormat(f);
            b.SetSize(width, 3);
            // Row bytes rounded up to a multiple of 32 bits, e.g. width 5 at 4 bits gives (20 +
            // 31) / 32 * 4 = 4, and width 33 at 1 bit gives (33 + 31) / 32 * 4 = 8.
            const std::int64_t stride = (width * bits + 31) / 32 * 4;
            SCOPED_TRACE(std::string(PixelFormatName(f)) + " width " + std::to_string(width));
            EXPECT_EQ(b.ScanLineSize(), stride);
            EXPECT_EQ(stride % 4, 0);
            const auto* row0 = static_cast<const std::uint8_t*>(b.ScanLine(0));
            const auto* row1 = static_cast<const std::uint8_t*>(b.ScanLine(1));
            const auto* row2 = static_cast<const std::uint8_t*>(b.ScanLine(2));
            // Rows are stored bottom-up, so each later row starts one stride lower in memory and
            // the differences are negative.
            EXPECT_EQ(row1 - row0, -stride);
            EXPECT_EQ(row2 - row1, -stride);
        }
    }
}

TEST(BitmapTest, ScanLineOutsideTheBitmapRaises) {
    TBitmap b;
    // A default bitmap has no rows, so even row 0 is out of range.
    EXPECT_THROW(b.ScanLine(0), EInvalidGraphicOperation);
    b.SetPixelFormat(pf24bit);
    b.SetSize(2, 2);
    EXPECT_THROW(b.ScanLine(2), EInvalidGraphicOperation);
    EXPECT_THROW(b.ScanLine(-1), EInvalidGraphicOperation);
    EXPECT_THROW(b.SetWidth(-1), EInvalidGraphic);
    EXPECT_THROW(b.SetPixelFormat(pfCustom), EInvalidGraphic);
}

TEST(BitmapTest, HugeSizesRaiseBeforeAllocating) {
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    // 64 GiB: allocating it would fail or, under the sanitizers, abort.
    EXPECT_THROW(b.SetSize(131072, 131072), EOutOfResources);
    EXPECT_TRUE(b.Empty()) << "the bitmap is unchanged";
    // The largest positive int width and height are refused the same way.
    EXPECT_THROW(b.SetSize(0x7FFFFFFF, 0x7FFFFFFF), EOutOfResources);

    const std::uint64_t saved = BitmapSizeLimit();
    // With a 4096-byte limit, 64 x 64 at 8 bits needs 64 * 64 = 4096 bytes and fits; 65 rows need
    // 4160 and 24 bits need 192 * 64 = 12288.
    SetBitmapSizeLimit(4096);
    b.SetPixelFormat(pf8bit);
    b.SetSize(64, 64);  // exactly the limit
    EXPECT_THROW(b.SetHeight(65), EOutOfResources);
    EXPECT_THROW(b.SetPixelFormat(pf24bit), EOutOfResources) << "a deeper format needs more";
    // A refused format change leaves the format as it was.
    EXPECT_EQ(b.PixelFormat(), pf8bit);
    SetBitmapSizeLimit(saved);
}

TEST(BitmapTest, FourBitToTwentyFourBitKeepsTheColours) {
    TBitmap b;
    b.SetPixelFormat(pf4bit);
    b.SetSize(7, 3);
    std::vector<TPaletteEntry> pal(16);
    for (int i = 0; i < 16; ++i)
        pal[i] = {static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(255 - i),
                  static_cast<std::uint8_t>(i * 7), 0};
    b.SetPalette(CreatePalette(pal));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 7; ++x) {
            auto* row = static_cast<std::uint8_t*>(b.ScanLine(y));
            const int index = (x + 5 * y) % 16;
            // Two pixels per byte, even x in the high nibble and odd x in the low one; |= relies
            // on the fresh rows being zero.
            row[x / 2] |= static_cast<std::uint8_t>(x % 2 ? index : index << 4);
        }
    }
    const auto before = gtest_util::ToRgba(b);
    // pf8bit is included because 16 palette colours fit in 256 entries, so the indexed-to-indexed
    // path must also be exact.
    for (TPixelFormat f : {pf24bit, pf32bit, pf8bit}) {
        TBitmap c;
        c.Assign(&b);
        c.SetPixelFormat(f);
        EXPECT_EQ(c.PixelFormat(), f);
        EXPECT_EQ(gtest_util::MaxDifference(gtest_util::ToRgba(c), before), 0)
            << PixelFormatName(f);
    }
    // Pixel by pixel, too.
    b.SetPixelFormat(pf24bit);
    // Row 1 traced by hand: x = 3, y = 1 gives index (3 + 5) % 16 = 8, and at 3 bytes per pixel
    // pixel 3 starts at byte 9.
    const auto* row = static_cast<const std::uint8_t*>(b.ScanLine(1));
    const int index = (3 + 5) % 16;
    // 24-bit pixels store blue, green, red in that order.
    EXPECT_EQ(row[9], pal[index].peBlue);
    EXPECT_EQ(row[10], pal[index].peGreen);
    EXPECT_EQ(row[11], pal[index].peRed);
}

TEST(BitmapTest, ConversionsBetweenDirectFormatsKeepRepresentableColours) {
    TBitmap src;
    src.SetPixelFormat(pf24bit);
    src.SetSize(4, 1);
    // The last colour has channel values that the 5- and 6-bit fields of pf15bit and pf16bit hold
    // without loss, unlike an arbitrary colour.
    const TColor colours[] = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(255, 0, 0), RGB(8, 16, 66)};
    for (int x = 0; x < 4; ++x)
        src.Canvas().SetPixel(x, 0, colours[x]);
    for (TPixelFormat f : {pf15bit, pf16bit, pf32bit, pfDevice}) {
        TBitmap c;
        c.Assign(&src);
        c.SetPixelFormat(f);
        // Converting back to 24 bits lets Pixel compare the same colour values for every
        // intermediate format.
        c.SetPixelFormat(pf24bit);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(c.Canvas().Pixel(x, 0), colours[x]) << PixelFormatName(f) << " " << x;
    }
}

TEST(BitmapTest, FillRectUsesTheNearestPaletteEntryOnIndexedBitmaps) {
    TBitmap b;
    b.SetPixelFormat(pf4bit);
    b.SetSize(9, 4);
    // Red 200 is far from the other entries, so the squared distance to entry 1 is smallest: 50^2
    // + 30^2 + 20^2 = 3800.
    const TPaletteEntry pal[4] = {{0, 0, 0, 0}, {250, 0, 0, 0}, {0, 0, 250, 0}, {255, 255, 255, 0}};
    b.SetPalette(CreatePalette(pal));
    b.Canvas().Brush.Color = RGB(200, 30, 20);  // nearest: entry 1
    b.Canvas().FillRect(Rect(1, 1, 8, 3));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 9; ++x) {
            const bool inside = x >= 1 && x < 8 && y >= 1 && y < 3;  // right and bottom excluded
            EXPECT_EQ(b.Canvas().Pixel(x, y), inside ? RGB(250, 0, 0) : RGB(0, 0, 0))
                << x << "," << y;
        }
    }
    // The stored index, nibble by nibble: pixel 1 is the low nibble of byte 0.
    const auto* row = static_cast<const std::uint8_t*>(b.ScanLine(1));
    // x = 0 is outside (high nibble 0) and x = 1 is inside (low nibble 1).
    EXPECT_EQ(row[0], 0x01);
    // Byte 3 holds x = 6 and 7, both inside.
    EXPECT_EQ(row[3], 0x11);
    // Byte 4 holds x = 8, excluded since the right edge is exclusive, plus padding.
    EXPECT_EQ(row[4], 0x00);

    b.Canvas().Brush.Color = RGB(240, 240, 250);
    // The rectangle reaches past every edge; only the 9 x 4 area is painted, with RGB(240, 240,
    // 250) nearest to entry 3.
    b.Canvas().FillRect(Rect(-5, -5, 100, 100));  // clipped
    EXPECT_EQ(b.Canvas().Pixel(8, 3), RGB(255, 255, 255));
    // Pixel returns -1 for a point outside the bitmap; x = 9 equals the width.
    EXPECT_EQ(b.Canvas().Pixel(9, 0), -1);
}

// Indexed formats use their default palettes here, which must contain white and black for these
// checks to hold.
TEST(BitmapTest, FillRectOnEveryFormat) {
    for (TPixelFormat f : kFormats) {
        TBitmap b;
        b.SetPixelFormat(f);
        b.SetSize(5, 5);
        b.Canvas().Brush.Color = clWhite;
        b.Canvas().FillRect(Rect(2, 2, 5, 5));
        EXPECT_EQ(b.Canvas().Pixel(2, 2), clWhite) << PixelFormatName(f);
        EXPECT_EQ(b.Canvas().Pixel(4, 4), clWhite) << PixelFormatName(f);
        EXPECT_EQ(b.Canvas().Pixel(1, 2), clBlack) << PixelFormatName(f);
    }
}

TEST(BitmapTest, ResizingKeepsThePixelsThatStayInside) {
    TBitmap b;
    b.SetPixelFormat(pf1bit);
    b.SetSize(10, 4);
    b.Canvas().Brush.Color = clWhite;
    b.Canvas().FillRect(Rect(0, 0, 10, 4));
    // Width 3 at 1 bit keeps only the top three bits of the first byte of each row.
    b.SetWidth(3);  // cuts through a byte
    // Growing again must give black, not the white left in the cut-off bits, for x from 3 to 11.
    b.SetSize(12, 5);
    for (int x = 0; x < 12; ++x) {
        EXPECT_EQ(b.Canvas().Pixel(x, 0), x < 3 ? clWhite : clBlack) << x;
    }
    // Row 4 is new and black; row 3 keeps its pixels, so a resize keeps rows by their y, not by
    // memory offset.
    EXPECT_EQ(b.Canvas().Pixel(0, 4), clBlack);
    EXPECT_EQ(b.Canvas().Pixel(0, 3), clWhite);
}

// A reader that writes every pixel needs no clearing first; where it stops,
// ZeroFrom leaves what a cleared bitmap would hold.
TEST(BitmapTest, SizeForOverwriteClearsOnlyThePaddingAndZeroFromTheRest) {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(2, 1);
    // 3 pixels * 3 bytes = 9 bytes, padded to a 12-byte stride; only the 3 padding bytes of each
    // row are promised to be zero.
    b.SetSizeForOverwrite(3, 4);  // 9 bytes of pixels, 3 of padding a row
    ASSERT_EQ(b.ScanLineSize(), 12);
    for (int y = 0; y < 4; ++y) {
        auto* row = static_cast<std::uint8_t*>(b.ScanLine(y));
        EXPECT_TRUE(std::all_of(row + 9, row + 12, [](std::uint8_t v) { return v == 0; })) << y;
        std::memset(row, 0xEE, 9);
    }
    // Clears from byte 4 of row 1 to the end of that row and every later row, as the checks below
    // show; rows before 1 and the first 4 bytes of row 1 are kept.
    b.ZeroFrom(1, 4);
    const auto* first = static_cast<const std::uint8_t*>(b.ScanLine(0));
    const auto* second = static_cast<const std::uint8_t*>(b.ScanLine(1));
    EXPECT_TRUE(std::all_of(first, first + 9, [](std::uint8_t v) { return v == 0xEE; }));
    EXPECT_TRUE(std::all_of(second, second + 4, [](std::uint8_t v) { return v == 0xEE; }));
    EXPECT_TRUE(std::all_of(second + 4, second + 12, [](std::uint8_t v) { return v == 0; }));
    for (int y = 2; y < 4; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(b.ScanLine(y));
        EXPECT_TRUE(std::all_of(row, row + 12, [](std::uint8_t v) { return v == 0; })) << y;
    }
}

// Blocks past 32 MiB are allocated apart from smaller ones; pixels move
// between the two kinds and are freed by the right one (the sanitizer build
// would name a mismatch).
TEST(BitmapTest, LargeAndSmallBlocksKeepThePixelsThatStayInside) {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    // 4096 * 3000 * 3 = 36,864,000 bytes, past the 32 MiB (33,554,432) threshold.
    b.SetSize(4096, 3000);  // 36.9 MB
    b.Canvas().SetPixel(1, 2, 0x123456);
    // Shrinking to a small block must carry pixel (1, 2) over from the large one.
    b.SetSize(50, 40);
    EXPECT_EQ(b.Canvas().Pixel(1, 2), 0x123456);
    // 5000 * 3000 * 3 = 45,000,000 bytes, so the pixels move back to a large block.
    b.SetSize(5000, 3000);
    EXPECT_EQ(b.Canvas().Pixel(1, 2), 0x123456);
    EXPECT_EQ(b.Canvas().Pixel(4999, 2999), clBlack);
    // x = 60 lies past the 50-pixel width the bitmap had, so it must come back black.
    EXPECT_EQ(b.Canvas().Pixel(60, 2), clBlack);
    TBitmap copy;
    copy.Assign(&b);
    EXPECT_EQ(copy.Canvas().Pixel(1, 2), 0x123456);
}

TEST(BitmapTest, AssignCopiesEverythingAndClearResets) {
    TBitmap a;
    a.SetPixelFormat(pf8bit);
    a.SetSize(3, 2);
    const TPaletteEntry pal[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    a.SetPalette(CreatePalette(pal));
    // Index 1 at pixel (2, 1) maps to palette entry RGB(4, 5, 6).
    static_cast<std::uint8_t*>(a.ScanLine(1))[2] = 1;
    a.SetTransparentColor(RGB(4, 5, 6));
    a.SetTransparent(true);
    TBitmap b;
    b.Assign(&a);
    // Changing the source after Assign must not show in b if the pixels were copied rather than
    // shared.
    static_cast<std::uint8_t*>(a.ScanLine(1))[2] = 0;  // a deep copy
    EXPECT_EQ(b.PixelFormat(), pf8bit);
    EXPECT_EQ(b.Canvas().Pixel(2, 1), RGB(4, 5, 6));
    EXPECT_EQ(b.Palette(), a.Palette());
    EXPECT_TRUE(b.Transparent());
    EXPECT_EQ(b.TransparentColor(), RGB(4, 5, 6));
    // Assign with no source resets to the default state: empty, pfDevice and not transparent.
    b.Assign(nullptr);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.PixelFormat(), pfDevice);
    EXPECT_FALSE(b.Transparent());
}

TEST(BitmapTest, IndexedFormatsHaveDefaultPalettes) {
    TBitmap b;
    b.SetPixelFormat(pf1bit);
    EXPECT_EQ(b.Palette().Count(), 2);
    b.SetPixelFormat(pf4bit);
    EXPECT_EQ(b.Palette().Count(), 16);
    EXPECT_EQ(b.Palette().Entries()[12], (TPaletteEntry{0, 0, 255, 0}));
    b.SetPixelFormat(pf24bit);
    // A direct format drops the palette, and the palette tests false.
    EXPECT_FALSE(b.Palette());
}

TEST(BitmapTest, AlphaIsReportedOnlyWhenDefined) {
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    b.SetSize(1, 1);
    // The fourth byte of the only 32-bit pixel.
    static_cast<std::uint8_t*>(b.ScanLine(0))[3] = 0x40;
    std::uint8_t bgra[4];
    b.ScanLineToBGRA(0, bgra);
    // While alpha is not defined, ScanLineToBGRA reports every pixel as opaque whatever the fourth
    // byte holds.
    EXPECT_EQ(bgra[3], 255);
    b.SetAlphaFormat(afDefined);
    b.ScanLineToBGRA(0, bgra);
    EXPECT_EQ(bgra[3], 0x40);
    b.SetPixelFormat(pf24bit);
    // Leaving 32 bits resets the alpha format.
    EXPECT_EQ(b.AlphaFormat(), afIgnored);
}

TEST(BitmapTest, PiecesOfAScanLineMatchTheWholeRow) {
    for (TPixelFormat f : kFormats) {
        SCOPED_TRACE(PixelFormatName(f));
        TBitmap b;
        b.SetPixelFormat(f);
        b.SetSize(37, 2);
        for (int x = 0; x < 37; ++x)
            b.Canvas().SetPixel(x, 1, x % 3 ? clWhite : clBlack);
        std::vector<std::uint8_t> whole(37 * 4), piece(37 * 4);
        b.ScanLineToBGRA(1, whole.data());
        for (int left : {0, 3, 8, 21}) {
            // Counts vary so pieces end at different points: left 0 gives 37, 3 gives 31, 8 gives
            // 26, 21 gives 15.
            const int count = 37 - left - (left % 5);
            b.ScanLineToBGRA(1, piece.data(), left, count);
            EXPECT_TRUE(
                std::equal(piece.begin(), piece.begin() + 4 * count, whole.begin() + 4 * left))
                << left;
        }
        // 30 + 8 = 38 pixels run past the 37-pixel width.
        EXPECT_THROW(b.ScanLineToBGRA(1, piece.data(), 30, 8), EInvalidGraphicOperation);
        EXPECT_THROW(b.ScanLineToBGRA(1, piece.data(), -1, 2), EInvalidGraphicOperation);
    }
}

}  // namespace
