/*
 * Checks the BMP reader and writer of TBitmap against stored fixtures, hand-built files and
 * damaged input. MakeBmp builds a little-endian BMP with a 40-byte info header and a grey palette
 * whose entry i is (i, i, i), so Indices can read a pixel's index back as its red value. Damaged
 * headers must raise EInvalidGraphic and short pixel data EReadError, in both cases leaving the
 * target bitmap as it was; damaged run-length data must still load. Save-and-load tests compare
 * byte for byte with fixtures under bmp-written/ and with what three outside readers decoded from
 * them, unless QZ_WRITE_FIXTURES asks for the files to be written instead.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/exceptions.h"
#include "tests/platform/graphics_test_util.h"

namespace {

using namespace qz;
using gtest_util::FixturePath;
using gtest_util::ReadFile;

// Stores the low 16 bits of v little-endian, as BMP header fields are laid out.
void Put16(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v) {
    d[at] = static_cast<std::uint8_t>(v);
    d[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A BMP file with a 40-byte header, `palette` entries of (index, index,
// index) and the given pixel data.
std::vector<std::uint8_t> MakeBmp(int width, int height, int bits, std::uint32_t compression,
                                  int palette, const std::vector<std::uint8_t>& data) {
    // 54 bytes is the 14-byte file header plus the 40-byte info header; palette entries of 4 bytes
    // follow, then the pixel data.
    std::vector<std::uint8_t> d(54 + 4 * palette);
    d[0] = 'B';
    d[1] = 'M';
    // Fields at their standard BMP offsets: file size, pixel data offset, header size, width,
    // height, planes, bits per pixel, compression, image size and colours used.
    Put32(d, 2, static_cast<std::uint32_t>(d.size() + data.size()));
    Put32(d, 10, static_cast<std::uint32_t>(d.size()));
    Put32(d, 14, 40);
    Put32(d, 18, static_cast<std::uint32_t>(width));
    Put32(d, 22, static_cast<std::uint32_t>(height));
    Put16(d, 26, 1);
    Put16(d, 28, static_cast<std::uint32_t>(bits));
    Put32(d, 30, compression);
    Put32(d, 34, static_cast<std::uint32_t>(data.size()));
    Put32(d, 46, static_cast<std::uint32_t>(palette));
    for (int i = 0; i < palette; ++i) {
        // Blue, green and red all equal i, so any channel of a decoded pixel gives its palette
        // index back.
        d[54 + 4 * i] = d[55 + 4 * i] = d[56 + 4 * i] = static_cast<std::uint8_t>(i);
    }
    d.insert(d.end(), data.begin(), data.end());
    return d;
}

void Load(TBitmap& b, const std::vector<std::uint8_t>& bytes) {
    TMemoryStream s(bytes);
    b.LoadFromStream(s);
}

std::vector<int> Indices(const TBitmap& b, int y) {
    std::vector<int> out;
    for (int x = 0; x < b.Width(); ++x)
        out.push_back(GetRValue(const_cast<TBitmap&>(b).Canvas().Pixel(x, y)));
    return out;
}

struct Fixture {
    const char* name;
    TPixelFormat format;
};

// Makes gtest print the fixture name for a failing parameter.
void PrintTo(const Fixture& f, std::ostream* os) {
    *os << f.name;
}

class BmpFixtureTest : public testing::TestWithParam<Fixture> {};

TEST_P(BmpFixtureTest, DecodesLikeTheReference) {
    const Fixture& f = GetParam();
    TBitmap b;
    b.LoadFromFile(FixturePath(std::string("bmp/") + f.name + ".bmp"));
    EXPECT_EQ(b.PixelFormat(), f.format);
    const auto reference = gtest_util::ReadPam(FixturePath(std::string("bmp/") + f.name + ".pam"));
    // Every reference image is 13 pixels wide, so a wrong header read shows up here before the
    // pixel comparison.
    ASSERT_EQ(reference.width, 13);
    // Zero tolerance: the decode must match the reference exactly.
    EXPECT_EQ(gtest_util::MaxDifference(gtest_util::ToRgba(b), reference), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BmpFixtureTest,
    testing::Values(Fixture{"bmp1-im", pf1bit}, Fixture{"bmp1-netpbm", pf1bit},
                    Fixture{"bmp4-im", pf4bit}, Fixture{"bmp4-netpbm", pf4bit},
                    Fixture{"bmp8-im", pf8bit}, Fixture{"bmp8-netpbm", pf8bit},
                    Fixture{"bmp8-os2", pf8bit}, Fixture{"rle4-made", pf4bit},
                    Fixture{"rle8-im", pf8bit}, Fixture{"rle8-photo-im", pf8bit},
                    Fixture{"bmp16-555-im", pf15bit}, Fixture{"bmp16-565-im", pf16bit},
                    Fixture{"bmp24-im", pf24bit}, Fixture{"bmp24-netpbm", pf24bit},
                    Fixture{"bmp24-os2", pf24bit}, Fixture{"bmp32-im", pf32bit},
                    Fixture{"bmp32-alpha-im", pf32bit}, Fixture{"topdown24-made", pf24bit},
                    Fixture{"topdown8-made", pf8bit}),
    [](const testing::TestParamInfo<Fixture>& i) {
        // gtest parameter names may hold only letters, digits and underscores, so dashes become
        // underscores.
        std::string n = i.param.name;
        for (char& c : n) {
            if (c == '-')
                c = '_';
        }
        return n;
    });

TEST(BmpTest, AlphaMaskDefinesAlpha) {
    TBitmap b;
    // This fixture has an alpha mask, the next has none.
    b.LoadFromFile(FixturePath("bmp/bmp32-alpha-im.bmp"));
    EXPECT_EQ(b.AlphaFormat(), afDefined);
    b.LoadFromFile(FixturePath("bmp/bmp32-im.bmp"));
    EXPECT_EQ(b.AlphaFormat(), afIgnored);
}

TEST(BmpTest, DamagedHeadersRaiseTheInvalidGraphicError) {
    const std::vector<std::uint8_t> good = ReadFile(FixturePath("bmp/bmp24-im.bmp"));
    const std::vector<std::uint8_t> good8 = ReadFile(FixturePath("bmp/bmp8-im.bmp"));
    ASSERT_GT(good.size(), 100u);
    struct Case {
        const char* what;
        std::function<std::vector<std::uint8_t>()> make;
    };
    // Returns a copy of d with v written little-endian over `bytes` bytes at offset `at`.
    auto patched = [](std::vector<std::uint8_t> d, std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        return d;
    };
    // Each case breaks one header field: 0xFFFFFFF3 is -13, 0x80000000 is the most negative int32,
    // whose negation does not fit, and 0xFFFFFFF7 is -9, a top-down height, which is not allowed
    // with run-length data; compression 1 is RLE8, 2 RLE4, 3 bit fields and 4 JPEG.
    const Case cases[] = {
        {"wrong magic", [&] { return patched(good, 0, 'B' | ('X' << 8), 2); }},
        {"ends in the file header",
         [&] { return std::vector<std::uint8_t>(good.begin(), good.begin() + 10); }},
        {"ends in the info header",
         [&] { return std::vector<std::uint8_t>(good.begin(), good.begin() + 30); }},
        {"unknown header size", [&] { return patched(good, 14, 41, 4); }},
        {"width 0", [&] { return patched(good, 18, 0, 4); }},
        {"negative width", [&] { return patched(good, 18, 0xFFFFFFF3u, 4); }},
        {"height 0", [&] { return patched(good, 22, 0, 4); }},
        {"height -2^31", [&] { return patched(good, 22, 0x80000000u, 4); }},
        {"two planes", [&] { return patched(good, 26, 2, 2); }},
        {"3 bits per pixel", [&] { return patched(good, 28, 3, 2); }},
        {"0 bits per pixel", [&] { return patched(good, 28, 0, 2); }},
        {"unknown compression", [&] { return patched(good, 30, 7, 4); }},
        {"RLE8 on 24 bits", [&] { return patched(good, 30, 1, 4); }},
        {"RLE4 on 8 bits", [&] { return patched(good8, 30, 2, 4); }},
        {"bit fields on 8 bits", [&] { return patched(good8, 30, 3, 4); }},
        {"JPEG inside", [&] { return patched(good, 30, 4, 4); }},
        {"top-down RLE8", [&] { return patched(patched(good8, 30, 1, 4), 22, 0xFFFFFFF7u, 4); }},
        {"palette cut short",
         [&] { return std::vector<std::uint8_t>(good8.begin(), good8.begin() + 300); }},
        {"bit fields with a gap",
         [&] {
             // Three 16-bit masks follow the header; red 0xF00F is not one unbroken run of bits.
             auto d = MakeBmp(2, 1, 16, 3, 0, std::vector<std::uint8_t>(16));
             d.insert(d.begin() + 54, 12, 0);
             Put32(d, 54, 0xF00F);
             Put32(d, 58, 0x0F00);
             Put32(d, 62, 0x00F0);
             return d;
         }},
        {"bit fields all zero",
         [&] {
             auto d = MakeBmp(2, 1, 32, 3, 0, std::vector<std::uint8_t>(16));
             d.insert(d.begin() + 54, 12, 0);
             return d;
         }},
    };
    for (const Case& c : cases) {
        TBitmap b;
        // A 2 x 2 8-bit bitmap beforehand, so the checks below can see that a failed load changed
        // nothing.
        b.SetPixelFormat(pf8bit);
        b.SetSize(2, 2);
        try {
            Load(b, c.make());
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const EInvalidGraphic& e) {
            // The same message for every kind of header damage.
            EXPECT_EQ(e.Message(), "Bitmap image is not valid") << c.what;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
        }
        EXPECT_EQ(b.Width(), 2) << c.what << ": the bitmap must stay as it was";
        EXPECT_EQ(b.PixelFormat(), pf8bit) << c.what;
    }
}

TEST(BmpTest, MissingPixelDataRaisesTheReadErrorAndKeepsTheBitmap) {
    std::vector<std::uint8_t> d = ReadFile(FixturePath("bmp/bmp24-im.bmp"));
    // One byte short of the pixel data.
    d.resize(d.size() - 1);
    TBitmap b;
    b.LoadFromFile(FixturePath("bmp/bmp1-im.bmp"));
    // Short pixel data raises EReadError, not EInvalidGraphic, and the 1-bit bitmap loaded before
    // stays.
    EXPECT_THROW(Load(b, d), EReadError);
    EXPECT_EQ(b.PixelFormat(), pf1bit);
}

TEST(BmpTest, PixelDataTheFileCannotHoldIsRefusedBeforeAllocating) {
    // 4096 x 4096 at 24 bits is 48 MiB, over the limit set here: a header
    // alone must be reported as the short file it is, not as a bitmap too
    // large, and nothing is allocated for it.
    const std::uint64_t saved = BitmapSizeLimit();
    // 1 MiB limit; the files below would need 48 MiB and 64 MiB, yet the missing data must be
    // reported first.
    SetBitmapSizeLimit(1u << 20);
    TBitmap b;
    b.LoadFromFile(FixturePath("bmp/bmp1-im.bmp"));
    EXPECT_THROW(Load(b, MakeBmp(4096, 4096, 24, 0, 0, std::vector<std::uint8_t>(12))), EReadError);
    // Negative height: a top-down 32-bit file with no pixel data at all.
    EXPECT_THROW(Load(b, MakeBmp(4096, -4096, 32, 0, 0, {})), EReadError);
    SetBitmapSizeLimit(saved);
    EXPECT_EQ(b.PixelFormat(), pf1bit);
}

TEST(BmpTest, NothingLeftInTheStreamGivesAnEmptyBitmap) {
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(3, 3);
    // An empty stream replaces the 3 x 3 bitmap with an empty one rather than raising.
    Load(b, {});
    EXPECT_TRUE(b.Empty());
}

TEST(BmpTest, Rle8RunsDeltasAbsoluteRunsAndClipping) {
    const std::vector<std::uint8_t> rle = {
        2, 5,              // two pixels of 5
        0, 2, 1, 1,        // delta: one right, one up
        1, 7,              // one pixel of 7
        0, 0,              // end of line
        0, 3, 9, 8, 7, 0,  // absolute run of three, padded
        5, 6,              // a run past the right edge: one pixel lands
        0, 1,              // end of bitmap
        3, 3,              // ignored
    };
    TBitmap b;
    // Stored rows run bottom-up, so stored row r is y = 2 - r; the delta moves from x = 2 to x = 3
    // and up one stored row, and the absolute run of three is padded to an even byte count.
    Load(b, MakeBmp(4, 3, 8, 1, 16, rle));
    ASSERT_EQ(b.PixelFormat(), pf8bit);
    EXPECT_EQ(Indices(b, 2), (std::vector<int>{5, 5, 0, 0}));  // the first stored row is the bottom
    EXPECT_EQ(Indices(b, 1), (std::vector<int>{0, 0, 0, 7}));
    EXPECT_EQ(Indices(b, 0), (std::vector<int>{9, 8, 7, 6}));
}

TEST(BmpTest, Rle4AlternatesNibbles) {
    const std::vector<std::uint8_t> rle = {
        3, 0x12, 2,    0x34, 0, 0,           // 1 2 1 3 4
        0, 3,    0x56, 0x70, 4, 0x89, 0, 1,  // 5 6 7 8 9, then two fall off
    };
    TBitmap b;
    // The absolute run of three nibbles uses two data bytes, already even, so no padding follows.
    Load(b, MakeBmp(5, 2, 4, 2, 16, rle));
    ASSERT_EQ(b.PixelFormat(), pf4bit);
    EXPECT_EQ(Indices(b, 1), (std::vector<int>{1, 2, 1, 3, 4}));
    EXPECT_EQ(Indices(b, 0), (std::vector<int>{5, 6, 7, 8, 9}));
}

TEST(BmpTest, DamagedRunLengthDataStopsWithoutReadingOrWritingOutside) {
    const std::vector<std::vector<std::uint8_t>> cases = {
        {0, 2, 200, 200, 1, 9},    // a delta far outside
        {0, 250, 1, 2},            // an absolute run longer than the data
        {0, 2, 1},                 // a delta cut short
        {255, 1, 255, 1, 255, 1},  // runs past the edge, no end
        {0},
    };
    for (const auto& rle : cases) {
        TBitmap b;
        // No exception is allowed for any case: damaged run-length data ends decoding without
        // failing the load.
        Load(b, MakeBmp(3, 2, 8, 1, 2, rle));
        // The header was valid, so the bitmap keeps the header's width.
        EXPECT_EQ(b.Width(), 3);
    }
}

TEST(BmpTest, EveryFormatSurvivesSavingAndLoading) {
    for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfDevice}) {
        TBitmap b;
        b.SetPixelFormat(f);
        b.SetSize(11, 5);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 11; ++x) {
                b.Canvas().SetPixel(x, y, (x + y) % 3 == 0 ? clWhite : RGB(255, 0, 0));
            }
        }
        TMemoryStream s;
        b.SaveToStream(s);
        s.SetPosition(0);
        TBitmap c;
        c.LoadFromStream(s);
        // pfDevice is written as 32 bits and so reads back as pf32bit.
        EXPECT_EQ(c.PixelFormat(), f == pfDevice ? pf32bit : f) << PixelFormatName(f);
        EXPECT_EQ(gtest_util::MaxDifference(gtest_util::ToRgba(c), gtest_util::ToRgba(b)), 0)
            << PixelFormatName(f);
        // The reader must consume exactly what the writer wrote.
        EXPECT_EQ(s.Position(), s.Size());
    }
    TBitmap empty;
    TMemoryStream s;
    empty.SaveToStream(s);
    // An empty bitmap writes no bytes at all.
    EXPECT_EQ(s.Size(), 0);
}

// A bitmap as a program makes one: set to a size, filled on its canvas,
// which leaves the fourth byte of 32-bit pixels 0. With `alpha`, the fourth
// bytes are defined, from transparent to opaque across the columns.
void Everyday(TBitmap& b, TPixelFormat format, bool alpha) {
    b.SetPixelFormat(format);
    b.SetSize(5, 3);
    b.Canvas().Brush.Color = RGB(200, 100, 50);
    b.Canvas().FillRect(Rect(0, 0, 5, 3));
    b.Canvas().Brush.Color = RGB(10, 30, 240);
    b.Canvas().FillRect(Rect(3, 1, 5, 3));
    if (!alpha)
        return;
    b.SetAlphaFormat(afDefined);
    for (int y = 0; y < b.Height(); ++y) {
        for (int x = 0; x < b.Width(); ++x)
            static_cast<std::uint8_t*>(b.ScanLine(y))[4 * x + 3] =
                static_cast<std::uint8_t>(x == 4 ? 255 : 60 * x + 5 * y);
    }
}

std::vector<std::uint8_t> Pixels(const std::vector<std::uint8_t>& file) {
    std::uint32_t offset = 0;
    // Bytes 10 to 13 hold the offset of the pixel data.
    std::memcpy(&offset, file.data() + 10, 4);
    return {file.begin() + offset, file.end()};
}

// Saved as BMP, a bitmap reads back as it is, here and in other programs:
// device pixels and 32 bits without defined alpha opaque (the fourth byte
// 255 under the 40-byte header), 32 bits with defined alpha with it (under
// the 108-byte header with an alpha mask). bmp-written/ holds what the
// writer makes and what ImageMagick, GraphicsMagick and PIL read in it
// (make-written-fixtures.sh), and what the writer made before, which still
// reads as it did.
TEST(BmpTest, BitmapsKeepTheirAlphaThroughSaveAndLoad) {
    struct Kind {
        const char* name;
        TPixelFormat format;
        bool alpha;
        const char* file;
    };
    const Kind kinds[] = {{"device", pfDevice, false, "opaque"},
                          {"32-bit", pf32bit, false, "opaque"},
                          {"32-bit with defined alpha", pf32bit, true, "alpha"}};
    // QZ_WRITE_FIXTURES=FOLDER writes the files there instead of comparing.
    const char* writeTo = std::getenv("QZ_WRITE_FIXTURES");
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        TBitmap b;
        Everyday(b, k.format, k.alpha);
        const gtest_util::Rgba source = gtest_util::ToRgba(b);
        TMemoryStream s;
        b.SaveToStream(s);
        // A copy of the whole saved stream, to compare with the fixture byte for byte.
        const std::vector<std::uint8_t> file(s.Memory(), s.Memory() + s.Size());
        EXPECT_EQ(b.AlphaFormat(), k.alpha ? afDefined : afIgnored) << "saving changes nothing";
        const std::string fixture = std::string("bmp-written/") + k.file;
        if (writeTo != nullptr) {
            TFileStream(std::string(writeTo) + "/" + k.file + ".bmp", fmCreate)
                .WriteBuffer(file.data(), static_cast<std::int64_t>(file.size()));
            // In writing mode nothing is compared for this kind.
            continue;
        }
        EXPECT_EQ(file, ReadFile(FixturePath(fixture + ".bmp")));
        ASSERT_GT(file.size(), 54u);
        // Byte 14 is the low byte of the info header size: 108 with an alpha mask, 40 without.
        EXPECT_EQ(file[14], k.alpha ? 108 : 40);
        // Byte 30 is the compression field: 3 for bit fields, 0 for plain pixels.
        EXPECT_EQ(file[30], k.alpha ? 3 : 0) << "bit fields, or plain pixels";
        if (!k.alpha) {
            const std::vector<std::uint8_t> pixels = Pixels(file);
            // Without defined alpha the writer sets every fourth byte to 255, though the canvas
            // left them 0.
            for (std::size_t i = 3; i < pixels.size(); i += 4)
                EXPECT_EQ(pixels[i], 255) << i / 4;
        }

        s.SetPosition(0);
        TBitmap back;
        back.LoadFromStream(s);
        EXPECT_EQ(back.PixelFormat(), pf32bit);
        EXPECT_EQ(back.AlphaFormat(), k.alpha ? afDefined : afIgnored);
        EXPECT_EQ(gtest_util::ToRgba(back).pixels, source.pixels);
        // What the three outside readers decoded from the same file must equal the source pixels.
        for (const char* reader : {"im", "gm", "pil"}) {
            EXPECT_EQ(gtest_util::ReadPam(FixturePath(fixture + "." + reader + ".pam")).pixels,
                      source.pixels)
                << reader;
        }
    }
    if (writeTo != nullptr)
        return;

    // Written before: 32 bits under the 40-byte header, the fourth byte as
    // it was. They still read with alpha ignored and every byte kept.
    for (const char* name : {"opaque-before", "alpha-before"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> file =
            ReadFile(FixturePath(std::string("bmp-written/") + name + ".bmp"));
        TBitmap back;
        Load(back, file);
        EXPECT_EQ(back.PixelFormat(), pf32bit);
        EXPECT_EQ(back.AlphaFormat(), afIgnored);
        const std::vector<std::uint8_t> pixels = Pixels(file);
        // Both old files hold 32-bit pixels under a 40-byte header, so the pixel data is exactly
        // height rows of ScanLineSize bytes.
        ASSERT_EQ(static_cast<std::size_t>(back.ScanLineSize() * back.Height()), pixels.size());
        // Rows are bottom-up, so the last row has the lowest address and the whole buffer from it
        // matches the file's row order byte for byte.
        EXPECT_EQ(
            std::vector<std::uint8_t>(
                static_cast<const std::uint8_t*>(back.ScanLine(back.Height() - 1)),
                static_cast<const std::uint8_t*>(back.ScanLine(back.Height() - 1)) + pixels.size()),
            pixels);
        TBitmap opaque;
        Everyday(opaque, pf32bit, false);
        // With alpha ignored, the old files read as the same colours the writer saves now.
        EXPECT_EQ(gtest_util::ToRgba(back).pixels, gtest_util::ToRgba(opaque).pixels);
    }
}

TEST(BmpTest, LoadsFromTheStreamPosition) {
    const std::vector<std::uint8_t> file = ReadFile(FixturePath("bmp/bmp24-im.bmp"));
    std::vector<std::uint8_t> d(7, 0xEE);
    d.insert(d.end(), file.begin(), file.end());
    TMemoryStream s(d);
    // Loading starts at the current position, skipping the 7 filler bytes before the file.
    s.SetPosition(7);
    TBitmap b;
    b.LoadFromStream(s);
    EXPECT_EQ(b.Width(), 13);
}

}  // namespace
