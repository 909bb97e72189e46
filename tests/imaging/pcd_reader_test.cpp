// The Photo-CD reader over the pack of fixtures/make-plane-fixtures.sh.
#include <gtest/gtest.h>

#include "imaging/ImageFormatsPCD.h"
#include "tests/imaging/reader_test_util.h"

namespace {

using namespace readertest;

Bytes WithRotation(std::uint8_t code) {
    // Returns the base fixture with the byte at offset 3586 replaced by code; the property test
    // reads that byte back as ImageProperties().Rotate. at() throws if the fixture is shorter.
    Bytes pack = ReadFixture("pcd/base.pcd");
    pack.at(3586) = code;
    return pack;
}

// The largest difference of one channel over the picture, and the mean.
struct Difference {
    int largest = 0;
    double mean = 0;
};

// Sums absolute differences over colour channels only, skipping every fourth byte (alpha), so the
// mean divides by three quarters of the byte count: a 768 by 512 picture has 1,572,864 bytes and
// 1,179,648 colour samples. Both pictures must be the same size, which callers assert first.
Difference Compare(const Rgba& a, const Rgba& b) {
    Difference d;
    long sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        if (i % 4 == 3)
            continue;
        const int v = std::abs(a.pixels[i] - b.pixels[i]);
        d.largest = std::max(d.largest, v);
        sum += v;
    }
    d.mean = static_cast<double>(sum) / (static_cast<double>(a.pixels.size()) * 3 / 4);
    return d;
}

TEST(PcdReader, BaseImageLikeTheReferenceDecoders) {
    const auto g = Load<TPCDGraphic>(ReadFixture("pcd/base.pcd"));
    ASSERT_EQ(g->Width(), 768);
    ASSERT_EQ(g->Height(), 512);
    EXPECT_EQ(g->PixelFormat(), qz::pf24bit);
    const Rgba got = gtest_util::ToRgba(*g);
    // The colour manager's PhotoYCC conversion has no luma and chroma
    // scaling, which both references apply: colours come out darker, by up
    // to these amounts (the references differ by up to 34 between them).
    const struct {
        const char* reference;
        int largest;
        double mean;
    } references[] = {{"pcd/base-gm.pam", 76, 41}, {"pcd/base-pil.pam", 90, 39}};
    for (const auto& r : references) {
        SCOPED_TRACE(r.reference);
        const Rgba expected = gtest_util::ReadPam(gtest_util::FixturePath(r.reference));
        ASSERT_EQ(expected.width, 768);
        ASSERT_EQ(expected.height, 512);
        const Difference d = Compare(got, expected);
        EXPECT_LE(d.largest, r.largest);
        EXPECT_LE(d.mean, r.mean);
    }
}

TEST(PcdReader, RotationCodesTurnThePicture) {
    const Rgba plain = gtest_util::ToRgba(*Load<TPCDGraphic>(ReadFixture("pcd/base.pcd")));
    auto at = [](const Rgba& r, int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * r.width + x) * 4;
        return std::vector<std::uint8_t>(r.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                                         r.pixels.begin() + static_cast<std::ptrdiff_t>(i + 4));
    };
    // Code 2 is left unturned.
    EXPECT_EQ(gtest_util::ToRgba(*Load<TPCDGraphic>(WithRotation(2))).pixels, plain.pixels);
    // Codes 1 and 3 are the two quarter turns: width and height swap, and a grid of every seventh
    // row and fifth column is checked at its mapped position. For code 1, source (0, 0) lands at
    // (0, 767), the bottom left; for code 3 at (511, 0), the top right.
    for (std::uint8_t code : {1, 3}) {
        SCOPED_TRACE(static_cast<int>(code));
        const Rgba turned = gtest_util::ToRgba(*Load<TPCDGraphic>(WithRotation(code)));
        ASSERT_EQ(turned.width, 512);
        ASSERT_EQ(turned.height, 768);
        for (int y = 0; y < 512; y += 7) {
            for (int x = 0; x < 768; x += 5) {
                // Code 1: source row y is column y, read from the bottom.
                const int tx = code == 1 ? y : 511 - y;
                const int ty = code == 1 ? 767 - x : x;
                ASSERT_EQ(at(turned, tx, ty), at(plain, x, y)) << x << "," << y;
            }
        }
    }
}

TEST(PcdReader, PropertiesOfThePack) {
    TPCDGraphic g;
    qz::TMemoryStream s(ReadFixture("pcd/base.pcd"));
    ASSERT_TRUE(g.ReadImageProperties(s, 4));
    EXPECT_EQ(g.ImageProperties().Width, 3072u);
    EXPECT_EQ(g.ImageProperties().Height, 2048u);
    EXPECT_EQ(g.ImageProperties().Compression, ctPCDHuffmann);
    EXPECT_EQ(g.ImageProperties().ColorScheme, csPhotoYCC);
    EXPECT_FALSE(g.ImageProperties().Overview);
    s.SetPosition(0);
    // With 9 as the second argument instead of 4, both sides double.
    ASSERT_TRUE(g.ReadImageProperties(s, 9));
    EXPECT_EQ(g.ImageProperties().Width, 6144u);
    EXPECT_EQ(g.ImageProperties().Height, 4096u);
    qz::TMemoryStream turned(WithRotation(3));
    // The turned pack read with 2 reports 512 by 768, sides already swapped for rotation 3, and no
    // compression, unlike the Huffman-coded size above.
    ASSERT_TRUE(g.ReadImageProperties(turned, 2));
    EXPECT_EQ(g.ImageProperties().Rotate, 3);
    EXPECT_EQ(g.ImageProperties().Width, 512u);
    EXPECT_EQ(g.ImageProperties().Height, 768u);
    EXPECT_EQ(g.ImageProperties().Compression, ctNone);

    qz::TMemoryStream overview(ReadFixture("pcd-bad/overview.pcd"));
    // CanLoad accepts the overview pack and leaves the stream where it was, yet
    // MalformedPacksNameTheirFault shows that a full load refuses it.
    EXPECT_TRUE(TPCDGraphic::CanLoad(overview));
    EXPECT_EQ(overview.Position(), 0);
    ASSERT_TRUE(g.ReadImageProperties(overview, 3));
    EXPECT_TRUE(g.ImageProperties().Overview);
    EXPECT_EQ(g.ImageProperties().Width, 192u);
    const Bytes head = ReadFixture("pcd-bad/overview.pcd");
    // The image count is the big-endian 16-bit value in bytes 10 and 11 of the file.
    EXPECT_EQ(g.ImageProperties().ImageCount, head[10] << 8 | head[11]);
}

TEST(PcdReader, UpsampleDoubleTakesRoundedMeans) {
    // One row of 10, 20 becomes 10, 15, 20, 20 in rows 0 and 1.
    std::uint8_t row[2 * 4] = {10, 20};
    // The arguments are the input width, the input row count and the output row length; input rows
    // sit at that stride at the start of the buffer, which is filled in place to twice as many
    // rows.
    TPCDGraphic::UpsampleDouble(2, 1, 4, row);
    EXPECT_EQ(std::vector<std::uint8_t>(row, row + 8),
              (std::vector<std::uint8_t>{10, 15, 20, 20, 10, 15, 20, 20}));
    // Two rows: the row between takes vertical means, and diagonal means
    // in odd columns but the last.
    std::uint8_t plane[4 * 6] = {10, 20, 30, 0, 0, 0, 51, 60, 71};
    TPCDGraphic::UpsampleDouble(3, 2, 6, plane);
    // Horizontal means round up, as (20 + 30 + 1) / 2 = 25 and (60 + 71 + 1) / 2 = 66; the last
    // column repeats its neighbour, and the between row's even columns are vertical means such as
    // (30 + 71 + 1) / 2 = 51.
    const std::vector<std::uint8_t> expected = {
        10, 15, 20, 25, 30, 30,  // row 0
        31, 35, 40, 45, 51, 51,  // between: (10+51+1)/2, (10+20+51+60+2)/4, ...
        51, 56, 60, 66, 71, 71,  // row 1 widened
        51, 56, 60, 66, 71, 71,  // the last row copied
    };
    EXPECT_EQ(std::vector<std::uint8_t>(plane, plane + 24), expected);
}

TEST(PcdReader, ProgressTextsOfTheLoad) {
    EXPECT_EQ(LoadImageString(SLoadingData), "Loading data...");
    EXPECT_EQ(LoadImageString(SUpsampling), "Upsampling...");
    std::vector<std::string> texts;
    TPCDGraphic g;
    // Only the starting event of each stage is kept, so the list gives the stages in order.
    g.OnProgress = [&](qz::TGraphic&, qz::TProgressStage stage, std::uint8_t, bool,
                       const qz::TRect&, const std::string& text) {
        if (stage == qz::psStarting)
            texts.push_back(text);
    };
    qz::TMemoryStream s(ReadFixture("pcd/base.pcd"));
    g.LoadFromStream(s);
    EXPECT_EQ(texts, (std::vector<std::string>{"Preparing...", "Loading data...", "Upsampling...",
                                               "Transfering..."}));
}

TEST(PcdReader, MalformedPacksNameTheirFault) {
    const std::string invalid = "Cannot load image. Invalid or unexpected PCD image format.";
    const Refused cases[] = {
        {"pcd-bad/not-a-pack.pcd", invalid},
        {"pcd-bad/overview.pcd", invalid},
        {"pcd-bad/cut-header.pcd", ""},
        {"pcd-bad/cut-in-base.pcd", ""},
    };
    for (const Refused& r : cases)
        ExpectRefused<TPCDGraphic>(r);
}

TEST(PcdReader, APackCutInTheBaseImageKeepsItsRows) {
    TPCDGraphic g;
    qz::TMemoryStream s(ReadFixture("pcd-bad/cut-in-base.pcd"));
    // The load throws, but the graphic keeps the rows decoded before the cut, so it is inspected
    // after the exception.
    EXPECT_THROW(g.LoadFromStream(s), qz::EReadError);
    const Rgba got = gtest_util::ToRgba(g);
    const Rgba whole = gtest_util::ToRgba(*Load<TPCDGraphic>(ReadFixture("pcd/base.pcd")));
    // Ten row pairs were read; the last row's chroma has nothing below it
    // to take a mean with.
    ASSERT_EQ(got.height, 512);
    const std::size_t row = 768 * 4;
    EXPECT_TRUE(
        std::equal(got.pixels.begin(), got.pixels.begin() + 19 * row, whole.pixels.begin()));
    // From row 20 on, every colour byte must be 0; alpha bytes are skipped, and the message gives
    // the pixel's column and row.
    for (std::size_t i = 20 * row; i < got.pixels.size(); ++i) {
        if (i % 4 != 3) {
            ASSERT_EQ(got.pixels[i], 0) << "pixel " << i / 4 % 768 << "," << i / row;
        }
    }
}

}  // namespace
