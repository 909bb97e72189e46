/*
 * Exercises TColorManager: which row converter it picks for each pair of colour schemes and sample
 * depths, how its setters refuse values and mark the manager changed, and how it fits alpha
 * options to the schemes. It also checks what its gamma tables, YCbCr settings, pixel formats and
 * palettes hold. Errors are compared by exact message text, caught through ErrorOf. Each test
 * builds its own manager and relies on its starting state of 3 samples of 8 bits with a csBGR
 * target, so within a test the order of setter calls matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/ImageColor.h"

namespace {

using qz::TPaletteEntry;

// The messages are compared word for word, so rewording the library's texts breaks these
// expectations.
const char* kNoMethod = "Color conversion failed. Could not find a proper method.";
const char* kIndexed = "Conversion between indexed and non-indexed pixel formats is not supported.";

// Returns the message of an EColorConversionError, or an empty string when f returns normally; any
// other exception passes through and fails the test.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EColorConversionError& e) {
        return e.Message();
    }
    return "";
}

// A null expected means ConvertRow must raise kNoMethod and leave no converter; indexedMismatch
// rows expect kIndexed and skip the converter check.
struct Selection {
    TColorScheme source, target;
    std::uint8_t sourceBits, targetBits;
    TConversionMethod expected;  // null: none fits
    bool indexedMismatch = false;
};

TEST(ColorManagerTest, ChoosesTheConverterBySchemeAndDepth) {
    using M = TColorManager;
    const Selection table[] = {
        {csRGB, csBGR, 8, 8, &M::RowConvertRGB2BGR},
        {csRGBA, csRGB, 16, 8, &M::RowConvertRGB2RGB},
        {csRGB, csRGBA, 8, 16, &M::RowConvertRGB2RGB},
        {csBGR, csBGRA, 8, 16, &M::RowConvertBGR2BGR},
        {csBGRA, csRGB, 16, 16, &M::RowConvertBGR2RGB},
        {csRGB, csG, 8, 8, nullptr, true},
        {csG, csRGB, 8, 8, nullptr, true},
        {csIndexed, csBGR, 8, 8, nullptr, true},
        {csGA, csG, 8, 8, &M::RowConvertGray},
        {csGA, csIndexed, 16, 8, &M::RowConvertGray},
        {csGA, csIndexed, 4, 8, nullptr},
        {csG, csG, 4, 8, &M::RowConvertIndexed8},
        {csG, csG, 4, 16, nullptr},
        {csG, csG, 16, 8, &M::RowConvertGray},
        {csG, csG, 8, 16, &M::RowConvertGray},
        {csG, csIndexed, 12, 16, nullptr},  // would pick the grey converter, which writes nothing
        {csG, csIndexed, 12, 8, nullptr},   // would divide by zero packing 12-bit samples
        {csG, csG, 3, 8, nullptr},          // would pack 3-bit samples wrongly
        {csIndexed, csIndexed, 16, 16, &M::RowConvertIndexedBoth16},
        {csIndexed, csIndexed, 16, 4, &M::RowConvertIndexedSource16},
        {csIndexed, csIndexed, 2, 16, &M::RowConvertIndexedTarget16},
        {csIndexed, csIndexed, 1, 8, &M::RowConvertIndexed8},
        {csIndexed, csIndexed, 8, 8, &M::RowConvertIndexed8},
        {csIndexed, csIndexed, 5, 8, nullptr},
        {csIndexed, csIndexed, 16, 12, nullptr},
        {csIndexed, csIndexed, 12, 12, nullptr},  // would divide by zero
        {csCMY, csBGR, 8, 8, nullptr},
        {csUnknown, csBGR, 8, 8, nullptr},
        {csRGB, csCMYK, 8, 8, nullptr},
        {csRGB, csBGR, 4, 8, nullptr},  // would write nothing
        {csRGB, csBGR, 8, 12, nullptr},
        {csCMYK, csRGB, 8, 8, &M::RowConvertCMYK2RGB},
        {csCMYK, csBGRA, 16, 8, &M::RowConvertCMYK2BGR},
        {csCIELab, csRGBA, 8, 8, &M::RowConvertCIELAB2RGB},
        {csCIELab, csBGR, 8, 16, &M::RowConvertCIELAB2BGR},
        {csYCbCr, csRGB, 8, 8, &M::RowConvertYCbCr2RGB},
        {csYCbCr, csBGR, 16, 16, &M::RowConvertYCbCr2BGR},
        {csPhotoYCC, csRGB, 8, 8, &M::RowConvertPhotoYCC2RGB},
        {csPhotoYCC, csBGRA, 8, 8, &M::RowConvertPhotoYCC2BGR},
    };
    // A fresh manager for each row keeps one row's settings and chosen converter from reaching the
    // next row.
    for (const Selection& s : table) {
        TColorManager cm;
        cm.SetSourceColorScheme(s.source);
        cm.SetTargetColorScheme(s.target);
        cm.SetSourceBitsPerSample(s.sourceBits);
        cm.SetTargetBitsPerSample(s.targetBits);
        const std::string what = std::to_string(s.source) + " -> " + std::to_string(s.target) +
                                 ", " + std::to_string(s.sourceBits) + " -> " +
                                 std::to_string(s.targetBits);
        // The zeroed 16-byte buffers hold one pixel of the widest layout in the table, which is 4
        // samples of 16 bits, or 8 bytes.
        std::uint8_t in[16] = {}, out[16] = {};
        // Converting one pixel with mask 0xFF makes the manager choose its converter, which
        // Converter() then reports.
        const std::string error = ErrorOf([&] { cm.ConvertRow({in}, out, 1, 0xFF); });
        if (s.indexedMismatch) {
            EXPECT_EQ(error, kIndexed) << what;
            // The mark stays set after the indexed error, so on the next row the manager chooses
            // again and raises the same message.
            EXPECT_TRUE(cm.Changed()) << what << ": the next row raises again";
            EXPECT_EQ(ErrorOf([&] { cm.ConvertRow({in}, out, 1, 0xFF); }), kIndexed) << what;
            continue;
        }
        // In every other row the choice clears the mark, even when no method fits.
        EXPECT_FALSE(cm.Changed()) << what;
        EXPECT_TRUE(cm.Converter() == s.expected) << what;
        EXPECT_EQ(error, s.expected ? "" : kNoMethod) << what;
    }
}

TEST(ColorManagerTest, SettersCheckTheirValuesAndMarkChanges) {
    TColorManager cm;
    // PrepareConversion clears the changed mark, so the checks below start from false.
    cm.PrepareConversion();
    EXPECT_FALSE(cm.Changed());
    const std::string depth = "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16.";
    const std::string samples =
        "Sample count per pixel does not correspond to the given color scheme.";
    // Refused values leave the mark clear, as the Changed check after the two following calls
    // shows.
    EXPECT_EQ(ErrorOf([&] { cm.SetSourceBitsPerSample(0); }), depth);
    EXPECT_EQ(ErrorOf([&] { cm.SetTargetBitsPerSample(17); }), depth);
    EXPECT_EQ(ErrorOf([&] { cm.SetSourceSamplesPerPixel(0); }), samples);
    EXPECT_EQ(ErrorOf([&] { cm.SetTargetSamplesPerPixel(5); }), samples);
    cm.SetSourceBitsPerSample(8);  // unchanged
    // csBGR is the target scheme a new manager already has, so this call changes nothing either.
    cm.SetTargetColorScheme(csBGR);
    EXPECT_FALSE(cm.Changed());
    cm.SetSourceBitsPerSample(13);  // every value 1..16 is taken
    EXPECT_TRUE(cm.Changed());
    cm.PrepareConversion();
    cm.SetGamma(0.5f, 1.0f);
    cm.SetYCbCrParameters({0.3f}, 2, 1);
    EXPECT_FALSE(cm.Changed()) << "gamma and YCbCr parameters do not mark changes";
}

TEST(ColorManagerTest, AlphaOptionFollowsTheSchemes) {
    TColorManager cm;
    // PrepareConversion drops coAlpha from an RGB source and adds it for a BGRA target, keeping
    // coNeedByteSwap; going from GA to G then reverses both.
    cm.SourceOptions = {coAlpha, coNeedByteSwap};
    cm.SetSourceColorScheme(csRGB);
    cm.SetTargetColorScheme(csBGRA);
    cm.PrepareConversion();
    EXPECT_FALSE(cm.SourceOptions.Contains(coAlpha));
    EXPECT_TRUE(cm.SourceOptions.Contains(coNeedByteSwap));
    EXPECT_TRUE(cm.TargetOptions.Contains(coAlpha));
    cm.SetSourceColorScheme(csGA);
    cm.SetTargetColorScheme(csG);
    cm.PrepareConversion();
    EXPECT_TRUE(cm.SourceOptions.Contains(coAlpha));
    EXPECT_FALSE(cm.TargetOptions.Contains(coAlpha));
}

TEST(ColorManagerTest, GammaTable) {
    TColorManager cm;
    // g is a reference, so it shows each later SetGamma without the table being fetched again.
    const auto& g = cm.GammaTable();
    // Built by the constructor for 1.0 and 2.2.
    EXPECT_EQ(g[0], 0);
    // The expected values fit 255 × (i / 255) ^ (1 / (main × display)), rounded. For i = 1 that
    // gives about 20.6, so 21; for i = 128 it gives about 186.4.
    EXPECT_EQ(g[1], 21);
    EXPECT_EQ(g[64], 136);
    EXPECT_EQ(g[128], 186);
    EXPECT_EQ(g[200], 228);
    EXPECT_EQ(g[255], 255);
    const auto defaults = g;
    cm.SetGamma(0, -1);  // means 1.0 and 2.2
    EXPECT_EQ(cm.GammaTable(), defaults);
    EXPECT_FLOAT_EQ(cm.MainGamma(), 1.0f);
    EXPECT_FLOAT_EQ(cm.DisplayGamma(), 2.2f);

    cm.SetGamma(0.5f, 1.0f);  // squares
    EXPECT_EQ(g[10], 0);
    EXPECT_EQ(g[20], 2);
    EXPECT_EQ(g[30], 4);
    // The exponent is now 1 / 0.5 = 2: 128² / 255 ≈ 64.3 gives 64, and 20² / 255 ≈ 1.57 rounds to
    // 2.
    EXPECT_EQ(g[128], 64);

    // A 4-bit source: 0..15 span the range; above 15 every entry is the
    // maximum's, not whatever an earlier table left there.
    cm.SetSourceBitsPerSample(4);
    cm.SetGamma(1.0f, 2.2f);
    // With 15 as the input maximum, 255 × (1 / 15) ^ (1 / 2.2) ≈ 74.4 and 255 × (7 / 15) ^ (1 /
    // 2.2) ≈ 180.3.
    EXPECT_EQ(g[1], 74);
    EXPECT_EQ(g[7], 180);
    EXPECT_EQ(g[15], 255);
    for (int i = 16; i < 256; ++i)
        ASSERT_EQ(g[i], 255) << i;
    // A 2-bit target: the output spans 0..3.
    cm.SetTargetBitsPerSample(2);
    cm.SetGamma(1.0f, 1.0f);
    // The mapping is linear now: 15 maps to the target maximum 3, and 5 maps to 5 / 15 × 3 = 1.
    EXPECT_EQ(g[15], 3);
    EXPECT_EQ(g[5], 1);
}

TEST(ColorManagerTest, YCbCrParameters) {
    TColorManager cm;
    const std::string subsampling = "Subsampling value is invalid. Allowed are 1, 2 and 4.";
    EXPECT_EQ(ErrorOf([&] { cm.SetYCbCrParameters({0.2f, 0.7f, 0.1f}, 3, 1); }), subsampling);
    EXPECT_FLOAT_EQ(cm.YCbCrCoefficients()[1], 0.7f) << "stored before the check";
    // A subsampling of zero is refused too, and a vertical value above the horizontal one gets a
    // message of its own.
    EXPECT_EQ(ErrorOf([&] { cm.SetYCbCrParameters({0.3f}, 4, 0); }), subsampling);
    EXPECT_EQ(ErrorOf([&] { cm.SetYCbCrParameters({0.3f}, 2, 4); }),
              "Vertical subsampling value must be <= horizontal subsampling value.");
    EXPECT_FLOAT_EQ(cm.YCbCrCoefficients()[0], 0.3f);
    EXPECT_FLOAT_EQ(cm.YCbCrCoefficients()[2], 0.1f) << "only the given ones change";
    // An empty coefficient list is accepted, and 4 and 2 meet both subsampling rules.
    cm.SetYCbCrParameters({}, 4, 2);
    EXPECT_EQ(cm.HorizontalSubsampling(), 4);
    EXPECT_EQ(cm.VerticalSubsampling(), 2);
}

TEST(ColorManagerTest, GetPixelFormat) {
    struct Case {
        std::uint8_t samples, bits;
        qz::TPixelFormat expected;
    } cases[] = {
        {1, 1, qz::pf1bit},   {1, 2, qz::pf4bit},  {1, 4, qz::pf4bit},   {1, 5, qz::pfCustom},
        {1, 7, qz::pfCustom}, {1, 8, qz::pf8bit},  {1, 16, qz::pf8bit},  {2, 8, qz::pfCustom},
        {3, 1, qz::pf15bit},  {3, 5, qz::pf15bit}, {3, 8, qz::pf24bit},  {3, 16, qz::pf24bit},
        {4, 4, qz::pfCustom}, {4, 8, qz::pf32bit}, {4, 16, qz::pf32bit},
    };
    // Each case sets only the target: GetPixelFormat(1) reads the target's samples and bits, and
    // GetPixelFormat(0) reads the source's. In this table 16 bits map like 8 bits, 2 bits map to
    // pf4bit, 3 samples of 1 or 5 bits map to pf15bit, and pairings such as 2 × 8 or 1 × 5 map to
    // pfCustom.
    for (const Case& c : cases) {
        TColorManager cm;
        cm.SetTargetSamplesPerPixel(c.samples);
        cm.SetTargetBitsPerSample(c.bits);
        EXPECT_EQ(cm.GetPixelFormat(1), c.expected) << int(c.samples) << " x " << int(c.bits);
        EXPECT_EQ(cm.GetPixelFormat(0), qz::pf24bit) << "the source is still 3 x 8";
    }
}

// Copies the palette's entries so that whole palettes can be compared with EXPECT_EQ.
std::vector<TPaletteEntry> EntriesOf(const qz::HPALETTE& p) {
    return {p.Entries().begin(), p.Entries().end()};
}

TEST(ColorManagerTest, ColorPaletteLayouts) {
    TColorManager cm;
    const std::uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
    // Interlaced triples are read as red, green, blue; passing true swaps the first and third, and
    // the fourth byte of a quad is skipped.
    EXPECT_EQ(EntriesOf(cm.CreateColorPalette({rgb}, pfInterlaced8Triple, 2, false)),
              (std::vector<TPaletteEntry>{{1, 2, 3, 0}, {4, 5, 6, 0}}));
    EXPECT_EQ(EntriesOf(cm.CreateColorPalette({rgb}, pfInterlaced8Triple, 2, true)),
              (std::vector<TPaletteEntry>{{3, 2, 1, 0}, {6, 5, 4, 0}}));
    const std::uint8_t quad[] = {1, 2, 3, 99, 4, 5, 6, 99};
    EXPECT_EQ(EntriesOf(cm.CreateColorPalette({quad}, pfInterlaced8Quad, 2, true)),
              (std::vector<TPaletteEntry>{{3, 2, 1, 0}, {6, 5, 4, 0}}));
    const std::uint8_t r[] = {10, 11}, g[] = {20, 21}, b[] = {30, 31};
    EXPECT_EQ(EntriesOf(cm.CreateColorPalette({r, g, b}, pfPlane8Quad, 2, true)),
              (std::vector<TPaletteEntry>{{10, 20, 30, 0}, {11, 21, 31, 0}}))
        << "planes ignore blue-first";
    // 16-bit big-endian planes, scaled to 8 bits.
    const std::uint8_t r16[] = {0xFF, 0xFF}, g16[] = {0x80, 0x80}, b16[] = {0x01, 0x00};
    cm.SourceOptions = {coNeedByteSwap};
    // Each 16-bit value v becomes v × 255 / 65535, truncated: 0xFFFF gives 255, 0x8080 = 32896
    // gives 128, and the blue bytes 0x01 0x00 give 0.
    EXPECT_EQ(EntriesOf(cm.CreateColorPalette({r16, g16, b16}, pfPlane16Triple, 1, false)),
              (std::vector<TPaletteEntry>{{255, 128, 0, 0}}));
    cm.SourceOptions = {};
    cm.TargetOptions = {coApplyGamma};
    // coApplyGamma in the target options sends each component through GammaTable, so green 2
    // becomes the table's entry 2.
    EXPECT_EQ(EntriesOf(cm.CreateColorPalette({rgb}, pfInterlaced8Triple, 1, false))[0].peGreen,
              cm.GammaTable()[2]);
    // With only two planes given, pfPlane8Triple throws.
    EXPECT_THROW(cm.CreateColorPalette({r, g}, pfPlane8Triple, 2, false), EColorConversionError);
}

TEST(ColorManagerTest, ColorPaletteFitsTheTargetDepth) {
    // Triple k holds k three times, wrapping past 255 because the cast keeps only the low byte.
    std::vector<std::uint8_t> many(3 * 1000);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<std::uint8_t>(i / 3);
    TColorManager cm;
    // An 8-bit target caps the palette at 256 entries, even though 1000 colours are given.
    EXPECT_EQ(cm.CreateColorPalette({many.data()}, pfInterlaced8Triple, 1000, false).Count(), 256);

    // 16 colours of a 4-bit source spread over 256 entries: entry i takes
    // colour i x 15 div 255.
    cm.SetSourceBitsPerSample(4);
    const auto spread =
        EntriesOf(cm.CreateColorPalette({many.data()}, pfInterlaced8Triple, 16, false));
    ASSERT_EQ(spread.size(), 256u);
    // For example, entry 17 takes colour 17 × 15 / 255 = 1, and entry 255 takes colour 15.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(spread[i].peRed, i * 15 / 255) << i;

    // An 8-bit source squeezed to 2 bits: entry i takes colour i x 255 div 3.
    cm.SetSourceBitsPerSample(8);
    cm.SetTargetBitsPerSample(2);
    // A 2-bit target leaves 4 entries, and the fourth takes colour 3 × 255 / 3 = 255.
    EXPECT_EQ(EntriesOf(cm.CreateColorPalette({many.data()}, pfInterlaced8Triple, 256, false)),
              (std::vector<TPaletteEntry>{
                  {0, 0, 0, 0}, {85, 85, 85, 0}, {170, 170, 170, 0}, {255, 255, 255, 0}}));

    // A 16-bit source would take entries 257, 514, ...: bounded to the table.
    cm.SetSourceBitsPerSample(16);
    cm.SetTargetBitsPerSample(8);
    const auto bounded =
        EntriesOf(cm.CreateColorPalette({many.data()}, pfInterlaced8Triple, 256, false));
    ASSERT_EQ(bounded.size(), 256u);
    EXPECT_EQ(bounded[0].peRed, 0);
    // Entry 1 holds 255, the last of the 256 colours passed, because colour 257 lies past them.
    EXPECT_EQ(bounded[1].peRed, 255);
}

TEST(ColorManagerTest, GrayscalePalettes) {
    TColorManager cm;  // target 3 samples of 8 bits: still 256 entries
    auto grey = EntriesOf(cm.CreateGrayscalePalette(false));
    ASSERT_EQ(grey.size(), 256u);
    // Entry i holds grey i in all three components.
    EXPECT_EQ(grey[77], (TPaletteEntry{77, 77, 77, 0}));
    cm.SetTargetSamplesPerPixel(1);
    cm.SetTargetBitsPerSample(4);
    grey = EntriesOf(cm.CreateGrayscalePalette(false));
    ASSERT_EQ(grey.size(), 16u);
    // Sixteen 4-bit greys step by 255 / 15 = 17.
    EXPECT_EQ(grey[1].peRed, 17);
    EXPECT_EQ(grey[15].peRed, 255);
    // true reverses the ramp, so it starts with white.
    grey = EntriesOf(cm.CreateGrayscalePalette(true));
    EXPECT_EQ(grey[0].peRed, 255);
    EXPECT_EQ(grey[15].peRed, 0);
    cm.SetTargetBitsPerSample(1);
    // A 1-bit target gives only black and white.
    EXPECT_EQ(EntriesOf(cm.CreateGrayscalePalette(false)),
              (std::vector<TPaletteEntry>{{0, 0, 0, 0}, {255, 255, 255, 0}}));
    cm.SetTargetBitsPerSample(8);
    cm.SetGamma(0.5f, 1.0f);
    cm.TargetOptions = {coApplyGamma};
    // With coApplyGamma the grey ramp goes through the squaring table, so 128 becomes 64.
    EXPECT_EQ(EntriesOf(cm.CreateGrayscalePalette(false))[128].peRed, 64);
}

TEST(ColorManagerTest, HelperArithmetic) {
    EXPECT_EQ(ClampByte(-5), 0);
    EXPECT_EQ(ClampByte(300), 255);
    EXPECT_EQ(ClampByte(77), 77);
    EXPECT_EQ(MulDiv16(65535, 255, 65535), 255);
    // MulDiv16 truncates: 32768 × 255 / 65535 ≈ 127.5 gives 127.
    EXPECT_EQ(MulDiv16(32768, 255, 65535), 127);
    EXPECT_EQ(MulDiv16(255, 65535, 255), 65535);
    // 90000 does not fit in 16 bits and wraps to 90000 − 65536 = 24464.
    EXPECT_EQ(MulDiv16(300, 300, 1), static_cast<std::uint16_t>(90000)) << "cut to 16 bits";
}

}  // namespace
