// The Photoshop and Paint Shop Pro readers over the fixtures of
// fixtures/make-plane-fixtures.sh.
#include <gtest/gtest.h>

#include "imaging/ImageFormatsPSD.h"
#include "tests/imaging/reader_test_util.h"

namespace {

using namespace readertest;

// The bitmap a Photoshop fixture should give. CMYK references hold the
// inks PIL read; Lab references hold the samples written, converted here
// the way the file's options ask.
Rgba ExpectedPSD(const std::string& name) {
    // A `.pam` reference wins; only a fixture without one falls back to a `.cmyk` dump, and
    // failing that to a `.lab` dump, so a CMYK or Lab fixture must not also have a `.pam` beside
    // it.
    const std::string stem = Stem(name);
    if (std::filesystem::exists(gtest_util::FixturePath(stem + ".pam")))
        return Expected(stem + ".pam");
    const bool cmyk = std::filesystem::exists(gtest_util::FixturePath(stem + ".cmyk"));
    // If the dump is missing or not a P7 file, ReadPam returns a Pam of width 0, and
    // ExpectSamePixels then fails on `expected.width` rather than passing on an empty picture.
    const pngtest::Pam pam = pngtest::ReadPam(stem + (cmyk ? ".cmyk" : ".lab"));
    Rgba r{pam.width, pam.height, {}};
    // The colour manager is set up once, before the loop, with Lab as its source and the two Lab
    // options of the file, but only the Lab branch below uses it.
    TColorManager cm;
    cm.SetSourceColorScheme(csCIELab);
    cm.SourceOptions = TConvertOptions{coLabByteRange, coLabChromaOffset};
    for (int y = 0; y < pam.height; ++y) {
        for (int x = 0; x < pam.width; ++x) {
            std::uint8_t rgb[3];
            if (cmyk) {
                // Black is read as the fourth sample and narrowed like the inks, so each colour
                // channel combines its own ink with this one black value.
                const auto k = static_cast<std::uint16_t>(pam.At(x, y, 3));
                for (int c = 0; c < 3; ++c) {
                    const auto ink = static_cast<std::uint16_t>(pam.At(x, y, c));
                    // The sum equals (255 - ink) * (255 - k) / 255, so 255 means full ink. For
                    // example, ink 51 with k 0 gives 0 - 51 - 0 + 255 = 204, and ink 255 with k
                    // 255 gives 255 - 255 - 255 + 255 = 0. ClampByte holds the result to a byte.
                    rgb[c] = ClampByte(MulDiv16(ink, k, 255) - ink - k + 255);
                }
            } else {
                // Each Lab pixel is converted on its own, as a row of one pixel, from these three
                // bytes into `rgb`.
                const std::uint8_t lab[3] = {static_cast<std::uint8_t>(pam.At(x, y, 0)),
                                             static_cast<std::uint8_t>(pam.At(x, y, 1)),
                                             static_cast<std::uint8_t>(pam.At(x, y, 2))};
                cm.SetTargetColorScheme(csRGB);
                cm.ConvertRow({lab}, rgb, 1, 0xFF);
            }
            // Both the CMYK and Lab references are expected without alpha, so every pixel is
            // compared as opaque.
            r.pixels.insert(r.pixels.end(), {rgb[0], rgb[1], rgb[2], 255});
        }
    }
    return r;
}

// The parameter is a path below the fixtures folder, such as "psd/rgb8.psd", and it serves both
// the picture and, through its stem, the reference.
class PsdFixtureTest : public testing::TestWithParam<std::string> {};

TEST_P(PsdFixtureTest, DecodesLikeTheReference) {
    // If Load throws, gtest reports the fixture as failed; it does not skip it.
    const auto g = Load<TPSDGraphic>(ReadFixture(GetParam()));
    ExpectSamePixels(gtest_util::ToRgba(*g), ExpectedPSD(GetParam()));
}

// Each file in the psd folder, other than the `.pam`, `.cmyk` and `.lab` references, becomes one
// test. TestName turns "psd/rgb8.psd" into "rgb8_psd".
INSTANTIATE_TEST_SUITE_P(Fixtures, PsdFixtureTest, testing::ValuesIn(PictureNames("psd")),
                         TestName);

class PspFixtureTest : public testing::TestWithParam<std::string> {};

TEST_P(PspFixtureTest, DecodesLikeTheSource) {
    const auto g = Load<TPSPGraphic>(ReadFixture(GetParam()));
    // Paint Shop Pro fixtures are compared only with a `.pam` reference, with no CMYK or Lab
    // fallback.
    ExpectSamePixels(gtest_util::ToRgba(*g), Expected(Stem(GetParam()) + ".pam"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PspFixtureTest, testing::ValuesIn(PictureNames("psp")),
                         TestName);

// 16-bit grey and RGB come out as 8-bit samples, and CMYK and Lab come out as 24-bit RGB. Of these
// cases, only RGBA keeps an alpha channel and is 32-bit.
TEST(PsdReader, BitmapFormatsFollowTheColourMode) {
    const struct {
        const char* file;
        qz::TPixelFormat format;
    } cases[] = {
        {"psd/bitmap1.psd", qz::pf1bit},  {"psd/grey16.psd", qz::pf8bit},
        {"psd/idx8-rle.psd", qz::pf8bit}, {"psd/duotone8.psd", qz::pf8bit},
        {"psd/rgb16.psd", qz::pf24bit},   {"psd/rgba8.psd", qz::pf32bit},
        {"psd/cmyk8.psd", qz::pf24bit},   {"psd/lab8.psd", qz::pf24bit},
    };
    for (const auto& c : cases) {
        // The trace names the file in any failure inside this iteration.
        SCOPED_TRACE(c.file);
        EXPECT_EQ(Load<TPSDGraphic>(ReadFixture(c.file))->PixelFormat(), c.format);
    }
    // Bitmap mode: white is index 0.
    const qz::HPALETTE p = Load<TPSDGraphic>(ReadFixture("psd/bitmap1.psd"))->Palette();
    // Exactly two entries are checked, and only their red values, which is enough to tell white
    // from black.
    ASSERT_EQ(p.Count(), 2);
    EXPECT_EQ(p.Entries()[0].peRed, 255);
    EXPECT_EQ(p.Entries()[1].peRed, 0);
}

TEST(PsdReader, PropertiesOfTheHeader) {
    TPSDGraphic g;
    qz::TMemoryStream five(ReadFixture("psd/rgb5ch.psd"));
    // The same `g` is reused below, so each later read must replace these properties.
    ASSERT_TRUE(g.ReadImageProperties(five, 0));
    const TImageProperties& p = g.ImageProperties();
    EXPECT_EQ(p.Channels, 5);
    EXPECT_EQ(p.SamplesPerPixel, 4);
    // The file holds five channels, but only four become samples: 4 * 8 = 32 bits per pixel, read
    // as RGBA.
    EXPECT_EQ(p.BitsPerPixel, 32);
    EXPECT_EQ(p.ColorScheme, csRGBA);
    EXPECT_EQ(p.Compression, ctNone);
    EXPECT_TRUE(p.Options.Contains(ioBigEndian));

    qz::TMemoryStream bitmap(ReadFixture("psd/bitmap1-rle.psd"));
    ASSERT_TRUE(g.ReadImageProperties(bitmap, 0));
    // Min-is-white agrees with the palette test above, where white is index 0. The `-rle` fixture
    // reports PackBits compression.
    EXPECT_TRUE(g.ImageProperties().Options.Contains(ioMinIsWhite));
    EXPECT_EQ(g.ImageProperties().Compression, ctPackedBits);

    // Version 2 files have other lengths: not read as version 1.
    qz::TMemoryStream v2(ReadFixture("psd-bad/version-2.psd"));
    EXPECT_FALSE(g.ReadImageProperties(v2, 0));
    // The failed read may have moved the stream, so it is rewound before CanLoad is asked.
    v2.SetPosition(0);
    EXPECT_FALSE(TPSDGraphic::CanLoad(v2));
    // CanLoad leaves the position at 0 both when it rejects a file and when it accepts one, so a
    // caller can probe and then load.
    EXPECT_EQ(v2.Position(), 0);
    qz::TMemoryStream v1(ReadFixture("psd/grey8.psd"));
    EXPECT_TRUE(TPSDGraphic::CanLoad(v1));
    EXPECT_EQ(v1.Position(), 0);
}

TEST(PsdReader, MalformedFilesNameTheirFault) {
    const std::string invalid = "Cannot load image. Invalid or unexpected PSD or PDD image format.";
    const std::string colour = "Invalid color format in PSD or PDD file.";
    // An empty message means the file ends early and must raise the stream's read error instead of
    // the invalid-graphic error. Every `cut-*` file falls in this group.
    const Refused cases[] = {
        {"psd-bad/version-2.psd", invalid},
        {"psd-bad/version-3.psd", invalid},
        {"psd-bad/width-0.psd", invalid},
        {"psd-bad/rgb-2-planes.psd", invalid},
        {"psd-bad/cmyk-3-planes.psd", invalid},
        {"psd-bad/57-channels.psd", invalid},
        {"psd-bad/depth32.psd", colour},
        {"psd-bad/bitmap-depth8.psd", colour},
        {"psd-bad/indexed-depth16.psd", colour},
        {"psd-bad/mode-5.psd", colour},
        {"psd-bad/palette-769.psd", "Cannot load image. Palette in PSD or PDD file is invalid."},
        {"psd-bad/zip.psd",
         "Cannot load image. The compression scheme is not supported for PSD or PDD files."},
        {"psd-bad/short-packbits.psd",
         "Cannot load image. Compression error found in PSD or PDD file."},
        {"psd-bad/cut-header.psd", ""},
        {"psd-bad/cut-sections.psd", ""},
        {"psd-bad/cut-rle-table.psd", ""},
        {"psd-bad/cut-rle.psd", ""},
        {"psd-bad/cut-raw.psd", ""},
    };
    for (const Refused& r : cases)
        ExpectRefused<TPSDGraphic>(r);
}

TEST(PsdReader, DataThatEndsEarlyKeepsTheRowsBeforeIt) {
    // The third plane ends after four rows.
    TPSDGraphic g;
    qz::TMemoryStream s(ReadFixture("psd-bad/cut-raw.psd"));
    // The load throws, but `g` still holds what was decoded before the end.
    EXPECT_THROW(g.LoadFromStream(s), qz::EReadError);
    // The cut file is rgb8 cut short. From row 4 on, all three colours must be 0, even in the two
    // planes that come before the cut one; alpha is not checked.
    ExpectRowsThenZero(gtest_util::ToRgba(g), Expected("psd/rgb8.pam"), 4);
}

TEST(PspReader, PropertiesOfTheAttributes) {
    TPSPGraphic g;
    qz::TMemoryStream s(ReadFixture("psp/v5-grey8-c1.psp"));
    // The second argument is 0 here, as in every call to ReadImageProperties in these tests.
    ASSERT_TRUE(g.ReadImageProperties(s, 0));
    const TImageProperties& p = g.ImageProperties();
    EXPECT_EQ(p.Version, 5u);
    EXPECT_EQ(p.ColorScheme, csG);
    EXPECT_EQ(p.Compression, ctRLE);
    // 40 per centimetre.
    EXPECT_FLOAT_EQ(p.XResolution, 101.6f);
    // 40 dots per centimetre * 2.54 = 101.6 dots per inch, the same on both axes.
    EXPECT_FLOAT_EQ(p.YResolution, 101.6f);
    qz::TMemoryStream v3(ReadFixture("psp/v3-rgb24-c2.psp"));
    // The same `g` is read again with a version 3 file, which must report its own version, 24 bits
    // and LZ77 compression.
    ASSERT_TRUE(g.ReadImageProperties(v3, 0));
    EXPECT_EQ(g.ImageProperties().Version, 3u);
    EXPECT_EQ(g.ImageProperties().ColorScheme, csRGB);
    EXPECT_EQ(g.ImageProperties().BitsPerPixel, 24);
    EXPECT_EQ(g.ImageProperties().Compression, ctLZ77);
    // The stream is rewound after the read, because CanLoad checks from the current position and
    // must leave it at 0.
    v3.SetPosition(0);
    EXPECT_TRUE(TPSPGraphic::CanLoad(v3));
    EXPECT_EQ(v3.Position(), 0);
}

TEST(PspReader, FourBitRowsAreHalfTheWidthPlusOne) {
    // Width 8: rows of 5 bytes, not 4; the fixture decodes only with 5.
    const auto g = Load<TPSPGraphic>(ReadFixture("psp/v5-idx4-c1.psp"));
    // Load throws on a bad row stride, so reaching these checks already shows that 5-byte rows
    // were read.
    EXPECT_EQ(g->Width(), 8);
    EXPECT_EQ(g->PixelFormat(), qz::pf4bit);
}

TEST(PspReader, MalformedFilesNameTheirFault) {
    const std::string invalid = "Cannot load image. Invalid or unexpected PSP image format.";
    const std::string compression = "Cannot load image. Compression error found in PSP file.";
    const std::string unsupported =
        "Cannot load image. The compression scheme is not supported for PSP files.";
    const Refused cases[] = {
        {"psp-bad/width-0.psp", invalid},
        {"psp-bad/first-block-palette.psp", invalid},
        {"psp-bad/channel-missing.psp", invalid},
        {"psp-bad/channel-short.psp", invalid},
        {"psp-bad/channel-packed-past-block.psp", invalid},
        {"psp-bad/layer-past-block.psp", invalid},
        {"psp-bad/chunk-length-2.psp", invalid},
        {"psp-bad/no-layer.psp", invalid},
        {"psp-bad/only-vector-layers.psp", invalid},
        {"psp-bad/no-layer-block.psp", invalid},
        {"psp-bad/depth-16.psp", "Invalid color format in PSP file."},
        {"psp-bad/palette-257.psp", "Cannot load image. Palette in PSP file is invalid."},
        {"psp-bad/jpeg.psp", unsupported},
        {"psp-bad/compression-7.psp", unsupported},
        {"psp-bad/lz77-unended.psp", compression},
        {"psp-bad/lz77-corrupt.psp", compression},
        {"psp-bad/rle-short.psp", compression},
        {"psp-bad/cut.psp", ""},
    };
    // As in the Photoshop table, an empty message expects the stream's read error, which applies
    // to `cut.psp`.
    for (const Refused& r : cases)
        ExpectRefused<TPSPGraphic>(r);
}

}  // namespace
