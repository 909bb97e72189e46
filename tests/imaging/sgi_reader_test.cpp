// The SGI and Wavefront RLA readers over the fixtures of
// fixtures/make-plane-fixtures.sh.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>

#include "imaging/ImageFormatsSGI.h"
#include "tests/imaging/reader_test_util.h"

namespace {

using namespace readertest;

class SgiFixtureTest : public testing::TestWithParam<std::string> {};

TEST_P(SgiFixtureTest, DecodesLikeTheReference) {
    const auto g = Load<TSGIGraphic>(ReadFixture(GetParam()));
    ExpectSamePixels(gtest_util::ToRgba(*g), Expected(Stem(GetParam()) + ".pam"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SgiFixtureTest, testing::ValuesIn(PictureNames("sgi")),
                         TestName);

// 16-bit grey still decodes to pf8bit, so the bitmap format follows the channel count and never
// the sample depth.
TEST(SgiReader, GreyFilesGetAGreyPaletteAndAllFormatsTheirBitmap) {
    const struct {
        const char* file;
        qz::TPixelFormat format;
    } cases[] = {
        {"sgi/pnm-grey16.bw", qz::pf8bit},
        {"sgi/im-grey8-rle.bw", qz::pf8bit},
        {"sgi/pnm-rgb16-rle.sgi", qz::pf24bit},
        {"sgi/im-rgba8-rle.rgba", qz::pf32bit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto g = Load<TSGIGraphic>(ReadFixture(c.file));
        EXPECT_EQ(g->PixelFormat(), c.format);
        if (c.format == qz::pf8bit) {
            const qz::HPALETTE p = g->Palette();
            // Only 8-bit results carry a palette; 256 entries with entry 200 holding green 200
            // shows that each index i is the grey level i, not a colour table from the file.
            ASSERT_EQ(p.Count(), 256);
            EXPECT_EQ(p.Entries()[200].peGreen, 200);
        }
    }
    TSGIGraphic g;
    qz::TMemoryStream s(ReadFixture("sgi/pnm-grey16-rle.bw"));
    // ReadImageProperties reads only the header, so the file's own 16 bits per sample and RLE
    // compression show here even though the loaded bitmap would be 8 bit.
    ASSERT_TRUE(g.ReadImageProperties(s, 0));
    EXPECT_EQ(g.ImageProperties().BitsPerSample, 16);
    EXPECT_EQ(g.ImageProperties().SamplesPerPixel, 1);
    EXPECT_EQ(g.ImageProperties().Compression, ctRLE);
    // ReadImageProperties left the stream past the header; CanLoad must see the file from its
    // start.
    s.SetPosition(0);
    EXPECT_TRUE(TSGIGraphic::CanLoad(s));
    // CanLoad has to put the stream back where it found it, so a caller can probe and then load
    // from the same position.
    EXPECT_EQ(s.Position(), 0);
}

TEST(SgiReader, MalformedFilesNameTheirFault) {
    const std::string invalid =
        "Cannot load image. Invalid or unexpected sgi, bw or rgb(a) image format.";
    // All header faults (channel count, bytes per channel, zero width, RLE table entries outside
    // the file) share the one "invalid" text; only an RLE row that decodes short gets the
    // compression text, and the two cut files expect an empty text.
    const Refused cases[] = {
        {"sgi-bad/channels-0.sgi", invalid},
        {"sgi-bad/channels-5.sgi", invalid},
        {"sgi-bad/bpc-3.sgi", invalid},
        {"sgi-bad/width-0.sgi", invalid},
        {"sgi-bad/rle-offset-outside.sgi", invalid},
        {"sgi-bad/rle-length-outside.sgi", invalid},
        {"sgi-bad/rle-short-row.sgi",
         "Cannot load image. Compression error found in sgi, bw or rgb(a) file."},
        {"sgi-bad/rle-cut-table.sgi", ""},
        {"sgi-bad/cut-verbatim.sgi", ""},
    };
    for (const Refused& r : cases)
        ExpectRefused<TSGIGraphic>(r);
}

TEST(SgiReader, DataThatEndsEarlyKeepsTheRowsBeforeIt) {
    // The blue channel lacks its last four rows and three bytes: the four
    // bottom rows are whole.
    TSGIGraphic g;
    qz::TMemoryStream s(ReadFixture("sgi-bad/cut-verbatim.sgi"));
    // The load fails with EReadError, yet the bitmap keeps what was decoded before the data ran
    // out.
    EXPECT_THROW(g.LoadFromStream(s), qz::EReadError);
    Rgba got = gtest_util::ToRgba(g), whole = Expected("sgi/im-rgb8.pam");
    // Bottom rows first: compare upside down.
    auto flip = [](Rgba& r) {
        // Swaps row y with row height-1-y, each row being width*4 RGBA bytes; with height 5 rows
        // 0/4 and 1/3 trade places and row 2 stays.
        for (int y = 0; y < r.height / 2; ++y) {
            std::swap_ranges(r.pixels.begin() + y * r.width * 4,
                             r.pixels.begin() + (y + 1) * r.width * 4,
                             r.pixels.begin() + (r.height - 1 - y) * r.width * 4);
        }
    };
    flip(got);
    flip(whole);
    // After both flips the first four rows are the file's first four rows, which must match the
    // reference, and the rows after them are checked against zero.
    ExpectRowsThenZero(got, whole, 4);
}

// ---------------------------------------------------------------------------
// RLA

class RlaFixtureTest : public testing::TestWithParam<std::string> {};

TEST_P(RlaFixtureTest, DecodesLikeTheReference) {
    const auto g = Load<TRLAGraphic>(ReadFixture(GetParam()));
    std::vector<std::uint8_t> map;
    // Only fixtures with "gamma" in their name get a correction map; the others compare against
    // the reference unchanged.
    if (GetParam().find("gamma") != std::string::npos) {
        // File gamma 2.2 against the display's 2.2.
        for (int i = 0; i < 256; ++i)
            map.push_back(static_cast<std::uint8_t>(std::nearbyint(
                std::pow(i / 255.0, 1.0 / (static_cast<double>(2.2f) * 2.2f)) * 255)));
        EXPECT_TRUE(g->ImageProperties().Options.Contains(ioUseGamma));
    }
    ExpectSamePixels(gtest_util::ToRgba(*g), Expected(Stem(GetParam()) + ".pam", map));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RlaFixtureTest, testing::ValuesIn(PictureNames("rla")),
                         TestName);

// A fixture's header with some bytes replaced.
Bytes Patched(const char* file, std::size_t at, const Bytes& bytes) {
    Bytes b = ReadFixture(file);
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}

TEST(RlaReader, PropertiesOfTheHeader) {
    TRLAGraphic g;
    qz::TMemoryStream s(ReadFixture("rla/rgba.rla"));
    ASSERT_TRUE(g.ReadImageProperties(s, 0));
    const TImageProperties& p = g.ImageProperties();
    EXPECT_EQ(p.SamplesPerPixel, 4);
    EXPECT_EQ(p.BitsPerPixel, 32);
    EXPECT_EQ(p.ColorScheme, csRGBA);
    EXPECT_EQ(p.FileGamma, 1.0f);
    EXPECT_TRUE(p.BottomUp);

    // Active window bottom 0, top 99.
    qz::TMemoryStream tall(Patched("rla/rgb.rla", 12, {0, 0, 0, 99}));
    ASSERT_TRUE(g.ReadImageProperties(tall, 0));
    EXPECT_EQ(g.ImageProperties().Height, 100u);
    EXPECT_TRUE(g.ImageProperties().BottomUp);
    qz::TMemoryStream down(ReadFixture("rla/rgb-topdown.rla"));
    ASSERT_TRUE(g.ReadImageProperties(down, 0));
    EXPECT_FALSE(g.ImageProperties().BottomUp);
    EXPECT_EQ(g.ImageProperties().Height, 9u);

    // The gamma text needs no terminator and reads the same under a
    // decimal comma; other texts leave 1.0.
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = before ? before : "C";
    // If the system lacks this locale, setlocale returns null and leaves the current one, so the
    // loop still runs, only without a decimal comma.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const struct {
        const char* text;
        float gamma;
    } texts[] = {{"2.2", 2.2f}, {" 1.8", 1.8f}, {"1.7777777777777777", 1.7777778f},
                 {"abc", 1.0f}, {"-2", 1.0f},   {"0", 1.0f},
                 {"inf", 1.0f}, {"", 1.0f}};
    for (const auto& t : texts) {
        Bytes field(16, 0);
        // The 16-byte field at offset 28 is zero-filled and gets at most 16 characters: the
        // 18-character text fills it with "1.77777777777777" and no terminator, which reads as
        // 1.7777778f.
        std::memcpy(field.data(), t.text, std::min<std::size_t>(16, std::strlen(t.text)));
        qz::TMemoryStream f(Patched("rla/rgb.rla", 28, field));
        ASSERT_TRUE(g.ReadImageProperties(f, 0));
        // Texts that are not a positive finite number ("abc", "-2", "0", "inf", empty) leave
        // FileGamma at 1.0.
        EXPECT_FLOAT_EQ(g.ImageProperties().FileGamma, t.gamma) << t.text;
    }
    std::setlocale(LC_NUMERIC, saved.c_str());

    // "xyz" passes the content test but is not read.
    qz::TMemoryStream xyz(ReadFixture("rla-bad/xyz.rla"));
    EXPECT_TRUE(TRLAGraphic::CanLoad(xyz));
    EXPECT_EQ(xyz.Position(), 0);
    // The content check accepts this file, but the header read refuses it.
    EXPECT_FALSE(g.ReadImageProperties(xyz, 0));
}

// The numeric fields are filled most significant byte first; after the swap the test expects them
// to read 0x1234 and 0x01020304, while the Gamma characters keep their order.
TEST(RlaReader, SwapHeaderTurnsTheNumbersOnly) {
    TRLAHeader h{};
    const std::uint8_t big[] = {0x12, 0x34};
    std::memcpy(&h.ActiveTop, big, 2);
    std::memcpy(&h.AuxBits, big, 2);
    const std::uint8_t job[] = {0x01, 0x02, 0x03, 0x04};
    std::memcpy(&h.JobNumber, job, 4);
    std::memcpy(&h.Next, job, 4);
    std::memcpy(h.Gamma, "2.2", 3);
    TRLAGraphic::SwapHeader(h);
    EXPECT_EQ(h.ActiveTop, 0x1234);
    EXPECT_EQ(h.AuxBits, 0x1234);
    EXPECT_EQ(h.JobNumber, 0x01020304);
    EXPECT_EQ(h.Next, 0x01020304);
    EXPECT_EQ(std::string(h.Gamma, 3), "2.2");
}

TEST(RlaReader, MalformedFilesNameTheirFault) {
    const std::string invalid = "Cannot load image. Invalid or unexpected RLA image format.";
    const std::string colour = "Invalid color format in RLA file.";
    // Header faults give the general text; colour space, channel count, matte and bit-depth faults
    // give the colour text without the "Cannot load image." prefix; the cut files expect an empty
    // text.
    const Refused cases[] = {
        {"rla-bad/xyz.rla", invalid},
        {"rla-bad/width-0.rla", invalid},
        {"rla-bad/space-abc.rla", colour},
        {"rla-bad/channels-1.rla", colour},
        {"rla-bad/channels-4.rla", colour},
        {"rla-bad/matte-2.rla", colour},
        {"rla-bad/bits-16.rla", colour},
        {"rla-bad/short-run.rla", "Cannot load image. Compression error found in RLA file."},
        {"rla-bad/cut-header.rla", ""},
        {"rla-bad/cut-table.rla", ""},
        {"rla-bad/cut-rows.rla", ""},
    };
    for (const Refused& r : cases)
        ExpectRefused<TRLAGraphic>(r);
}

TEST(RlaReader, DataThatEndsEarlyKeepsTheRowsBeforeIt) {
    // The last file row (the top one) is cut.
    TRLAGraphic g;
    qz::TMemoryStream s(ReadFixture("rla-bad/cut-rows.rla"));
    EXPECT_THROW(g.LoadFromStream(s), qz::EReadError);
    Rgba got = gtest_util::ToRgba(g);
    const Rgba whole = Expected("rla/rgb.pam");
    // One RGBA row is width * 4 bytes; the file's last row is the bitmap's top row 0, so every
    // byte from the second row on must match the reference.
    const std::size_t row = static_cast<std::size_t>(whole.width) * 4;
    EXPECT_TRUE(std::equal(got.pixels.begin() + static_cast<std::ptrdiff_t>(row), got.pixels.end(),
                           whole.pixels.begin() + static_cast<std::ptrdiff_t>(row)));
    for (std::size_t i = 0; i < row; ++i) {
        // Only colour bytes of the missing top row are required to be zero; the alpha byte at each
        // i % 4 == 3 is left unchecked.
        if (i % 4 != 3) {
            EXPECT_EQ(got.pixels[i], 0);
        }
    }
}

}  // namespace
