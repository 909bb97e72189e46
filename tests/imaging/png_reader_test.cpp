/*
 * Checks TPNGGraphic against reference dumps of the fixtures and against itself: every fixture
 * with a .pam beside it must decode to the same pixels, interlaced and plain encodings must give
 * byte-identical bitmaps, and bitmap format, palette, transparency, gamma and image properties
 * must follow the file. Other tests build files in memory from chunks, load from stream positions
 * and files, record progress events, and check that state from one load does not carry into the
 * next. ImageOf captures a bitmap's format, palette and row bytes so two loads can be compared
 * exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "imaging/ImageFormatsPNG.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/picture.h"
#include "tests/imaging/png_test_util.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace pngtest;

// Every fixture that has a reference dump of its own.
std::vector<std::string> FixtureNames() {
    // Only .png files with a .pam of the same stem are kept; sorting fixes the order of the
    // generated tests, since directory order is unspecified.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Fixture("png"))) {
        const std::filesystem::path p = e.path();
        if (p.extension() == ".png" &&
            std::filesystem::exists(p.parent_path() / (p.stem().string() + ".pam")))
            names.push_back(p.stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class PngFixtureTest : public testing::TestWithParam<std::string> {};

TEST_P(PngFixtureTest, DecodesLikeTheReferenceDecoders) {
    const std::string name = "png/" + GetParam();
    const auto g = Load(ReadFixture(name + ".png"));
    const Rgba expected = Expected(name + ".png", name + ".pam");
    ASSERT_GT(expected.width, 0);
    const Rgba got = gtest_util::ToRgba(*g);
    ASSERT_EQ(got.width, expected.width);
    ASSERT_EQ(got.height, expected.height);
    for (std::size_t i = 0; i < got.pixels.size(); ++i) {
        ASSERT_EQ(got.pixels[i], expected.pixels[i])
            << "pixel " << i / 4 % got.width << "," << i / 4 / got.width << " channel " << i % 4;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PngFixtureTest, testing::ValuesIn(FixtureNames()),
                         [](const testing::TestParamInfo<std::string>& p) {
                             std::string n = p.param;
                             // Test names may hold only letters, digits and underscores, so the
                             // dashes of fixture names become underscores.
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// The bitmap's own bytes: format, palette and every scan line.
struct Image {
    qz::TPixelFormat format;
    std::vector<qz::TPaletteEntry> palette;
    Bytes rows;
    bool operator==(const Image&) const = default;
};

Image ImageOf(const qz::TBitmap& b) {
    Image m{b.PixelFormat(), {}, {}};
    const qz::HPALETTE p = b.Palette();
    m.palette.assign(p.Entries().begin(), p.Entries().end());
    // Row length counts only the pixel bits, rounded up to whole bytes, so padding at the end of a
    // scan line is not compared: 9 pixels at 4 bits give (36 + 7) / 8 = 5 bytes.
    const auto bytes =
        static_cast<std::size_t>(qz::BitsPerPixel(b.PixelFormat()) * b.Width() + 7) / 8;
    for (int y = 0; y < b.Height(); ++y) {
        const auto* row = static_cast<const std::uint8_t*>(b.ScanLine(y));
        m.rows.insert(m.rows.end(), row, row + bytes);
    }
    return m;
}

TEST(PngReader, InterlacedAndPlainEncodingsGiveTheSameBitmap) {
    for (const char* kind : {"grey1", "grey2", "grey4", "grey8", "grey16", "rgb8", "rgb16", "idx1",
                             "idx2", "idx4", "idx8", "ga8", "ga16", "rgba8", "rgba16"}) {
        // Each kind has a plain file and an interlaced one with the -i suffix.
        const std::string base = std::string("png/") + kind;
        EXPECT_EQ(ImageOf(*Load(ReadFixture(base + ".png"))),
                  ImageOf(*Load(ReadFixture(base + "-i.png"))))
            << kind;
    }
    const Image plain = ImageOf(*Load(ReadFixture("png/rgb8.png")));
    // Files rgb8-im-f0-i to rgb8-im-f4-i must all give the plain rgb8 bitmap.
    for (int f = 0; f <= 4; ++f) {
        const std::string name = "png/rgb8-im-f" + std::to_string(f) + "-i.png";
        EXPECT_EQ(ImageOf(*Load(ReadFixture(name))), plain) << name;
    }
}

TEST(PngReader, BitmapFormatsFollowColourTypeAndDepth) {
    const struct {
        const char* name;
        qz::TPixelFormat format;
        int paletteEntries;
    } cases[] = {
        {"grey1", qz::pf1bit, 2},   {"grey2", qz::pf4bit, 16},   {"grey4", qz::pf4bit, 16},
        {"grey8", qz::pf8bit, 256}, {"grey16", qz::pf8bit, 256}, {"rgb16", qz::pf24bit, 0},
        {"idx2", qz::pf4bit, 16},   {"idx8", qz::pf8bit, 46},    {"ga16", qz::pf8bit, 256},
        {"rgba8", qz::pf32bit, 0},
    };
    // Grey depths of 2 and 4 both land in a 4-bit bitmap with 16 entries, and 16-bit grey and grey
    // with alpha are narrowed to 8 bits with a 256-entry palette.
    for (const auto& c : cases) {
        const auto g = Load(ReadFixture(std::string("png/") + c.name + ".png"));
        EXPECT_EQ(g->PixelFormat(), c.format) << c.name;
        EXPECT_EQ(g->Palette().Count(), c.paletteEntries) << c.name;
    }
    EXPECT_EQ(Load(ReadFixture("png/rgba8.png"))->AlphaFormat(), qz::afDefined);
}

TEST(PngReader, ReadsImageProperties) {
    TPNGGraphic g;
    qz::TMemoryStream s(ReadFixture("png/rgb8-gamma.png"));
    ASSERT_TRUE(g.ReadImageProperties(s, 0));
    const TImageProperties& p = g.ImageProperties();
    EXPECT_EQ(p.Width, 9u);
    EXPECT_EQ(p.Height, 7u);
    EXPECT_EQ(p.ColorScheme, csRGB);
    EXPECT_EQ(p.BitsPerSample, 8);
    EXPECT_EQ(p.SamplesPerPixel, 3);
    EXPECT_EQ(p.BitsPerPixel, 24);
    EXPECT_EQ(p.Compression, ctLZ77);
    EXPECT_TRUE(p.Options.Contains(ioBigEndian));
    EXPECT_FALSE(p.Interlaced);
    EXPECT_FALSE(p.HasAlpha);
    EXPECT_FLOAT_EQ(p.FileGamma, 0.45455f);

    // Reading a second file replaces the properties: grey with alpha reports one sample plus
    // HasAlpha, and FileGamma reads 1.0, not the 0.45455 of the previous file.
    qz::TMemoryStream ga(ReadFixture("png/ga16-i.png"));
    ASSERT_TRUE(g.ReadImageProperties(ga, 0));
    EXPECT_EQ(g.ImageProperties().ColorScheme, csGA);
    EXPECT_EQ(g.ImageProperties().SamplesPerPixel, 1);
    EXPECT_TRUE(g.ImageProperties().HasAlpha);
    EXPECT_TRUE(g.ImageProperties().Interlaced);
    EXPECT_FLOAT_EQ(g.ImageProperties().FileGamma, 1.0f);

    qz::TMemoryStream bmp(ReadFixture("../../platform/fixtures/bmp/bmp24-im.bmp"));
    // A BMP file is declined with false rather than an exception.
    EXPECT_FALSE(g.ReadImageProperties(bmp, 0));
}

TEST(PngReader, GammaSetsTheColourManagerAndDoesNotOutliveItsLoad) {
    TPNGGraphic g;
    qz::TMemoryStream gamma(ReadFixture("png/rgb8-gamma.png"));
    g.LoadFromStream(gamma);
    EXPECT_TRUE(g.ImageProperties().Options.Contains(ioUseGamma));
    EXPECT_TRUE(g.ColorManager().TargetOptions.Contains(coApplyGamma));
    EXPECT_FLOAT_EQ(g.ColorManager().MainGamma(), 0.45455f);

    // Loading a file without gamma into the same graphic must clear both gamma flags, and its
    // pixels must match the reference.
    qz::TMemoryStream plain(ReadFixture("png/rgb8.png"));
    g.LoadFromStream(plain);
    EXPECT_FALSE(g.ImageProperties().Options.Contains(ioUseGamma));
    EXPECT_FALSE(g.ColorManager().TargetOptions.Contains(coApplyGamma));
    EXPECT_EQ(gtest_util::ToRgba(g).pixels, Expected("png/rgb8.png", "png/rgb8.pam").pixels);

    // A grey image after an RGB one: format and palette are the new file's.
    qz::TMemoryStream grey(ReadFixture("png/grey2.png"));
    g.LoadFromStream(grey);
    // A 2-bit grey file gives a 4-bit bitmap, and the earlier file leaves no transparency behind.
    EXPECT_EQ(g.PixelFormat(), qz::pf4bit);
    EXPECT_FALSE(g.Transparent());
}

TEST(PngReader, TransparentColourIsTheColourOfTheMarkedPixels) {
    const struct {
        const char* name;
        qz::TColor colour;  // clNone: only check that a pixel has it
    } cases[] = {
        {"grey1-trns", qz::RGB(255, 255, 255)},
        {"grey2-trns", qz::RGB(85, 85, 85)},
        {"grey4-trns", qz::RGB(136, 136, 136)},
        {"grey8-trns", qz::clNone},
        {"rgb8-trns", qz::clNone},
        {"rgb16-trns", qz::clNone},
    };
    for (const auto& c : cases) {
        const auto g = Load(ReadFixture(std::string("png/") + c.name + ".png"));
        EXPECT_TRUE(g->Transparent()) << c.name;
        if (c.colour != qz::clNone) {
            EXPECT_EQ(g->TransparentColor(), c.colour) << c.name;
        }
        bool found = false;
        // The scan compares every pixel with TransparentColor, so the marked colour must actually
        // occur in the picture.
        for (int y = 0; y < g->Height(); ++y) {
            for (int x = 0; x < g->Width(); ++x)
                found = found || g->Canvas().Pixel(x, y) == g->TransparentColor();
        }
        EXPECT_TRUE(found) << c.name;
    }
    EXPECT_FALSE(Load(ReadFixture("png/rgb8.png"))->Transparent());
}

// Rows [0, kept) as the complete file has them, the rest of the background
// colour.
void ExpectKeptRows(const qz::TBitmap& b, const std::string& complete, int kept,
                    qz::TColor background) {
    // Rows from kept on are compared by RGB only; their alpha is not checked.
    const Rgba full = Expected(complete + ".png", complete + ".pam");
    const Rgba got = gtest_util::ToRgba(b);
    ASSERT_EQ(got.pixels.size(), full.pixels.size());
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * got.width + x) * 4;
            if (y < kept) {
                EXPECT_TRUE(std::equal(&got.pixels[i], &got.pixels[i] + 4, &full.pixels[i]))
                    << complete << " " << x << "," << y;
            } else {
                EXPECT_EQ(qz::RGB(got.pixels[i], got.pixels[i + 1], got.pixels[i + 2]), background)
                    << complete << " " << x << "," << y;
            }
        }
    }
}

TEST(PngReader, ImageDataThatStopsEarlyKeepsItsRowsOnTheBackground) {
    // Rows 0 to 3 match the complete file and the rest shows the bKGD colour.
    ExpectKeptRows(*Load(ReadFixture("png/rgb8-bkgd-short-sync.png")), "png/rgb8-bkgd", 4,
                   qz::RGB(0x20, 0x40, 0x60));
    // 2-bit grey 2 of 3 is index 10 of the 4-bit bitmap: grey 170.
    ExpectKeptRows(*Load(ReadFixture("png/grey2-bkgd-short-sync.png")), "png/grey2-bkgd", 4,
                   qz::RGB(170, 170, 170));

    // A zlib stream that ends inside a row is an error; the rows before it
    // stay, on the default white.
    TPNGGraphic g;
    qz::TMemoryStream s(ReadFixture("png/rgb8-short-end.png"));
    try {
        g.LoadFromStream(s);
        FAIL() << "no error";
    } catch (const qz::EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Cannot load image. Extra compressed data found in PNG file.");
    }
    // The graphic keeps its first four rows after the exception.
    ExpectKeptRows(g, "png/rgb8", 4, qz::clWhite);
}

// Rows of an 8-bit RGB picture (every pass's, interlaced) with filter types
// 0 to 4 in turn, on smooth samples with some noise.
Bytes FilteredRgbRows(std::uint32_t width, std::uint32_t height, int interlace) {
    // kStart and kStep give each of the seven interlace passes its first column and row and its
    // step in each, as {x, y}. Without interlacing kStart[0] starts at the origin and the loops
    // step by 1. A pass whose first column lies past the width gets no rows, not even filter
    // bytes.
    static constexpr std::uint32_t kStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0},
                                                   {0, 2}, {1, 0}, {0, 1}};
    static constexpr std::uint32_t kStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4},
                                                  {2, 4}, {2, 2}, {1, 2}};
    Bytes raw;
    std::uint32_t seed = 1;
    for (int pass = 0; pass < (interlace ? 7 : 1); ++pass) {
        const auto [x0, y0] = interlace ? kStart[pass] : kStart[0];
        const auto [dx, dy] = interlace ? kStep[pass] : kStep[6];
        for (std::uint32_t y = y0; y < height && x0 < width; y += interlace ? dy : 1) {
            // The filter byte uses the picture row number, so pass 1's rows 0, 8 and 16 take types
            // 0, 3 and 1.
            raw.push_back(static_cast<std::uint8_t>(y % 5));
            for (std::uint32_t x = x0; x < width; x += interlace ? dx : 1) {
                for (std::uint32_t c = 0; c < 3; ++c) {
                    seed = seed * 1664525u + 1013904223u;
                    // Samples follow a gradient of x * 7 + y * 13 + c * 50, wrapped to a byte;
                    // when the top four bits of the linear congruential seed are zero, one time in
                    // sixteen on average, bits of the seed are added as noise.
                    raw.push_back(static_cast<std::uint8_t>(x * 7 + y * 13 + c * 50 +
                                                            (seed >> 28 == 0 ? seed >> 8 : 0)));
                }
            }
        }
    }
    return raw;
}

// An 8-bit RGB file of `raw` deflated, in image data chunks of 1000 bytes.
Bytes RgbPng(std::uint32_t width, std::uint32_t height, int interlace, Bytes raw) {
    const Bytes z = pngtest::Deflated(raw);
    Bytes ihdr;
    PutBe32(ihdr, width);
    PutBe32(ihdr, height);
    // After width and height come bit depth 8, colour type 2 (RGB), compression 0, filter 0 and
    // the interlace flag.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, static_cast<std::uint8_t>(interlace)});
    std::vector<Chunk> chunks = {{"IHDR", ihdr}};
    for (std::size_t at = 0; at < z.size(); at += 1000) {
        chunks.push_back({"IDAT", Bytes(z.begin() + static_cast<std::ptrdiff_t>(at),
                                        z.begin() + static_cast<std::ptrdiff_t>(
                                                        std::min(at + 1000, z.size())))});
    }
    chunks.push_back({"IEND", {}});
    return Serialize(chunks);
}

TEST(PngReader, ImageDataInflatedAtOnceOrRowByRowGivesTheSameBitmap) {
    for (int interlace : {0, 1}) {
        const Bytes raw = FilteredRgbRows(128, 128, interlace);
        const Bytes file = RgbPng(128, 128, interlace, raw);
        const Image whole = ImageOf(*Load(file));
        // Room for the bitmap (48 KB) and the rows one at a time, not for
        // the inflated data beside them.
        const qz::TDecodeLimit limit(80 << 10);
        // The first load runs before the limit exists; the limit object lives to the end of the
        // loop body, over this second load. Without interlace 128 rows of 1 + 384 bytes inflate to
        // 49,280 bytes, which beside the 49,152-byte bitmap exceed the 81,920 bytes allowed.
        EXPECT_EQ(ImageOf(*Load(file)), whole) << interlace;
    }
}

TEST(PngReader, CanLoadNeedsTheSignatureAndMore) {
    Bytes file = ReadFixture("png/rgb8.png");
    qz::TMemoryStream s(file);
    s.SetPosition(0);
    EXPECT_TRUE(TPNGGraphic::CanLoad(s));
    EXPECT_EQ(s.Position(), 0);

    // Exactly the signature: not enough.
    Bytes head(file.begin(), file.begin() + 8);
    // Three other bytes go before the 8-byte signature and the stream starts at 3, so CanLoad must
    // read from the current position and put it back there.
    head.insert(head.begin(), {1, 2, 3});
    qz::TMemoryStream t(head);
    t.SetPosition(3);
    EXPECT_FALSE(TPNGGraphic::CanLoad(t));
    EXPECT_EQ(t.Position(), 3);
    // One byte past the signature is enough for CanLoad to accept.
    head.push_back(0);
    qz::TMemoryStream u(head);
    u.SetPosition(3);
    EXPECT_TRUE(TPNGGraphic::CanLoad(u));
    EXPECT_EQ(u.Position(), 3);

    EXPECT_TRUE(TPNGGraphic::CanLoad(Fixture("png/idx8.png")));
    EXPECT_FALSE(TPNGGraphic::CanLoad(Fixture("png/idx8.pam")));
    EXPECT_THROW(TPNGGraphic::CanLoad(Fixture("png/missing.png")), qz::EFOpenError);
}

TEST(PngReader, LoadsFromAStreamPosition) {
    Bytes file = {'x', 'y'};
    const Bytes png = ReadFixture("png/idx4.png");
    file.insert(file.end(), png.begin(), png.end());
    qz::TMemoryStream s(file);
    // Position 2 skips the two leading bytes; the load must start there rather than at 0.
    s.SetPosition(2);
    TPNGGraphic g;
    g.LoadFromStream(s);
    EXPECT_EQ(gtest_util::ToRgba(g).pixels, Expected("png/idx4.png", "png/idx4.pam").pixels);
}

TEST(PngReader, ReportsProgress) {
    struct Event {
        qz::TProgressStage stage;
        int percent;
        qz::TRect rect;
        std::string message;
    };
    for (const char* name : {"png/rgb8.png", "png/rgb8-i.png"}) {
        std::vector<Event> events;
        TPNGGraphic g;
        g.OnProgress = [&](qz::TGraphic&, qz::TProgressStage stage, std::uint8_t percent, bool,
                           const qz::TRect& rect, const std::string& message) {
            events.push_back({stage, percent, rect, message});
        };
        qz::TMemoryStream s(ReadFixture(name));
        g.LoadFromStream(s);
        // Events come in order: the start of preparing with the first row's rectangle, its end,
        // the start of transferring, the running events and a final end.
        ASSERT_GE(events.size(), 4u);
        EXPECT_EQ(events[0].stage, qz::psStarting);
        EXPECT_EQ(events[0].message, "Preparing...");
        EXPECT_EQ(events[0].rect, qz::Rect(0, 0, 9, 1));
        EXPECT_EQ(events[1].stage, qz::psEnding);
        EXPECT_EQ(events[2].stage, qz::psStarting);
        EXPECT_EQ(events[2].message, "Transfering...");
        EXPECT_EQ(events.back().stage, qz::psEnding);
        std::vector<int> percents;
        for (const Event& e : events) {
            if (e.stage == qz::psRunning)
                percents.push_back(e.percent);
        }
        // One per row (of the last pass when interlaced: rows 1, 3, 5).
        if (std::string(name) == "png/rgb8.png") {
            // Percentages are y * 100 / 7 rounded for row y: row 1 gives 14.3 and row 2 gives
            // 28.6, so 14 and 29. The second-last event covers the last row.
            EXPECT_EQ(percents, (std::vector<int>{0, 14, 29, 43, 57, 71, 86}));
            EXPECT_EQ(events[events.size() - 2].rect, qz::Rect(0, 6, 9, 7));
        } else {
            EXPECT_EQ(percents, (std::vector<int>{43, 71, 100}));
        }
    }
}

TEST(PngReader, PictureLoaderReadsPngFilesThroughIt) {
    RegisterImageFormats();
    const qz::test::TempFolder folder("qz-png");
    const std::filesystem::path dir = folder.Path();
    // The upper-case .PNG extension must still pick the PNG reader.
    const std::string file = (dir / "Skin.PNG").string();
    std::filesystem::copy_file(Fixture("png/rgba8.png"), file);
    qz::TPicture picture;
    picture.LoadFromFile(file);
    ASSERT_NE(picture.Bitmap(), nullptr);
    EXPECT_EQ(picture.Graphic()->ClassType(), TPNGGraphic::StaticClass());
    EXPECT_EQ(gtest_util::ToRgba(*picture.Bitmap()).pixels,
              Expected("png/rgba8.png", "png/rgba8.pam").pixels);
    std::filesystem::remove_all(dir);
}

TEST(PngReader, AssignTakesImageProperties) {
    const auto g = Load(ReadFixture("png/rgb8-gamma.png"));
    TPNGGraphic copy;
    // Assign copies image properties as well as pixels; assigning an empty plain TBitmap
    // afterwards empties the picture but leaves FileGamma as it was.
    copy.Assign(g.get());
    EXPECT_FLOAT_EQ(copy.ImageProperties().FileGamma, 0.45455f);
    EXPECT_EQ(ImageOf(copy), ImageOf(*g));
    qz::TBitmap plain;
    copy.Assign(&plain);
    EXPECT_TRUE(copy.Empty());
    EXPECT_FLOAT_EQ(copy.ImageProperties().FileGamma, 0.45455f);
}

}  // namespace
