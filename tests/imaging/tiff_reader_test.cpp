// The TIFF and EPS readers over the fixtures of make-tiff-fixtures.sh (libtiff's
// decodes committed beside them), the variants refused on purpose, the
// malformed files of tiff-bad/, and directories built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <zlib.h>

#include "imaging/ImageFormatsTIFF.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/streams.h"
#include "tests/imaging/png_test_util.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using pngtest::ReadFixture;

// The exact messages the readers raise; the tests compare them as whole strings.
constexpr const char* kInvalid = "Cannot load image. Invalid or unexpected TIF/TIFF image format.";
constexpr const char* kInvalidEPS = "Cannot load image. Invalid or unexpected EPS image format.";
constexpr const char* kColor = "Invalid color format in TIF/TIFF file.";
constexpr const char* kScheme =
    "Cannot load image. The compression scheme is not supported for TIF/TIFF files.";
constexpr const char* kPalette = "Cannot load image. Palette in TIF/TIFF file is invalid.";
constexpr const char* kCompression = "Cannot load image. Compression error found in TIF/TIFF file.";

// The bitmap as PAM RGB_ALPHA samples, the layout of the references.
Bytes Pixels(const qz::TBitmap& b) {
    // ScanLineToBGRA gives 4 bytes per pixel as B, G, R, A; they are reordered here to R, G, B, A
    // to match the PAM references.
    Bytes out;
    Bytes bgra(static_cast<std::size_t>(b.Width()) * 4);
    for (int y = 0; y < b.Height(); ++y) {
        b.ScanLineToBGRA(y, bgra.data());
        for (int x = 0; x < b.Width(); ++x) {
            const std::uint8_t* p = bgra.data() + 4 * x;
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    return out;
}

Bytes Reference(const std::string& name, int& width, int& height) {
    // Width and height come back through the reference parameters, so callers can check the
    // bitmap's size before they compare samples.
    const pngtest::Pam p = pngtest::ReadPam(name);
    width = p.width;
    height = p.height;
    return Bytes(p.samples.begin(), p.samples.end());
}

std::vector<std::string> FixtureNames() {
    std::vector<std::string> names;
    // Only .tif and .eps files count; the rfind at position 0 drops names that begin with
    // "refused-". Sorting fixes the order, since the directory listing has none.
    for (const auto& e : std::filesystem::directory_iterator(pngtest::Fixture("tiff"))) {
        const std::string n = e.path().filename().string();
        const std::string ext = e.path().extension().string();
        if ((ext == ".tif" || ext == ".eps") && n.rfind("refused-", 0) != 0)
            names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Loads through the class the content test picks.
std::unique_ptr<qz::TGraphic> LoadByContent(const Bytes& file) {
    // Formats must be registered before FileFormatList can pick a class; a null class gives
    // nullptr, and the test then fails on ASSERT_TRUE.
    RegisterImageFormats();
    qz::TMemoryStream s(file);
    const qz::TGraphicClass* cls = FileFormatList->GraphicFromContent(s);
    if (!cls)
        return nullptr;
    auto g = cls->Create();
    g->LoadFromStream(s);
    return g;
}

// The message a load raises; "" when it loads.
template <class T>
std::string LoadError(const Bytes& file, T& graphic) {
    // The graphic is passed in by reference, so after a failure the caller can still look at what
    // was loaded (Empty, Width, rows decoded).
    qz::TMemoryStream s(file);
    try {
        graphic.LoadFromStream(s);
    } catch (const qz::Exception& e) {
        return e.what();
    }
    return "";
}

std::string LoadError(const std::string& name) {
    const Bytes file = ReadFixture(name);
    // The extension chooses the class: .eps files load as TEPSGraphic and all others as
    // TTIFFGraphic.
    if (name.ends_with(".eps")) {
        TEPSGraphic g;
        return LoadError(file, g);
    }
    TTIFFGraphic g;
    return LoadError(file, g);
}

// A one-directory TIFF built in memory: entries in the order given, values
// that do not fit after the directory, then the strips.
class Builder {
public:
    explicit Builder(bool big = false) : big_(big) {}

    // Numbers of type BYTE, SHORT, LONG, SSHORT, SLONG or FLOAT bits.
    Builder& Add(std::uint16_t tag, std::uint16_t type, std::vector<std::uint32_t> values) {
        Bytes raw;
        const std::uint32_t size = TIFFTypeSize(type);
        for (std::uint32_t v : values)
            Put(raw, v, size);
        entries_.push_back({tag, type, static_cast<std::uint32_t>(values.size()), raw});
        return *this;
    }
    // Rationals: numerator, denominator pairs.
    Builder& AddRational(std::uint16_t tag, std::uint16_t type,
                         std::vector<std::pair<std::uint32_t, std::uint32_t>> values) {
        Bytes raw;
        // Each rational takes 8 bytes, a 4-byte numerator then a 4-byte denominator, so a list of
        // one rational already goes after the directory.
        for (auto [n, d] : values) {
            Put(raw, n, 4);
            Put(raw, d, 4);
        }
        entries_.push_back({tag, type, static_cast<std::uint32_t>(values.size()), raw});
        return *this;
    }
    // Raw bytes are stored as given, with the count left to the caller, for types such as DOUBLE
    // that Add cannot write.
    Builder& AddRaw(std::uint16_t tag, std::uint16_t type, std::uint32_t count, Bytes raw) {
        entries_.push_back({tag, type, count, std::move(raw)});
        return *this;
    }
    Builder& Strip(Bytes data) {
        strips_.push_back(std::move(data));
        return *this;
    }
    // A grey picture of w x h, 8 bits, its strips as given.
    Builder& Grey(std::uint32_t w, std::uint32_t h, std::uint32_t compression = 1,
                  std::uint32_t photometric = 1) {
        // Five entries: width and height as LONG, then 8 bits, compression and photometric as
        // SHORT. DirectoryChain relies on this count of five.
        return Add(256, 4, {w})
            .Add(257, 4, {h})
            .Add(258, 3, {8})
            .Add(259, 3, {compression})
            .Add(262, 3, {photometric});
    }
    Builder& NextDirectory(std::uint32_t offset) {
        next_ = offset;
        return *this;
    }

    Bytes Build() const {
        // Copies the entries so that Build stays const and can be called more than once.
        std::vector<Entry> entries = entries_;
        const auto n = static_cast<std::uint32_t>(strips_.size());
        if (n) {
            // Placeholders of the final size for the strip offsets and strip sizes. Their size
            // must already be right, because the layout below counts out-of-line values before the
            // real values are known.
            entries.push_back({273, 4, n, Bytes(4 * n)});
            entries.push_back({279, 4, n, Bytes(4 * n)});
        }
        // The directory is a 2-byte entry count, 12 bytes per entry and a 4-byte next-directory
        // link. Grey with one strip has 7 entries, so 2 + 84 + 4 = 90 bytes, and the first
        // out-of-line value starts at 8 + 90 = 98.
        const std::uint32_t ifdSize = 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
        std::uint32_t stripAt = 8 + ifdSize;
        for (const Entry& e : entries)
            stripAt += e.raw.size() > 4 ? static_cast<std::uint32_t>(e.raw.size()) : 0;
        if (n) {
            Bytes offsets, counts;
            for (const Bytes& s : strips_) {
                Put(offsets, stripAt, 4);
                Put(counts, static_cast<std::uint32_t>(s.size()), 4);
                stripAt += static_cast<std::uint32_t>(s.size());
            }
            // The offset list is the second-to-last entry and the size list the last one, because
            // they were appended at the end above.
            entries[entries.size() - 2].raw = offsets;
            entries.back().raw = counts;
        }
        // The header is "II" or "MM", then 42 and the directory offset 8, written in the chosen
        // byte order.
        Bytes out = {static_cast<std::uint8_t>(big_ ? 'M' : 'I'),
                     static_cast<std::uint8_t>(big_ ? 'M' : 'I')};
        Put(out, 42, 2);
        Put(out, 8, 4);
        Put(out, static_cast<std::uint32_t>(entries.size()), 2);
        Bytes tail;
        std::uint32_t at = 8 + ifdSize;
        for (const Entry& e : entries) {
            Put(out, e.tag, 2);
            Put(out, e.type, 2);
            Put(out, e.count, 4);
            // Longer values are written to the tail in entry order at increasing offsets, and this
            // matches the order used to compute stripAt.
            if (e.raw.size() > 4) {
                Put(out, at, 4);
                tail.insert(tail.end(), e.raw.begin(), e.raw.end());
                at += static_cast<std::uint32_t>(e.raw.size());
            } else {
                // Short values are padded to 4 bytes at the end of the field, so they stay
                // left-justified in either byte order; for example SHORTs 2 and 1 big-endian
                // become 00 02 00 01.
                Bytes field = e.raw;
                field.resize(4);
                out.insert(out.end(), field.begin(), field.end());
            }
        }
        // The link is 0 unless NextDirectory set it; DirectoryChain overwrites it in the built
        // bytes.
        Put(out, next_, 4);
        out.insert(out.end(), tail.begin(), tail.end());
        for (const Bytes& s : strips_)
            out.insert(out.end(), s.begin(), s.end());
        return out;
    }

private:
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count;
        Bytes raw;
    };
    // Big-endian writes the most significant byte first: 0x0102 in 2 bytes becomes 01 02, and
    // little-endian becomes 02 01.
    void Put(Bytes& b, std::uint32_t v, std::uint32_t size) const {
        for (std::uint32_t i = 0; i < size; ++i) {
            const std::uint32_t shift = 8 * (big_ ? size - 1 - i : i);
            b.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    }

    bool big_;
    std::vector<Entry> entries_;
    std::vector<Bytes> strips_;
    std::uint32_t next_ = 0;
};

// Checks only whether directory `index` is read, as `expected` says, and returns the graphic so
// its properties can be checked.
std::unique_ptr<TTIFFGraphic> Properties(const Bytes& file, bool expected = true,
                                         std::uint32_t index = 0) {
    auto g = std::make_unique<TTIFFGraphic>();
    qz::TMemoryStream s(file);
    EXPECT_EQ(g->ReadImageProperties(s, index), expected);
    return g;
}

// ---------------------------------------------------------------------------

TEST(TiffReader, FixturesEqualLibtiffsDecode) {
    const std::vector<std::string> names = FixtureNames();
    // A floor on the count keeps an empty or misplaced fixture directory from passing with nothing
    // checked.
    ASSERT_GE(names.size(), 80u);
    int checked = 0;
    for (const std::string& name : names) {
        const std::string stem = name.substr(0, name.rfind('.'));
        if (stem == "lab" || stem == "ycbcr")
            continue;  // the converters' colours: below
        SCOPED_TRACE(name);
        std::unique_ptr<qz::TGraphic> g;
        ASSERT_NO_THROW(g = LoadByContent(ReadFixture("tiff/" + name)));
        ASSERT_TRUE(g);
        EXPECT_STREQ(g->ClassType()->ClassName,
                     name.ends_with(".eps") ? "TEPSGraphic" : "TTIFFGraphic");
        int w = 0, h = 0;
        const Bytes expected = Reference("tiff/" + stem + ".pam", w, h);
        // A class that is not a bitmap throws std::bad_cast here, which fails the test.
        const auto& b = dynamic_cast<const qz::TBitmap&>(*g);
        ASSERT_EQ(b.Width(), w);
        ASSERT_EQ(b.Height(), h);
        EXPECT_TRUE(Pixels(b) == expected);
        // Sound strips are not reported as damaged.
        EXPECT_EQ(dynamic_cast<const TImageFileGraphic&>(*g).Warning(), "");
        ++checked;
    }
    // Exactly two names must have been skipped, the lab and ycbcr fixtures, and every other name
    // must have been compared.
    EXPECT_EQ(checked, static_cast<int>(names.size()) - 2);
}

// Fill order 2 (bits stored least significant first) in every compression
// gives the picture of the same file in fill order 1.
TEST(TiffReader, FillOrder2InEveryCompression) {
    for (const char* c : {"none", "packbits", "zip", "g3", "g3fill", "mh", "mhw"}) {
        const std::string name = std::string("tiff/fill2-") + c;
        SCOPED_TRACE(name);
        TTIFFGraphic g;
        ASSERT_EQ(LoadError(ReadFixture(name + ".tif"), g), "");
        EXPECT_TRUE(g.ImageProperties().Options.Contains(ioReversed));
        int w = 0, h = 0;
        const Bytes expected = Reference(name + ".pam", w, h);
        ASSERT_EQ(g.Width(), w);
        ASSERT_EQ(g.Height(), h);
        EXPECT_TRUE(Pixels(g) == expected);
        // Each fill-order-2 picture must also equal the plain fill-order-1 reference, so all seven
        // compressions give the same pixels.
        EXPECT_TRUE(Reference("tiff/grey1w-none.pam", w, h) == expected);
    }
}

TEST(TiffReader, BitmapFormatsFollowTheSamples) {
    // Samples of 2 and 4 bits map to pf4bit, 16-bit samples are reduced to 8 bits per channel, and
    // only rgba8-zip keeps a defined alpha.
    const std::map<std::string, qz::TPixelFormat> formats = {
        {"grey1-zip", qz::pf1bit},   {"grey2-none", qz::pf4bit},  {"grey4-none", qz::pf4bit},
        {"grey16-zip2", qz::pf8bit}, {"pal4-none", qz::pf4bit},   {"pal8-zip", qz::pf8bit},
        {"ga16-zip2", qz::pf8bit},   {"rgb16-none", qz::pf24bit}, {"rgba8-zip", qz::pf32bit},
        {"cmyk", qz::pf24bit},       {"jpeggrey", qz::pf8bit},    {"jpeg", qz::pf24bit},
        {"thunder", qz::pf4bit},     {"g3", qz::pf1bit},
    };
    for (const auto& [name, format] : formats) {
        TTIFFGraphic g;
        EXPECT_EQ(LoadError(ReadFixture("tiff/" + name + ".tif"), g), "") << name;
        EXPECT_EQ(g.PixelFormat(), format) << name;
        EXPECT_EQ(g.AlphaFormat(), name == "rgba8-zip" ? qz::afDefined : qz::afIgnored) << name;
    }
}

// CIE L*a*b* and YCbCr take the colour manager's converters, whose colours
// are not libtiff's.
TEST(TiffReader, LabAndYCbCrGoThroughTheConverters) {
    struct Case {
        const char* name;
        TColorScheme scheme;
        TConvertOptions options;
        int largestDifferenceFromLibtiff;
    };
    // The largest differences from libtiff, 79 for Lab and 1 for YCbCr, are pinned exactly, so any
    // change in the converters shows here.
    for (const Case& c :
         {Case{"lab", csCIELab, {coLabByteRange}, 79}, Case{"ycbcr", csYCbCr, {}, 1}}) {
        SCOPED_TRACE(c.name);
        TTIFFGraphic g;
        ASSERT_EQ(LoadError(ReadFixture(std::string("tiff/") + c.name + ".tif"), g), "");
        const Bytes samples = ReadFixture(std::string("tiff/") + c.name + ".samples");
        TColorManager cm;
        cm.SourceOptions = c.options;
        // The raw samples are converted with the same colour schemes the reader is expected to
        // use; each row must equal the loaded scanline byte for byte.
        cm.SetSourceColorScheme(c.scheme);
        cm.SetTargetColorScheme(csBGR);
        ASSERT_EQ(samples.size(), static_cast<std::size_t>(g.Width() * g.Height() * 3));
        for (int y = 0; y < g.Height(); ++y) {
            Bytes row(static_cast<std::size_t>(g.Width()) * 3);
            cm.ConvertRow({samples.data() + y * g.Width() * 3}, row.data(),
                          static_cast<std::uint32_t>(g.Width()), 0xFF);
            EXPECT_EQ(std::memcmp(row.data(), g.ScanLine(y), row.size()), 0) << "row " << y;
        }
        int w = 0, h = 0;
        const Bytes libtiff = Reference(std::string("tiff/") + c.name + ".pam", w, h);
        const Bytes ours = Pixels(g);
        int largest = 0;
        for (std::size_t i = 0; i < ours.size(); ++i)
            largest = std::max(largest, std::abs(ours[i] - libtiff[i]));
        EXPECT_EQ(largest, c.largestDifferenceFromLibtiff);
    }
}

TEST(TiffReader, RefusedVariantsSayWhy) {
    const std::map<std::string, std::string> expected = {
        {"refused-tiled", kInvalid},   {"refused-lzw", kScheme},
        {"refused-g4", kScheme},       {"refused-g3-2d", kScheme},
        {"refused-separate", kColor},  {"refused-predictor3", kScheme},
        {"refused-ycbcr-2x2", kColor},
    };
    for (const auto& [name, message] : expected) {
        TTIFFGraphic g;
        EXPECT_EQ(LoadError(ReadFixture("tiff/" + name + ".tif"), g), message) << name;
        // A refused file must leave the graphic empty, with no partial picture.
        EXPECT_TRUE(g.Empty()) << name;
    }
}

TEST(TiffReader, MalformedFilesGiveTheirErrors) {
    // Each file of tiff-bad must have an entry here, and the count check at the end catches
    // entries whose file is missing. Together these make the map and the directory match exactly.
    const std::map<std::string, std::string> expected = {
        {"short-header.tif", "Stream read error"},
        {"byte-order.tif", kInvalid},
        {"version.tif", kInvalid},
        {"directory-outside.tif", kInvalid},
        {"directory-short.tif", kInvalid},
        {"width-zero.tif", kInvalid},
        {"tiled.tif", kInvalid},
        {"list-outside.tif", kInvalid},
        {"strip-outside.tif", kInvalid},
        {"no-strips.tif", kInvalid},
        {"rows-per-strip-zero.tif", kInvalid},
        {"strips-missing.tif", kInvalid},
        {"packbits-strip-outside.tif", kInvalid},
        {"packbits-counts-missing.tif", kInvalid},
        {"deflate-corrupt.tif", kCompression},
        {"bits-3.tif", kColor},
        {"bits-too-big.tif", kColor},
        {"samples-zero.tif", kColor},
        {"samples-5.tif", kColor},
        {"samples-too-big.tif", kColor},
        {"photometric-4.tif", kColor},
        {"indexed-extra-samples.tif", kColor},
        {"grey-2-samples-no-alpha.tif", kColor},
        {"palette-absent.tif", kPalette},
        {"palette-not-3.tif", kPalette},
        {"palette-too-big.tif", kPalette},
        {"palette-long.tif", kPalette},
        {"compression-99.tif", kScheme},
        {"predictor-2-4bit.tif", kScheme},
        {"predictor-3.tif", kScheme},
        {"planar-2.tif", kColor},
        {"ycbcr-2x1.tif", kColor},
        {"g3-2d.tif", kScheme},
        {"g3-uncompressed.tif", kScheme},
        {"eps-magic.eps", kInvalidEPS},
        {"eps-offset.eps", kInvalidEPS},
        {"eps-length.eps", kInvalidEPS},
        {"eps-outside.eps", kInvalidEPS},
        {"eps-short.eps", kInvalidEPS},
    };
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(pngtest::Fixture("tiff-bad"))) {
        const std::string name = e.path().filename().string();
        ++files;
        ASSERT_TRUE(expected.count(name)) << name << " has no expected error";
        EXPECT_EQ(LoadError("tiff-bad/" + name), expected.at(name)) << name;
    }
    EXPECT_EQ(files, expected.size());
}

// The rows before a damaged deflate strip stay; the damaged strip's whole rows too.
TEST(TiffReader, CompressionErrorKeepsTheRowsDecoded) {
    TTIFFGraphic g;
    EXPECT_EQ(LoadError(ReadFixture("tiff-bad/deflate-corrupt.tif"), g), kCompression);
    ASSERT_EQ(g.Width(), 5);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(static_cast<const std::uint8_t*>(g.ScanLine(y))[x], (y * 5 + x) * 17);
    }
}

// ---------------------------------------------------------------------------
// Directories built here.

TEST(TiffReader, PackedValuesOfBigEndianFilesKeepTheirOrder) {
    // Photometric 6 with three samples and an extra sample. The two SHORT subsampling values fit
    // in one field, and big-endian order must not swap them into 1, 2.
    const Bytes file = Builder(true)
                           .Grey(4, 2, 1, 6)
                           .Add(277, 3, {3})
                           .Add(530, 3, {2, 1})
                           .Add(338, 3, {2})
                           .Build();
    const auto g = Properties(file);
    const TImageProperties& p = g->ImageProperties();
    EXPECT_EQ(p.YCbCrSubSampling, (TByteArray{2, 1}));
    EXPECT_TRUE(p.Options.Contains(ioBigEndian));
    EXPECT_EQ(p.ColorScheme, csYCbCr);
    EXPECT_EQ(p.Width, 4u);
    // One bits-per-sample value of 8 serves all three samples: 3 * 8 = 24.
    EXPECT_EQ(p.BitsPerPixel, 24);
    EXPECT_TRUE(p.HasAlpha);
    EXPECT_EQ(p.PlanarConfig, 1u);  // absent
    // A list shorter than two means the default.
    EXPECT_EQ(Properties(Builder().Grey(4, 2, 1, 6).Add(530, 3, {1}).Build())
                  ->ImageProperties()
                  .YCbCrSubSampling,
              (TByteArray{2, 2}));
}

TEST(TiffReader, ValuesByType) {
    // One entry for each value type: the denominator of 0 for 283 makes that value absent, the
    // SRATIONAL -6/4 is -1.5, the SSHORT 0xFFFE is -2, and 295 and 297 use types 14 and 0.
    const Bytes file = Builder()
                           .Grey(4, 2)
                           .AddRational(282, 5, {{300, 1}})
                           .AddRational(283, 5, {{300, 0}})
                           .AddRational(290, 10, {{static_cast<std::uint32_t>(-6), 4}})
                           .AddRational(291, 5, {{1, 2}, {3, 4}})
                           .Add(292, 11, {std::bit_cast<std::uint32_t>(2.5f)})
                           .AddRaw(293, 12, 2,
                                   [] {
                                       Bytes b(16);
                                       const double v[2] = {0.25, -8};
                                       // The doubles are copied in host byte order.
                                       std::memcpy(b.data(), v, 16);
                                       return b;
                                   }())
                           .Add(294, 1, {7})
                           .Add(295, 14, {9})
                           .Add(297, 0, {9})
                           .Add(298, 8, {0xFFFE})
                           .Add(299, 3, {1, 2})
                           .Build();
    auto g = Properties(file);
    qz::TMemoryStream s(file);
    EXPECT_FLOAT_EQ(g->GetValue(s, 282, 0.0f), 300.0f);
    // GetValue returns the given default when the value is unusable: a zero denominator here, and
    // in 291 a count of 2.
    EXPECT_FLOAT_EQ(g->GetValue(s, 283, -1.0f), -1.0f);  // denominator 0
    EXPECT_FLOAT_EQ(g->GetValue(s, 290, 0.0f), -1.5f);   // SRATIONAL
    EXPECT_FLOAT_EQ(g->GetValue(s, 291, -1.0f), -1.0f);  // count 2
    EXPECT_FLOAT_EQ(g->GetValue(s, 292, 0.0f), 2.5f);    // FLOAT
    EXPECT_FLOAT_EQ(g->GetValue(s, 298, 0.0f), -2.0f);   // SSHORT
    EXPECT_FLOAT_EQ(g->ImageProperties().XResolution, 300.0f);
    EXPECT_FLOAT_EQ(g->ImageProperties().YResolution, 0.0f);
    TFloatArray floats;
    g->GetValueList(s, 291, floats);
    EXPECT_EQ(floats, (TFloatArray{0.5f, 0.75f}));
    g->GetValueList(s, 293, floats);  // DOUBLE
    EXPECT_EQ(floats, (TFloatArray{0.25f, -8.0f}));
    // The list starts with one item so the check shows that GetValueList clears it when the type
    // does not fit.
    TCardinalArray cardinals{1};
    g->GetValueList(s, 291, cardinals);  // rationals are no cardinals
    EXPECT_TRUE(cardinals.empty());
    g->GetValueList(s, 299, cardinals);
    EXPECT_EQ(cardinals, (TCardinalArray{1, 2}));
    TByteArray bytes;
    g->GetValueList(s, 299, bytes);
    EXPECT_EQ(bytes, (TByteArray{1, 2}));
    // Types 0 and above 13 are absent.
    std::uint32_t size = 5;
    // An absent tag returns the default and sets size to 0; a tag that is found sets size to its
    // count, 1 for tag 294.
    EXPECT_EQ(g->GetValue(295, size, 77), 77u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(g->GetValue(297, 77), 77u);
    EXPECT_EQ(g->GetValue(294, size, 0), 7u);
    EXPECT_EQ(size, 1u);
    // Two SHORTs in a little-endian field read as one number give 1 + 2 * 65536.
    EXPECT_EQ(g->GetValue(299, 0), 1u | 2u << 16);  // count 2: the raw field
    std::uint32_t index = 0;
    EXPECT_TRUE(g->FindTag(294, index));
    // A number above 16 bits does not match, even though its low 16 bits equal tag 294.
    EXPECT_FALSE(g->FindTag(294 + 0x10000, index));
    EXPECT_FALSE(g->FindTag(300, index));
    // Byte sizes indexed by type number 0 to 14; types 0 and 14 have size 0.
    constexpr std::uint32_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0};
    for (std::uint32_t t = 0; t <= 14; ++t)
        EXPECT_EQ(TIFFTypeSize(t), kSizes[t]) << t;
}

TEST(TiffReader, ResolutionInCentimetres) {
    // Resolution unit 3 means centimetres: 100 per centimetre * 2.54 = 254 per inch.
    const auto g =
        Properties(Builder().Grey(4, 2).AddRational(282, 5, {{100, 1}}).Add(296, 3, {3}).Build());
    EXPECT_FLOAT_EQ(g->ImageProperties().XResolution, 254.0f);
}

TEST(TiffReader, DirectoryChain) {
    Bytes file = Builder().Grey(4, 2).Build();
    Properties(file, false, 1);  // one directory
    // Linked to itself: no second image however often the index asks.
    const std::uint32_t next = 8 + 2 + 12 * 5;
    file[next] = 8;
    Properties(file, false, 1);
    Properties(file, false, 1000000);
    // A second directory after the first.
    Bytes second = Builder().Grey(7, 3).Build();
    Bytes chained = file;
    const auto at = static_cast<std::uint32_t>(chained.size());
    // The second file's header is dropped. All its values are inline and it has no strips, so its
    // directory bytes do not depend on where they are placed.
    chained.insert(chained.end(), second.begin() + 8, second.end());
    // The new offset is written as 4 little-endian bytes, matching Builder().
    for (int i = 0; i < 4; ++i)
        chained[next + i] = static_cast<std::uint8_t>(at >> (8 * i));
    EXPECT_EQ(Properties(chained, true, 1)->ImageProperties().Width, 7u);
    Properties(chained, false, 2);
    EXPECT_EQ(Properties(chained, true, 0)->ImageProperties().Width, 4u);
}

TEST(TiffReader, RowsPerStrip) {
    // Four rows of 4 grey pixels; strip(from, to) cuts rows from..to-1 out of them.
    const Bytes rows = {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33, 40, 41, 42, 43};
    auto strip = [&](int from, int to) {
        return Bytes(rows.begin() + from * 4, rows.begin() + to * 4);
    };
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        // Absent: one strip of all rows.
        {"absent", Builder().Grey(4, 4).Strip(rows).Build()},
        // Fewer entries than strips: the last one applies.
        {"short list", Builder()
                           .Grey(4, 4)
                           .Add(278, 3, {2, 1})
                           .Strip(strip(0, 2))
                           .Strip(strip(2, 3))
                           .Strip(strip(3, 4))
                           .Build()},
        // More rows than the picture has left: cut at the height.
        {"too many",
         Builder().Grey(4, 4).Add(278, 4, {3}).Strip(strip(0, 3)).Strip(strip(3, 4)).Build()},
        {"huge", Builder().Grey(4, 4).Add(278, 4, {0x7FFFFFFF}).Strip(rows).Build()},
        {"all ones", Builder().Grey(4, 4).Add(278, 4, {0xFFFFFFFF}).Strip(rows).Build()},
    };
    // In every layout the rows must come out the same, which includes a single strip for the row
    // counts 0x7FFFFFFF and 0xFFFFFFFF.
    for (const Case& c : cases) {
        TTIFFGraphic g;
        EXPECT_EQ(LoadError(c.file, g), "") << c.what;
        ASSERT_EQ(g.Height(), 4) << c.what;
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(std::memcmp(g.ScanLine(y), rows.data() + 4 * y, 4), 0)
                << c.what << " row " << y;
    }
}

// Differenced, deflated rows give the picture of the same samples stored
// plain: every pixel size the vector loops take, rows that end inside a
// vector, both byte orders of 16-bit samples, vector and portable loops.
TEST(TiffReader, PredictorRowsEqualThePlainPicture) {
    constexpr std::uint32_t w = 37, h = 3;
    std::uint32_t seed = 7;
    for (bool portable : {false, true}) {
        ForcePortableLoops(portable);
        for (std::uint32_t samples = 1; samples <= 4; ++samples) {
            for (std::uint32_t bits : {8u, 16u}) {
                for (bool big : {false, true}) {
                    const std::uint32_t bytes = bits / 8, row = w * samples * bytes;
                    Bytes plain(row * h), differenced(plain.size());
                    for (auto& v : plain) {
                        // A linear congruential sequence with a fixed seed; its top byte gives the
                        // same samples on every run.
                        seed = seed * 1664525u + 1013904223u;
                        v = static_cast<std::uint8_t>(seed >> 24);
                    }
                    // Reads sample i in the file's byte order, so the differencing works on the
                    // values rather than on the bytes.
                    auto sample = [&](const Bytes& b, std::size_t i) -> std::uint32_t {
                        return bytes == 1 ? b[i]
                               : big      ? b[2 * i] << 8 | b[2 * i + 1]
                                          : b[2 * i + 1] << 8 | b[2 * i];
                    };
                    const std::uint32_t mask = bits == 8 ? 0xFF : 0xFFFF;
                    for (std::size_t i = 0; i < std::size_t{w} * samples * h; ++i) {
                        // The first pixel of each row is stored as is. Every other sample is
                        // stored minus the same channel one pixel to the left, modulo the sample
                        // width; with w = 37 and 3 samples, indexes 0 to 2 of each 111-sample row
                        // are first.
                        const bool first = i % (w * samples) < samples;
                        const std::uint32_t d =
                            (sample(plain, i) - (first ? 0 : sample(plain, i - samples))) & mask;
                        if (bytes == 1) {
                            differenced[i] = static_cast<std::uint8_t>(d);
                        } else {
                            // A 16-bit difference is stored high byte first for big-endian files
                            // and low byte first for little-endian files.
                            differenced[2 * i + (big ? 0 : 1)] = static_cast<std::uint8_t>(d >> 8);
                            differenced[2 * i + (big ? 1 : 0)] = static_cast<std::uint8_t>(d);
                        }
                    }
                    uLongf packedSize = compressBound(static_cast<uLong>(differenced.size()));
                    Bytes packed(packedSize);
                    // zlib's compress gives the single deflate stream used as the only strip of
                    // the compressed file.
                    ASSERT_EQ(compress(packed.data(), &packedSize, differenced.data(),
                                       static_cast<uLong>(differenced.size())),
                              Z_OK);
                    packed.resize(packedSize);
                    auto file = [&](std::uint32_t compression, const Bytes& strip) {
                        Builder b(big);
                        b.Add(256, 4, {w})
                            .Add(257, 4, {h})
                            .Add(258, 3, std::vector<std::uint32_t>(samples, bits))
                            .Add(259, 3, {compression})
                            .Add(262, 3, {samples < 3 ? 1u : 2u})
                            .Add(277, 3, {samples});
                        if (samples % 2 == 0)
                            b.Add(338, 3, {2});  // alpha
                        if (compression != 1)
                            b.Add(317, 3, {2});
                        return b.Strip(strip).Build();
                    };
                    TTIFFGraphic expected, got;
                    const std::string what = std::to_string(samples) + "x" + std::to_string(bits) +
                                             (big ? " big" : " little") +
                                             (portable ? " portable" : " vector");
                    ASSERT_EQ(LoadError(file(1, plain), expected), "") << what;
                    ASSERT_EQ(LoadError(file(8, packed), got), "") << what;
                    EXPECT_TRUE(Pixels(got) == Pixels(expected)) << what;
                }
            }
        }
    }
    // Restores the vector loops so that later tests do not run with the portable ones.
    ForcePortableLoops(false);
}

TEST(TiffReader, HugePicturesRaiseBeforeAllocating) {
    // 40000 x 40000 at 8 bits is 1.6e9 bytes, and 0x7FFFFFFF x 1 is also huge. Both must raise
    // EInvalidGraphic before any allocation, with a one-byte strip, and leave the graphic empty.
    for (auto [w, h] : {std::pair{40000u, 40000u}, std::pair{0x7FFFFFFFu, 1u}}) {
        TTIFFGraphic g;
        const Bytes file = Builder().Grey(w, h, 32773).Strip({0}).Build();
        qz::TMemoryStream s(file);
        EXPECT_THROW(g.LoadFromStream(s), qz::EInvalidGraphic) << w;  // over the decode budget
        EXPECT_TRUE(g.Empty());
    }
    // Beyond what a bitmap's width holds.
    TTIFFGraphic g;
    // A width of 0x80000000 does not fit a bitmap's width and is refused as an invalid file
    // instead.
    EXPECT_EQ(LoadError(Builder().Grey(0x80000000u, 1).Strip({0}).Build(), g), kInvalid);
}

TEST(TiffReader, SavingIsRefused) {
    TTIFFGraphic g;
    qz::TMemoryStream s;
    EXPECT_THROW(g.SaveToStream(s), qz::EInvalidGraphicOperation);
    // The refusal comes before any byte is written to the stream.
    EXPECT_EQ(s.Size(), 0);
}

TEST(TiffReader, ProgressRunsOverTheRows) {
    TTIFFGraphic g;
    std::vector<std::pair<qz::TProgressStage, int>> seen;
    g.OnProgress = [&](qz::TGraphic&, qz::TProgressStage stage, std::uint8_t percent, bool,
                       const qz::TRect&, const std::string&) {
        seen.push_back({stage, percent});
    };
    ASSERT_EQ(LoadError(ReadFixture("tiff/grey8-zip.tif"), g), "");
    // Loading grey8-zip gives 15 progress calls. The 14th (index 13) is running at 100 percent,
    // the first is the start and the last is the end.
    ASSERT_EQ(seen.size(), 4u + 11u);
    EXPECT_EQ(seen.front().first, qz::psStarting);
    EXPECT_EQ(seen[13], (std::pair{qz::psRunning, 100}));
    EXPECT_EQ(seen.back().first, qz::psEnding);
}

// ---------------------------------------------------------------------------
// EPS.

Bytes EPS(std::uint32_t tiffOffset, const Bytes& tiff, std::size_t lead = 0) {
    // `lead` filler bytes stand before the EPS, so the test can start the EPS in the middle of a
    // stream.
    Bytes out(lead, 0xAA);
    const std::uint32_t head[7] = {
        0xC6D3D0C5, 0, 0, 0, 0, tiffOffset, static_cast<std::uint32_t>(tiff.size())};
    // Seven 32-bit words make a 28-byte header in host byte order: the magic, four zeros, then the
    // TIFF offset and the TIFF length.
    const auto* p = reinterpret_cast<const std::uint8_t*>(head);
    out.insert(out.end(), p, p + 28);
    out.insert(out.end(), {0xFF, 0xFF});
    // Pads with zeros up to the TIFF offset. An offset below 30 shrinks the 30 header bytes
    // instead, and such files must not load.
    out.resize(lead + tiffOffset, 0);
    out.insert(out.end(), tiff.begin(), tiff.end());
    return out;
}

TEST(EpsReader, ContentTestAndBasePosition) {
    const Bytes tiff = ReadFixture("tiff/rgb8-none.tif");
    for (std::uint32_t offset : {29u, 30u, 40u}) {
        // The offset counts from the start of the EPS, wherever that is.
        for (std::size_t lead : {std::size_t{0}, std::size_t{100}}) {
            qz::TMemoryStream s(EPS(offset, tiff, lead));
            s.SetPosition(static_cast<std::int64_t>(lead));
            // CanLoad accepts offsets of 30 and above and leaves the stream position where it
            // found it; the TIFF check must refuse the same bytes.
            EXPECT_EQ(TEPSGraphic::CanLoad(s), offset >= 30) << offset << " " << lead;
            EXPECT_EQ(s.Position(), static_cast<std::int64_t>(lead));
            EXPECT_FALSE(TTIFFGraphic::CanLoad(s));
            if (offset < 30)
                continue;
            TEPSGraphic g;
            // A fresh object reads at position 0: the EPS header is no TIFF.
            EXPECT_FALSE(g.ReadImageProperties(s, 0));
            s.SetPosition(static_cast<std::int64_t>(lead));
            ASSERT_NO_THROW(g.LoadFromStream(s));
            EXPECT_EQ(g.Width(), 13);
            // After the load, the same call at index 0 succeeds, so the loaded object reads its
            // directory from the embedded TIFF and not from position 0.
            EXPECT_TRUE(g.ReadImageProperties(s, 0));
        }
    }
}

TEST(EpsReader, GraphicFromContentFindsBothClasses) {
    RegisterImageFormats();
    // The content test must pick the EPS class for an EPS and the TIFF class for a TIFF, and the
    // extensions "fax" and "eps" map to the classes checked.
    EXPECT_EQ(FileFormatList->GraphicFromContent(pngtest::Fixture("tiff/ept.eps")),
              TEPSGraphic::StaticClass());
    EXPECT_EQ(FileFormatList->GraphicFromContent(pngtest::Fixture("tiff/g3.tif")),
              TTIFFGraphic::StaticClass());
    EXPECT_EQ(FileFormatList->GraphicFromExtension("fax"), TTIFFGraphic::StaticClass());
    EXPECT_EQ(FileFormatList->GraphicFromExtension("eps"), TEPSGraphic::StaticClass());
}

}  // namespace
