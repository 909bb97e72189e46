// The Targa, PCX, portable map, Dr. Halo and Autodesk readers and the Targa
// writer, over the fixtures of fixtures/make-rle-fixtures.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "imaging/ImageFormatsPCX.h"
#include "imaging/ImageFormatsPPM.h"
#include "imaging/ImageFormatsTarga.h"
#include "platform/graphics/exceptions.h"
#include "tests/platform/graphics_test_util.h"
#include "tests/support/temp_folder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using gtest_util::FixturePath;
using gtest_util::ReadFile;
using gtest_util::Rgba;

// Picks the reader class by the file name's extension alone; a missing class is recorded as a
// failure and yields null.
std::unique_ptr<qz::TGraphic> ReaderFor(const std::string& path) {
    RegisterImageFormats();
    const qz::TGraphicClass* cls =
        FileFormatList->GraphicFromExtension(std::filesystem::path(path).extension().string());
    EXPECT_NE(cls, nullptr) << path;
    return cls ? cls->Create() : nullptr;
}

// Colours kept to their top `bits` bits (15- and 16-bit pictures).
Rgba Top(Rgba r, int bits) {
    for (std::size_t i = 0; i < r.pixels.size(); ++i) {
        if (i % 4 != 3)
            r.pixels[i] = static_cast<std::uint8_t>(r.pixels[i] >> (8 - bits));
    }
    return r;
}

void ExpectSame(const Rgba& got, const Rgba& expected, const std::string& what) {
    // A zero expected width would let an unread reference compare equal to an empty picture.
    ASSERT_GT(expected.width, 0) << what;
    ASSERT_EQ(got.width, expected.width) << what;
    ASSERT_EQ(got.height, expected.height) << what;
    for (std::size_t i = 0; i < got.pixels.size(); ++i) {
        // The message turns the byte index into a position: with width 10, byte 46 is pixel 11, so
        // x 1, y 1, channel 2.
        ASSERT_EQ(got.pixels[i], expected.pixels[i])
            << what << ": pixel " << i / 4 % got.width << "," << i / 4 / got.width << " channel "
            << i % 4;
    }
}

std::vector<std::string> FixtureNames() {
    std::vector<std::string> names;
    // Collects every file in these folders that has a reference .pam of the same stem beside it,
    // skipping the .pam files themselves and palette files in either case.
    for (const char* folder : {"targa", "pcx", "pnm", "cut", "autodesk"}) {
        for (const auto& e : std::filesystem::directory_iterator(FixturePath(folder))) {
            const auto p = e.path();
            const std::string ext = p.extension().string();
            if (ext != ".pam" && ext != ".pal" && ext != ".PAL" &&
                std::filesystem::exists(p.parent_path() / (p.stem().string() + ".pam")))
                names.push_back(std::string(folder) + "/" + p.filename().string());
        }
    }
    // directory_iterator gives no set order; sorting keeps the test names and order stable.
    std::sort(names.begin(), names.end());
    return names;
}

class RleFixtureTest : public testing::TestWithParam<std::string> {};

TEST_P(RleFixtureTest, DecodesLikeTheReferenceDecoders) {
    const std::string name = GetParam();
    auto g = ReaderFor(FixturePath(name));
    ASSERT_TRUE(g);
    g->LoadFromFile(FixturePath(name));
    const auto& b = dynamic_cast<const qz::TBitmap&>(*g);
    const Rgba expected =
        gtest_util::ReadPam(FixturePath(name.substr(0, name.rfind('.')) + ".pam"));
    // For these 15- and 16-bit names only the top five bits of each colour channel are compared.
    const bool fiveBits = name.find("rgb16") != std::string::npos ||
                          name.find("rgb15") != std::string::npos ||
                          name.find("cmap16.") != std::string::npos;
    if (fiveBits)
        ExpectSame(Top(gtest_util::ToRgba(b), 5), Top(expected, 5), name);
    else
        ExpectSame(gtest_util::ToRgba(b), expected, name);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RleFixtureTest, testing::ValuesIn(FixtureNames()),
                         [](const testing::TestParamInfo<std::string>& p) {
                             // Test parameter names may hold only letters, digits and underscores,
                             // so every other character, such as '/' and '.', becomes '_'.
                             std::string n = p.param;
                             std::replace_if(
                                 n.begin(), n.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return n;
                         });

// The message a load raises; empty when it loads.
std::string LoadError(qz::TGraphic& g, const std::string& path) {
    // Only qz::Exception is turned into its message; any other exception still leaves the call.
    try {
        g.LoadFromFile(path);
    } catch (const qz::Exception& e) {
        return e.what();
    }
    return "";
}

Bytes Row(const qz::TBitmap& b, int y, int bytes) {
    // Takes the first bytes of scan line y, so the row's padding is not compared.
    const auto* p = static_cast<const std::uint8_t*>(b.ScanLine(y));
    return Bytes(p, p + bytes);
}

// The error texts below are compared as whole strings, so each must match the readers' messages
// exactly.
constexpr const char* kRead = "Stream read error";
std::string Invalid(const char* format) {
    return std::string("Cannot load image. Invalid or unexpected ") + format + " image format.";
}
std::string Color(const char* format) {
    return std::string("Invalid color format in ") + format + " file.";
}
std::string Palette(const char* format) {
    return std::string("Cannot load image. Palette in ") + format + " file is invalid.";
}

TEST(RleReaders, MalformedFilesGiveTheirErrors) {
    // Every file in the malformed folders must appear here with the exact message its load raises.
    const std::map<std::string, std::string> expected = {
        {"targa-bad/header-short.tga", kRead},
        {"targa-bad/map-short.tga", kRead},
        {"targa-bad/rle-row-short.tga", kRead},
        {"targa-bad/raw-row-short.tga", kRead},
        {"targa-bad/pixel-size-12.tga", Color("TGA")},
        {"targa-bad/pixel-size-0.tga", Color("TGA")},
        {"targa-bad/map-257.tga", Palette("TGA")},
        {"targa-bad/map-entry-size-8.tga", Palette("TGA")},
        {"targa-bad/image-type-4.tga", Invalid("TGA")},
        {"targa-bad/width-0.tga", Invalid("TGA")},
        {"pcx-bad/header-short.pcx", kRead},
        {"pcx-bad/manufacturer-205-short.pcx", kRead},
        {"pcx-bad/manufacturer-12.pcx", Invalid("PCX or SCR")},
        {"pcx-bad/x-max-below-min.pcx", Invalid("PCX or SCR")},
        {"pcx-bad/y-max-below-min.pcx", Invalid("PCX or SCR")},
        {"pcx-bad/bytes-per-line-short.pcx", Invalid("PCX or SCR")},
        {"pcx-bad/no-palette-tail.pcx", Invalid("PCX or SCR")},
        {"pcx-bad/planes-4x8.pcx", Color("PCX")},
        {"pcx-bad/planes-2x1.pcx", Color("PCX")},
        {"pcx-bad/planes-3x1.pcx", Color("PCX")},
        {"pcx-bad/bits-16.pcx", Color("PCX")},
        {"pcx-bad/data-short.pcx", kRead},
        {"pcx-bad/raw-data-short.pcx", kRead},
        {"pnm-bad/magic-P7.ppm", Invalid("PBM, PGM or PPM")},
        {"pnm-bad/magic-Px.ppm", Invalid("PBM, PGM or PPM")},
        {"pnm-bad/not-p.ppm", Invalid("PBM, PGM or PPM")},
        {"pnm-bad/width-0.ppm", Invalid("PBM, PGM or PPM")},
        {"pnm-bad/height-0.pgm", Invalid("PBM, PGM or PPM")},
        {"pnm-bad/width-2g.pbm", Invalid("PBM, PGM or PPM")},
        {"pnm-bad/maxval-0.pgm", Invalid("PBM, PGM or PPM")},
        {"pnm-bad/maxval-65536.ppm", Invalid("PBM, PGM or PPM")},
        {"pnm-bad/maxval-256.pgm", Color("PPM")},
        {"pnm-bad/maxval-65535.ppm", Color("PPM")},
        {"pnm-bad/header-short.ppm", "Stream read error in PPM file."},
        {"pnm-bad/raw-short.ppm", "Stream read error in PPM file."},
        {"pnm-bad/plain-short.pgm", "Stream read error in PPM file."},
        {"pnm-bad/plain-short.pbm", "Stream read error in PPM file."},
        {"pnm-bad/raw-short.pbm", "Stream read error in PPM file."},
        {"cut-bad/rows-short.cut", kRead},
        {"cut-bad/header-only.cut", kRead},
        {"cut-bad/header-short.cut", kRead},
        {"cut-bad/width-0.cut", Invalid("CUT")},
        {"autodesk-bad/header-short.cel", kRead},
        {"autodesk-bad/palette-short.cel", kRead},
        {"autodesk-bad/rows-short.cel", kRead},
        {"autodesk-bad/bits-16.cel", Invalid("Autodesk")},
        {"autodesk-bad/compression-1.cel", Invalid("Autodesk")},
        {"autodesk-bad/magic.cel", Invalid("Autodesk")},
        {"autodesk-bad/width-0.cel", Invalid("Autodesk")},
    };
    std::size_t files = 0;
    for (const char* folder : {"targa-bad", "pcx-bad", "pnm-bad", "cut-bad", "autodesk-bad"}) {
        for (const auto& e : std::filesystem::directory_iterator(FixturePath(folder))) {
            const std::string name = std::string(folder) + "/" + e.path().filename().string();
            ++files;
            auto it = expected.find(name);
            // A file in a folder without an entry here fails at once.
            ASSERT_NE(it, expected.end()) << name << " has no expected error";
            auto g = ReaderFor(e.path().string());
            ASSERT_TRUE(g);
            EXPECT_EQ(LoadError(*g, e.path().string()), it->second) << name;
        }
    }
    // Every file found had an entry, so an equal count also means no entry names a file that is
    // missing.
    EXPECT_EQ(files, expected.size());
}

// Data that ends early: the rows decoded stay, the rest are 0.
TEST(RleReaders, RowsBeforeTheEndOfTheDataStay) {
    // bad is a cut-short file, good is a whole file whose first row read must match it (null when
    // there is none), and bottomUp says the data's first row is the picture's last scan line.
    struct Case {
        const char* bad;
        const char* good;
        bool bottomUp;
    };
    for (const Case& c : {Case{"targa-bad/rle-row-short.tga", "targa/cmap-pil-rle.tga", true},
                          Case{"pcx-bad/data-short.pcx", "pcx/cmap-netpbm.pcx", false},
                          Case{"pnm-bad/raw-short.ppm", nullptr, false},
                          Case{"cut-bad/rows-short.cut", "cut/halo.cut", false},
                          Case{"autodesk-bad/rows-short.cel", "autodesk/cel.cel", false}}) {
        auto bad = ReaderFor(FixturePath(c.bad));
        // The load must raise an error and still leave a non-empty bitmap.
        EXPECT_NE(LoadError(*bad, FixturePath(c.bad)), "") << c.bad;
        const auto& b = dynamic_cast<const qz::TBitmap&>(*bad);
        ASSERT_FALSE(b.Empty()) << c.bad;
        // first is the scan line the data fills first, last the one at the other end: 0 and height
        // - 1 for a top-down file, swapped when bottomUp is set.
        const int first = c.bottomUp ? b.Height() - 1 : 0, last = b.Height() - 1 - first;
        const int bytes = b.Width() * qz::BitsPerPixel(b.PixelFormat()) / 8;
        // The data ends before it reaches the last row, so that row stays all zero bytes.
        EXPECT_EQ(Row(b, last, bytes), Bytes(static_cast<std::size_t>(bytes), 0)) << c.bad;
        if (!c.good)
            continue;
        auto good = ReaderFor(FixturePath(c.good));
        good->LoadFromFile(FixturePath(c.good));
        // The first row, decoded before the data ran out, matches the same row of the whole file.
        EXPECT_EQ(Row(b, first, bytes), Row(dynamic_cast<const qz::TBitmap&>(*good), first, bytes))
            << c.bad;
    }
}

// ---------------------------------------------------------------------------
// Targa

Bytes Save(const qz::TBitmap& source, bool compressed) {
    // The bitmap is copied into a Targa graphic and written to memory, run-length coded or raw as
    // compressed asks.
    TTargaGraphic t;
    t.Assign(&source);
    qz::TMemoryStream s;
    t.SaveToStream(s, compressed);
    return Bytes(s.Memory(), s.Memory() + s.Size());
}

std::unique_ptr<TTargaGraphic> LoadTarga(const Bytes& file) {
    auto t = std::make_unique<TTargaGraphic>();
    // Errors from the load are not caught here; they reach the calling test.
    qz::TMemoryStream s(file);
    t->LoadFromStream(s);
    return t;
}

TEST(TargaWriter, WritesTheCommittedFilesAndReadsThemBack) {
    const std::string bmp = FixturePath("../../platform/fixtures/bmp/");
    // Each BMP is saved run-length and compared byte for byte with its committed .tga; then both
    // that output and a raw save must read back as the BMP's reference .pam.
    for (const char* name : {"bmp1-im", "bmp4-im", "bmp8-im", "bmp16-555-im", "bmp16-565-im",
                             "bmp24-im", "bmp32-alpha-im"}) {
        qz::TBitmap source;
        source.LoadFromFile(bmp + name + ".bmp");
        const qz::TPixelFormat before = source.PixelFormat();
        const Bytes written = Save(source, true);
        EXPECT_EQ(written, ReadFile(FixturePath(std::string("targa-written/") + name + ".tga")))
            << name;
        // Saving must not change the source bitmap's pixel format.
        EXPECT_EQ(source.PixelFormat(), before) << name;
        // Byte 17 is the image descriptor; 0x20 sets the top-row-first bit and no alpha bits.
        EXPECT_EQ(written[17], 0x20) << name;
        // find returning 0 means the name starts with bmp16; those pictures compare only five bits
        // per colour.
        const int bits = std::string(name).find("bmp16") == 0 ? 5 : 8;
        const Rgba expected = gtest_util::ReadPam(bmp + name + ".pam");
        for (const Bytes& file : {written, Save(source, false)}) {
            const auto back = LoadTarga(file);
            ExpectSame(Top(gtest_util::ToRgba(*back), bits), Top(expected, bits), name);
        }
    }
}

TEST(TargaWriter, HeaderAndPaletteOfEachFormat) {
    struct Case {
        qz::TPixelFormat format;
        int type, pixelSize;
    };
    // Formats up to 8 bits are saved colour-mapped run-length (type 9, 8-bit indices), the rest
    // true-colour run-length (type 10); 16-bit pixels are saved as 24 bits.
    for (const Case& c :
         {Case{qz::pf1bit, 9, 8}, Case{qz::pf4bit, 9, 8}, Case{qz::pf8bit, 9, 8},
          Case{qz::pf15bit, 10, 16}, Case{qz::pf16bit, 10, 24}, Case{qz::pf24bit, 10, 24},
          Case{qz::pf32bit, 10, 32}, Case{qz::pfDevice, 10, 32}}) {
        qz::TBitmap b;
        b.SetPixelFormat(c.format);
        b.SetSize(3, 2);
        b.Canvas().SetPixel(0, 0, qz::RGB(255, 255, 255));
        const Bytes f = Save(b, true);
        // Byte 1, the colour-map type, is 1 for the colour-mapped files only.
        EXPECT_EQ(f[1], c.pixelSize == 8 ? 1 : 0) << c.format;
        EXPECT_EQ(f[2], c.type) << c.format;
        // Bytes 5 and 6 are the little-endian map length and byte 7 the map entry size; every
        // format, true-colour ones too, is expected to carry 256 entries of 24 bits here.
        EXPECT_EQ(f[5] | f[6] << 8, 256) << c.format;
        EXPECT_EQ(f[7], 24) << c.format;
        EXPECT_EQ(f[16], c.pixelSize) << c.format;
        // 32-bit pixels without defined alpha go out opaque, with 8 alpha bits.
        EXPECT_EQ(f[17], c.pixelSize == 32 ? 0x28 : 0x20) << c.format;
        if (c.format == qz::pf4bit) {
            // 16 colours, then black.
            EXPECT_EQ(Bytes(f.begin() + 18 + 15 * 3, f.begin() + 18 + 16 * 3),
                      (Bytes{255, 255, 255}));
            // The map entries after the sixteenth, up to byte 18 + 768, must all be zero.
            EXPECT_TRUE(std::all_of(f.begin() + 18 + 16 * 3, f.begin() + 18 + 768,
                                    [](std::uint8_t v) { return v == 0; }));
        }
        // The top row comes first: its white pixel survives the round trip.
        EXPECT_EQ(LoadTarga(f)->Canvas().Pixel(0, 0) & 0xF8F8F8, 0xF8F8F8) << c.format;
    }
    qz::TBitmap empty;
    // An empty bitmap writes no bytes at all.
    EXPECT_TRUE(Save(empty, true).empty());
}

// A 32-bit pixel's fourth byte is alpha to every reader: a bitmap without
// defined alpha (device pixels, 32 bits whose fourth byte is unused) is saved
// opaque, so it does not read back fully transparent here or elsewhere.
TEST(TargaWriter, TargaSavesOpaqueBitmapsOpaque) {
    struct Kind {
        const char* name;
        qz::TPixelFormat format;
        // widened marks a bitmap drawn at 24 bits and then switched to 32 bits.
        bool widened;  // made 24-bit, then 32-bit
        bool definedAlpha;
    };
    const Kind kinds[] = {
        {"device", qz::pfDevice, false, false},
        {"32-bit without alpha", qz::pf32bit, false, false},
        {"24-bit made 32-bit", qz::pf24bit, true, false},
        {"32-bit with alpha", qz::pf32bit, false, true},
    };
    for (const Kind& k : kinds) {
        qz::TBitmap b;
        b.SetPixelFormat(k.format);
        b.SetSize(3, 2);
        // The whole 3 by 2 bitmap is filled with one colour, then the rectangle from (2, 1) to (3,
        // 2), the bottom-right pixel alone, with another.
        b.Canvas().Brush.Color = qz::RGB(200, 100, 50);
        b.Canvas().FillRect(qz::Rect(0, 0, 3, 2));
        b.Canvas().Brush.Color = qz::RGB(10, 30, 240);
        b.Canvas().FillRect(qz::Rect(2, 1, 3, 2));
        if (k.widened)
            b.SetPixelFormat(qz::pf32bit);
        // With defined alpha every pixel's fourth byte is set to 128 directly in the scan lines.
        if (k.definedAlpha) {
            b.SetAlphaFormat(qz::afDefined);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x)
                    static_cast<std::uint8_t*>(b.ScanLine(y))[4 * x + 3] = 128;
        }
        const std::uint8_t alpha = k.definedAlpha ? 128 : 255;
        for (const bool compressed : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (compressed ? ", run-length" : ", raw"));
            const Bytes file = Save(b, compressed);
            ASSERT_GT(file.size(), 18u);
            EXPECT_EQ(file[16], 32);
            // Bit 5: top row first; low four bits: alpha bits per pixel.
            EXPECT_EQ(file[17], k.definedAlpha ? 0x20 : 0x28);
            const Rgba back = gtest_util::ToRgba(*LoadTarga(file));
            ASSERT_EQ(back.pixels.size(), 3u * 2 * 4);
            for (std::size_t i = 0; i < back.pixels.size(); i += 4) {
                // The bottom-right pixel is pixel y * 3 + x = 5, its red byte at 5 * 4; only red,
                // blue and alpha are compared.
                const bool blue = i == 5 * 4;
                EXPECT_EQ(back.pixels[i], blue ? 10 : 200) << i / 4;
                EXPECT_EQ(back.pixels[i + 2], blue ? 240 : 50) << i / 4;
                EXPECT_EQ(back.pixels[i + 3], alpha) << i / 4;
            }
            // The alpha format of the bitmap itself stays as it was before saving.
            EXPECT_EQ(b.AlphaFormat(), k.definedAlpha ? qz::afDefined : qz::afIgnored)
                << "saving leaves the bitmap as it is";
            // The device picture, run-length, is the committed file, which
            // ImageMagick read as the committed PAM: opaque, the same colours.
            if (k.format == qz::pfDevice && compressed) {
                EXPECT_EQ(file, ReadFile(FixturePath("targa-written/device-opaque.tga")));
                const Rgba outside =
                    gtest_util::ReadPam(FixturePath("targa-written/device-opaque.pam"));
                EXPECT_EQ(outside.pixels, back.pixels);
            }
        }
    }
}

TEST(TargaReader, EdgeCases) {
    // A bottom-up file fills the last scan line first; the top-down one is
    // the same picture.
    auto top = ReaderFor("a.tga"), bottom = ReaderFor("a.tga");
    top->LoadFromFile(FixturePath("targa/top.tga"));
    bottom->LoadFromFile(FixturePath("targa/bottom.tga"));
    EXPECT_EQ(gtest_util::ToRgba(dynamic_cast<qz::TBitmap&>(*top)).pixels,
              gtest_util::ToRgba(dynamic_cast<qz::TBitmap&>(*bottom)).pixels);
    // netpbm writes entry size 0: the probe refuses, loading reaches it.
    EXPECT_FALSE(TTargaGraphic::CanLoad(FixturePath("targa/rgb-netpbm.tga")));
    EXPECT_TRUE(TTargaGraphic::CanLoad(FixturePath("targa/cmap-pil-rle.tga")));
    // Image type 0: a blank picture of the header's size.
    Bytes blank(18, 0);
    blank[12] = 5;
    blank[14] = 4;
    blank[16] = 24;
    const auto t = LoadTarga(blank);
    EXPECT_EQ(t->Width(), 5);
    EXPECT_EQ(t->Height(), 4);
    // 32-bit pixels keep their alpha.
    auto rgba = ReaderFor("a.tga");
    rgba->LoadFromFile(FixturePath("targa/rgba-im-rle.tga"));
    // The 32-bit run-length fixture must load with afDefined alpha.
    EXPECT_EQ(dynamic_cast<qz::TBitmap&>(*rgba).AlphaFormat(), qz::afDefined);
}

// A file cut anywhere, raw or run-length, either row order: the pixels read
// before the cut as in the whole file, every byte after them (and the rows'
// padding) zero, and a read error.
TEST(TargaReader, CutFilesKeepWhatWasReadAndZerosAfterIt) {
    // Seven 24-bit pixels make 21 sample bytes per row; the scan line holds three bytes of padding
    // after them.
    const int width = 7, height = 4, rowBytes = 3 * width;  // rows padded to 24 bytes
    qz::TBitmap b;
    b.SetPixelFormat(qz::pf24bit);
    b.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        auto* row = static_cast<std::uint8_t*>(b.ScanLine(y));
        for (int i = 0; i < rowBytes; ++i)
            row[i] = static_cast<std::uint8_t>(1 + (y * rowBytes + i / 6) % 200);  // runs, no 0
    }
    for (bool packed : {false, true}) {
        for (bool topDown : {true, false}) {
            Bytes file = Save(b, packed);
            // Only the descriptor byte changes: the same data is read as top-down with 0x20 and as
            // bottom-up with 0, and fileOrder reads the scan lines in matching order.
            file[17] = topDown ? 0x20 : 0;
            // The rows' samples in file order; their padding must be zero.
            auto fileOrder = [&](const TTargaGraphic& t) {
                Bytes all;
                for (int i = 0; i < height; ++i) {
                    const auto* row =
                        static_cast<const std::uint8_t*>(t.ScanLine(topDown ? i : height - 1 - i));
                    all.insert(all.end(), row, row + rowBytes);
                    EXPECT_EQ(Bytes(row + rowBytes, row + t.ScanLineSize()), Bytes(3, 0));
                }
                return all;
            };
            const Bytes whole = fileOrder(*LoadTarga(file));
            // The pixel data starts right after the 18-byte header.
            const std::size_t data = file.size() - 18;
            for (std::size_t cut :
                 {std::size_t{0}, std::size_t{1}, std::size_t{23}, data / 2, data - 1}) {
                const Bytes part(file.begin(),
                                 file.begin() + static_cast<std::ptrdiff_t>(18 + cut));
                TTargaGraphic t;
                qz::TMemoryStream s(part);
                // Every cut must raise an error, while the graphic keeps what was read.
                EXPECT_THROW(t.LoadFromStream(s), qz::Exception) << packed << topDown << cut;
                const Bytes got = fileOrder(t);
                ASSERT_EQ(got.size(), whole.size());
                // Samples are never 0: the read ones are the leading matches.
                std::size_t read = 0;
                // No real sample is 0, so the leading run of equal, non-zero bytes is exactly the
                // part that was read.
                while (read < got.size() && got[read] == whole[read] && got[read] != 0)
                    ++read;
                // Raw data is one file byte per sample byte, so even a cut inside a pixel keeps
                // the bytes before it: 23 bytes read means 23 samples.
                if (!packed) {
                    EXPECT_EQ(read, cut) << topDown;
                }
                // Whatever the packing, everything after the read samples must be zero.
                EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(read), got.end(),
                                        [](std::uint8_t v) { return v == 0; }))
                    << packed << topDown << cut;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// PCX, portable maps, Dr. Halo, Autodesk

std::string LoadBytes(qz::TGraphic& g, const std::string& text) {
    // Loads the string's bytes from memory and returns the error message, or an empty string when
    // the load succeeds.
    qz::TMemoryStream s(Bytes(text.begin(), text.end()));
    try {
        g.LoadFromStream(s);
    } catch (const qz::Exception& e) {
        return e.what();
    }
    return "";
}

TEST(PCXReader, ProbeAnswersTwelveButNotScreenCaptures) {
    // Zero header with version 5 at byte 1 and encoding 1 at byte 2; only the manufacturer byte
    // changes between probes.
    Bytes h(200, 0);
    h[1] = 5;
    h[2] = 1;
    for (auto [manufacturer, probe] : {std::pair{10, true}, {12, true}, {205, false}}) {
        h[0] = static_cast<std::uint8_t>(manufacturer);
        qz::TMemoryStream s(h);
        EXPECT_EQ(TPCXGraphic::CanLoad(s), probe) << manufacturer;
        // Probing must leave the stream at position 0 whatever it answers.
        EXPECT_EQ(s.Position(), 0);
    }
}

TEST(PPMReader, TextAndRawForms) {
    TPPMGraphic g;
    // The bits 011010101 pack from the high bit: 0x6A, then 0x80 for the ninth pixel with the
    // unused bits zero.
    EXPECT_EQ(LoadBytes(g, "P1 9 1\n0 1 1 0 1 0 1 0 1\n"), "");
    EXPECT_EQ(Row(g, 0, 2), (Bytes{0x6A, 0x80}));
    // Without white space each digit is a pixel.
    EXPECT_EQ(LoadBytes(g, "P1\n12 1\n111111111111"), "");
    EXPECT_EQ(Row(g, 0, 2), (Bytes{0xFF, 0xF0}));
    // Numbers on the magic's line, and samples scaled to 0..255.
    EXPECT_EQ(LoadBytes(g, std::string("P5 3 1 15\n\x00\x07\x0F", 13)), "");
    EXPECT_EQ(Row(g, 0, 3), (Bytes{0, 119, 255}));
    // Width 2, height 1, maxval 15: sample 16, above maxval, comes out as 255, and 3 as 51.
    EXPECT_EQ(LoadBytes(g, "P2\n# comment\n2\n# between\n1 15 16 3\n"), "");
    EXPECT_EQ(Row(g, 0, 2), (Bytes{255, 51}));
    EXPECT_EQ(LoadBytes(g, "P3 1 1 255 1 2 3"), "");
    // The row holds the three colour samples in reverse order of the file.
    EXPECT_EQ(Row(g, 0, 3), (Bytes{3, 2, 1}));
    // A raw header with no pixel data after it is a read error.
    EXPECT_EQ(LoadBytes(g, "P6 1 1 255\n"), "Stream read error in PPM file.");
}

// Raw rows longer than the reader's buffer, whole and cut short, from memory
// and from a file: the same pixels, and zeros from where the data ends.
TEST(PPMReader, LongRawRowsFromMemoryAndFromAFile) {
    const int width = 2000, height = 3;
    const qz::test::TempFolder folder;
    const std::string path = folder / "long-rows.pnm";
    // P4 is one bit per pixel, P5 grey and P6 colour; maxval 200 makes the reader scale samples,
    // 255 does not.
    for (const auto& [type, maxval] : std::initializer_list<std::pair<char, int>>{
             {'4', 1}, {'5', 255}, {'5', 200}, {'6', 255}, {'6', 200}}) {
        const int pixelBytes = type == '6' ? 3 : 1;
        const int rowBytes = type == '4' ? (width + 7) / 8 : width * pixelBytes;
        std::string data(static_cast<std::size_t>(rowBytes * height), '\0');
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>((i * 7 + i / 5) % (type == '4' ? 256 : maxval + 1));
        const std::string header = std::string("P") + type + " " + std::to_string(width) + " " +
                                   std::to_string(height) +
                                   (type == '4' ? "" : " " + std::to_string(maxval)) + "\n";
        // The whole data, then two rows plus four bytes.
        for (const int cut : {rowBytes * height, rowBytes * 2 + 4}) {
            std::vector<Bytes> expected(height, Bytes(static_cast<std::size_t>(rowBytes), 0));
            // A pixel cut short keeps no bytes of it.
            const int kept = cut / pixelBytes * pixelBytes;
            for (int i = 0; i < kept; ++i) {
                const int y = i / rowBytes, x = i % rowBytes;
                // For three-byte pixels, output byte x % 3 takes file byte 2 - x % 3 of the same
                // pixel, reversing the order of the three.
                const int from = pixelBytes == 3 ? i - x % 3 + 2 - x % 3 : i;
                const auto v = static_cast<unsigned>(static_cast<std::uint8_t>(data[from]));
                expected[y][x] = static_cast<std::uint8_t>(
                    type == '4' ? v : (v * 255 + maxval / 2) / static_cast<unsigned>(maxval));
            }
            const std::string file = header + data.substr(0, static_cast<std::size_t>(cut));
            {
                // The stream's lifetime ends at the closing brace, before the file is read back.
                qz::TFileStream f(path, qz::fmCreate);
                f.WriteBuffer(file.data(), static_cast<std::int64_t>(file.size()));
            }
            const std::string error =
                cut < rowBytes * height ? "Stream read error in PPM file." : "";
            TPPMGraphic fromMemory, fromFile;
            EXPECT_EQ(LoadBytes(fromMemory, file), error) << type << maxval << " " << cut;
            EXPECT_EQ(LoadError(fromFile, path), error) << type << maxval << " " << cut;
            for (int y = 0; y < height; ++y) {
                EXPECT_EQ(Row(fromMemory, y, rowBytes), expected[y]) << type << maxval << " " << y;
                EXPECT_EQ(Row(fromFile, y, rowBytes), expected[y]) << type << maxval << " " << y;
            }
        }
    }
}

TEST(CUTReader, PaletteFileBesideThePicture) {
    const qz::test::TempFolder folder;
    const std::string& dir = folder.Path();
    const auto copy = [&](const char* from, const std::string& to) {
        std::filesystem::copy_file(FixturePath(from), dir + "/" + to,
                                   std::filesystem::copy_options::overwrite_existing);
    };
    const Rgba expected = gtest_util::ReadPam(FixturePath("cut/halo.pam"));
    // The upper-case picture finds the upper-case palette; a lower-case one
    // its lower-case palette, and the other case when that is all there is.
    for (const auto& [picture, palette] :
         {std::pair<std::string, std::string>{"UPPER.CUT", "UPPER.PAL"},
          {"low.cut", "low.pal"},
          {"mixed.cut", "mixed.PAL"},
          {"MIXED2.CUT", "MIXED2.pal"}}) {
        copy("cut/halo.cut", picture);
        copy("cut/halo.pal", palette);
        TCUTGraphic g;
        g.LoadFromFile(dir + "/" + picture);
        ExpectSame(gtest_util::ToRgba(g), expected, picture);
    }
    // A stream load without a file name shows grey levels.
    TCUTGraphic fresh;
    qz::TMemoryStream s(ReadFile(FixturePath("cut/halo.cut")));
    fresh.LoadFromStream(s);
    // Loaded from a stream there is no file name to find a palette by, so entry 200 is grey 200,
    // 200, 200.
    EXPECT_EQ(fresh.Palette().Entries()[200], (qz::TPaletteEntry{200, 200, 200, 0}));
    // More than 256 colours, or fewer entries than announced: refused.
    Bytes pal = ReadFile(FixturePath("cut/halo.pal"));
    // Bytes 12 and 13 hold the highest colour index, little-endian: 256 announces more than 256
    // colours, and 89 announces 90 entries in a file cut to 100 bytes.
    for (auto [highest, size] : {std::pair{256, pal.size()}, {89, std::size_t{100}}}) {
        Bytes p(pal.begin(), pal.begin() + static_cast<std::ptrdiff_t>(size));
        p[12] = static_cast<std::uint8_t>(highest);
        p[13] = static_cast<std::uint8_t>(highest >> 8);
        copy("cut/halo.cut", "bad.cut");
        qz::TFileStream(dir + "/bad.pal", qz::fmCreate).WriteBuffer(p.data(), p.size());
        TCUTGraphic g;
        // Both cases must give the CUT palette error.
        EXPECT_EQ(LoadError(g, dir + "/bad.cut"), Palette("CUT")) << highest;
    }
}

TEST(AutodeskReader, SixBitPaletteValues) {
    Bytes f(32 + 768 + 2, 0);
    // The header bytes set here give 8 bits per pixel at byte 10; the 768-byte palette starts at
    // byte 32 and the pixel data follows it.
    f[0] = 0x19;
    f[1] = 0x91;
    f[2] = 2;
    f[4] = 1;
    f[10] = 8;
    // Entry 1's red is the six-bit value 63, expected back as 252, that is 63 shifted left two
    // bits.
    f[32 + 3] = 63;
    f[32 + 768 + 1] = 1;
    TAutodeskGraphic g;
    qz::TMemoryStream s(f);
    g.LoadFromStream(s);
    EXPECT_EQ(g.Palette().Entries()[1].peRed, 252);
    // The two bytes after the palette come back as row 0.
    EXPECT_EQ(Row(g, 0, 2), (Bytes{0, 1}));
    // The stream is rewound before probing, since the load has moved it.
    s.SetPosition(0);
    EXPECT_TRUE(TAutodeskGraphic::CanLoad(s));
}

}  // namespace
