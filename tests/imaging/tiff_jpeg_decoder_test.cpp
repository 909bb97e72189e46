// The TIFF JPEG decoder over strips of files made by tiffcp
// (fixtures/make-decoder-fixtures.sh), checked byte for byte against
// tiff2rgba's decode of the same files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "imaging/ImageCompression.h"
#include "imaging/ImageFormats.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the whole fixture from QZ_FIXTURES_DIR/decoders; when the file cannot be opened the EXPECT
// records a failure naming it and the stream gives no bytes, so the caller gets an empty vector.
Bytes ReadFixture(const std::string& name) {
    std::ifstream f(std::string(QZ_FIXTURES_DIR) + "/decoders/" + name, std::ios::binary);
    EXPECT_TRUE(f) << name;
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// With 30 rows at 16 rows a strip the fixtures hold two strips: strip 0 has rows 0 to 15 and strip
// 1 the last 14 rows, 16 to 29.
constexpr std::uint32_t kWidth = 45, kHeight = 30, kRowsPerStrip = 16;

// Records the warnings while it lives.
class RecordWarnings {
public:
    // Installs a sink that appends "caption: text" and keeps the sink it replaced; the destructor
    // puts that one back, so nested recorders restore in the reverse order of their creation.
    RecordWarnings() {
        previous_ =
            SetImageWarningSink([this](const std::string& text, const std::string& caption) {
                warnings.push_back(caption + ": " + text);
            });
    }
    ~RecordWarnings() { SetImageWarningSink(std::move(previous_)); }
    std::vector<std::string> warnings;

private:
    TImageWarningSink previous_;
};

// Builds the two-strip properties for "grey", "rgb" or "ycbcr"; any other kind is treated as RGB.
// BytesPerLine is 45 for grey and 45 * 3 = 135 for the colour kinds, and only "ycbcr" gets 2 x 2
// subsampling.
TImageProperties Properties(const std::string& kind) {
    TImageProperties p;
    p.Width = kWidth;
    p.Height = kHeight;
    p.BitsPerSample = 8;
    p.PlanarConfig = 1;
    p.RowsPerStrip = {kRowsPerStrip};
    p.StripCount = 2;
    if (kind == "grey") {
        p.ColorScheme = csG;
        p.SamplesPerPixel = 1;
    } else {
        p.ColorScheme = kind == "ycbcr" ? csYCbCr : csRGB;
        p.SamplesPerPixel = 3;
    }
    if (kind == "ycbcr")
        p.YCbCrSubSampling = {2, 2};
    p.BytesPerLine = kWidth * p.SamplesPerPixel;
    // Each kind has its own tables fixture, which the decoder needs beside the strips.
    p.JPEGTables = ReadFixture("jpeg-" + kind + ".tables");
    return p;
}

// Decodes strip `strip` of a fixture into a buffer of exactly its rows.
Bytes DecodeStrip(TTIFFJPEGDecoder& d, TImageProperties& p, const Bytes& packed,
                  std::uint32_t rows) {
    // The output buffer is exactly rows * BytesPerLine bytes, and its size is passed as the limit
    // of unpacked bytes, so strip 1 gets 14 * 135 = 1890 bytes for a colour kind.
    Bytes out(rows * p.BytesPerLine);
    const void* source = packed.data();
    void* target = out.data();
    d.Decode(source, target, static_cast<std::int32_t>(packed.size()),
             static_cast<std::int32_t>(out.size()));
    return out;
}

TEST(TIFFJPEGDecoder, StripsEqualLibtiffsDecode) {
    for (const std::string kind : {"ycbcr", "rgb", "grey"}) {
        SCOPED_TRACE(kind);
        RecordWarnings record;
        TImageProperties p = Properties(kind);
        TTIFFJPEGDecoder d(p);
        // One DecodeInit serves both strips of a kind, and DecodeEnd follows the last one;
        // CurrentStrip and CurrentRow must be set before each Decode.
        d.DecodeInit();
        Bytes image;
        for (std::uint32_t strip = 0; strip < 2; ++strip) {
            p.CurrentStrip = strip;
            p.CurrentRow = strip * kRowsPerStrip;
            // The last strip is cut at the image height: for strip 1 this is min(16, 30 - 16) = 14
            // rows.
            const std::uint32_t rows = std::min(kRowsPerStrip, kHeight - p.CurrentRow);
            const Bytes out = DecodeStrip(
                d, p, ReadFixture("jpeg-" + kind + ".strip" + std::to_string(strip)), rows);
            // UnpackedProduced must count exactly the bytes of the strip's rows, no more and no
            // fewer.
            EXPECT_EQ(d.UnpackedProduced(), static_cast<std::int64_t>(out.size()));
            image.insert(image.end(), out.begin(), out.end());
        }
        d.DecodeEnd();
        const Bytes rgba = ReadFixture("jpeg-" + kind + ".rgba");
        ASSERT_EQ(rgba.size(), kWidth * kHeight * 4);
        Bytes expected;
        // The reference holds 4 bytes per pixel. Grey keeps only the first byte, and colour takes
        // the first three bytes in reverse order, so the decoder's colour rows are compared as the
        // reference's bytes 2, 1, 0.
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            if (kind == "grey")
                expected.push_back(rgba[i]);
            else
                expected.insert(expected.end(), {rgba[i + 2], rgba[i + 1], rgba[i]});
        }
        EXPECT_EQ(image, expected);
        // A sound file must decode without a single warning reaching the sink.
        EXPECT_TRUE(record.warnings.empty());
    }
}

// Decode of strip 0 with the properties changed by `change`; returns the
// message of the EGraphicCompression raised, or "" when none is.
template <class Change>
std::string Failure(Change change, std::int32_t unpacked = -1) {
    // The change is applied before the decoder is built, and both DecodeInit and Decode sit inside
    // the try, so a refusal from either one is returned.
    TImageProperties p = Properties("ycbcr");
    change(p);
    TTIFFJPEGDecoder d(p);
    try {
        d.DecodeInit();
        const Bytes packed = ReadFixture("jpeg-ycbcr.strip0");
        // By default there is room for the full 16 rows of strip 0: 16 * 45 * 3 = 2160 bytes.
        const std::size_t room = unpacked >= 0 ? static_cast<std::size_t>(unpacked)
                                               : std::size_t{kRowsPerStrip} * kWidth * 3;
        Bytes out(room);
        const void* source = packed.data();
        void* target = out.data();
        d.Decode(source, target, static_cast<std::int32_t>(packed.size()),
                 static_cast<std::int32_t>(room));
    } catch (const EGraphicCompression& e) {
        return e.what();
    }
    return "";
}

TEST(TIFFJPEGDecoder, RefusesStripsThatDoNotFitTheImage) {
    // Each case breaks one fit: 8 rows of height below a 16-row strip, 8 rows a strip, 0 or 134
    // bytes a line instead of 135, or tiled layout. Each of these gives the size message.
    const std::string size = "Improper JPEG strip/tile size.";
    EXPECT_EQ(Failure([](TImageProperties& p) { p.Height = 8; }), size);
    EXPECT_EQ(Failure([](TImageProperties& p) { p.RowsPerStrip = {8}; }), size);
    EXPECT_EQ(Failure([](TImageProperties& p) { p.BytesPerLine = 0; }), size);
    EXPECT_EQ(Failure([](TImageProperties& p) { p.BytesPerLine = kWidth * 3 - 1; }), size);
    EXPECT_EQ(Failure([](TImageProperties& p) { p.Options.Include(ioTiled); }), size);
    EXPECT_EQ(Failure([](TImageProperties& p) { p.PlanarConfig = 2; }),
              "Improper JPEG component count.");
    EXPECT_EQ(Failure([](TImageProperties& p) { p.BitsPerSample = 12; }),
              "Improper JPEG data precision.");
    EXPECT_EQ(Failure([](TImageProperties& p) {
                  p.YCbCrSubSampling = {1, 1};
              }),
              "Improper JPEG sampling factors.");
    EXPECT_EQ(Failure([](TImageProperties& p) {
                  p.YCbCrSubSampling = {3, 2};
              }),
              "Improper JPEG sampling factors.");
    // 10 * 135 + 1 = 1351 bytes is not a whole number of rows, so the scanline message is
    // expected.
    EXPECT_EQ(Failure([](TImageProperties&) {}, 10 * kWidth * 3 + 1),
              "Fractional JPEG scanline unsupported.");
    // The bytes of a strip in place of the tables field make it bogus.
    EXPECT_EQ(Failure([](TImageProperties& p) { p.JPEGTables = ReadFixture("jpeg-rgb.strip0"); }),
              "Bogus JPEG tables field.");
    // Fewer rows than the strip holds: the rest is left unread, no error.
    EXPECT_EQ(Failure([](TImageProperties&) {}, 5 * kWidth * 3), "");
}

TEST(TIFFJPEGDecoder, EmptyOrShortArraysMeanTheirDefaults) {
    // Without RowsPerStrip a strip holds the rest of the image.
    EXPECT_EQ(Failure([](TImageProperties& p) {
                  // With RowsPerStrip cleared, the strip holds Height rows. A height of 16 matches
                  // the 16-row data, while the default height of 30 in the next case does not fit
                  // and gives the size message.
                  p.RowsPerStrip.clear();
                  p.Height = kRowsPerStrip;
              }),
              "");
    EXPECT_EQ(Failure([](TImageProperties& p) { p.RowsPerStrip.clear(); }),
              "Improper JPEG strip/tile size.");
    // A short subsampling array means 1, 1, which this 2 x 2 strip is not.
    EXPECT_EQ(Failure([](TImageProperties& p) { p.YCbCrSubSampling = {2}; }),
              "Improper JPEG sampling factors.");
}

TEST(TIFFJPEGDecoder, TruncatedStripWarnsAndDecodesWhatIsThere) {
    RecordWarnings record;
    TImageProperties p = Properties("ycbcr");
    TTIFFJPEGDecoder d(p);
    d.DecodeInit();
    Bytes packed = ReadFixture("jpeg-ycbcr.strip0");
    // Cutting the strip to half its bytes must give a warning through the sink, not an exception.
    packed.resize(packed.size() / 2);
    EXPECT_NO_THROW(DecodeStrip(d, p, packed, kRowsPerStrip));
    ASSERT_FALSE(record.warnings.empty());
    EXPECT_EQ(record.warnings[0], "Warning: JPEG decompression error. Unexpected end of input.");
}

TEST(TIFFJPEGDecoder, CorruptStripRaisesAndTheDecoderGoesOn) {
    RecordWarnings record;
    TImageProperties p = Properties("ycbcr");
    TTIFFJPEGDecoder d(p);
    d.DecodeInit();
    // Neither these nine bytes nor the three below form a strip the decoder accepts; each must
    // raise EGraphicCompression.
    const Bytes corrupt{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x03, 0x01, 0xFF, 0xD9};
    EXPECT_THROW(DecodeStrip(d, p, corrupt, kRowsPerStrip), EGraphicCompression);
    EXPECT_THROW(DecodeStrip(d, p, Bytes{1, 2, 3}, kRowsPerStrip), EGraphicCompression);
    // The same decoder still decodes a good strip.
    const Bytes good = DecodeStrip(d, p, ReadFixture("jpeg-ycbcr.strip0"), kRowsPerStrip);
    // After two failed strips, the same decoder object decodes strip 0 in full.
    EXPECT_EQ(d.UnpackedProduced(), static_cast<std::int64_t>(good.size()));
}

}  // namespace
