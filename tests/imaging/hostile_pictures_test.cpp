// Tiny pictures that declare huge sizes: each must fail with the budget's
// invalid-graphic error before allocating, or decode within the budget. The
// pictures are built here from a few bytes. Under the sanitizer build, ctest
// runs this with an allocation cap (tests/imaging/CMakeLists.txt) that any
// allocation past the budget would hit.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <jpeglib.h>
#include <QGuiApplication>

#include "imaging/ImageFormatsPNG.h"
#include "imaging/ImageFormatsPPM.h"
#include "imaging/ImageFormatsPSD.h"
#include "imaging/ImageFormatsSGI.h"
#include "imaging/ImageFormatsTIFF.h"
#include "platform/graphics/budget.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/jpeg.h"
#include "platform/graphics/metafile.h"
#include "platform/qtgraphics/text_engine_qt.h"
#include "tests/imaging/png_test_util.h"
#include "tests/support/hostile_writers.h"
#include "tests/support/qt_app.h"
#include "tests/support/wmf_writer.h"

namespace {

using pngtest::Bytes;
using pngtest::Chunk;
using pngtest::PutBe32;
using qz::test::Deflated;
using qz::test::Psp;

constexpr std::uint64_t kLimit = 16u << 20;

// The image data is `raw` deflated and flushed but not finished: data that
// stops before the last row, which is not an error.
Bytes Png(std::uint32_t width, std::uint32_t height, int depth, int colorType, int interlace,
          Bytes raw, std::vector<Chunk> extra = {}) {
    Bytes ihdr;
    PutBe32(ihdr, width);
    PutBe32(ihdr, height);
    ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colorType),
                             0, 0, static_cast<std::uint8_t>(interlace)});
    const Bytes z = pngtest::Deflated(raw, Z_SYNC_FLUSH);
    std::vector<Chunk> chunks = {{"IHDR", ihdr}};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    chunks.push_back({"IDAT", z});
    chunks.push_back({"IEND", {}});
    return pngtest::Serialize(chunks);
}

// A 16 x 16 JPEG from libjpeg, its frame header then saying width x height:
// the scan data covers a corner, and libjpeg fills the rest.
Bytes Jpeg(bool progressive, std::uint16_t width, std::uint16_t height) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = c.image_height = 16;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(16 * 3, 200);
    while (c.next_scanline < 16) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes data(out, out + size);
    std::free(out);
    for (std::size_t i = 0; i + 8 < data.size(); ++i) {
        if (data[i] == 0xFF && (data[i + 1] == 0xC0 || data[i + 1] == 0xC2)) {
            data[i + 5] = static_cast<std::uint8_t>(height >> 8);
            data[i + 6] = static_cast<std::uint8_t>(height);
            data[i + 7] = static_cast<std::uint8_t>(width >> 8);
            data[i + 8] = static_cast<std::uint8_t>(width);
            break;
        }
    }
    return data;
}

void PutLe(Bytes& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An RLE8 or RLE4 file: palette entry 0 black, 1 red, the rest black.
Bytes RleBmp(std::int32_t width, std::int32_t height, int bits, const Bytes& data) {
    const std::uint32_t colours = 1u << bits;
    const std::uint32_t offset = 14 + 40 + 4 * colours;
    Bytes b = {'B', 'M'};
    PutLe(b, offset + static_cast<std::uint32_t>(data.size()), 4);
    PutLe(b, 0, 4);
    PutLe(b, offset, 4);
    PutLe(b, 40, 4);
    PutLe(b, static_cast<std::uint32_t>(width), 4);
    PutLe(b, static_cast<std::uint32_t>(height), 4);
    PutLe(b, 1, 2);
    PutLe(b, static_cast<std::uint32_t>(bits), 2);
    PutLe(b, bits == 8 ? 1 : 2, 4);  // BI_RLE8, BI_RLE4
    PutLe(b, static_cast<std::uint32_t>(data.size()), 4);
    b.insert(b.end(), 16, 0);  // resolution, colours used and important
    for (std::uint32_t i = 0; i < colours; ++i)
        PutLe(b, i == 1 ? 0x00FF0000 : 0, 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

void PutBe(Bytes& out, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// A Photoshop file without colour data, resources or layers.
Bytes Psd(int mode, int depth, int channels, std::uint32_t width, std::uint32_t height, bool packed,
          const Bytes& data) {
    Bytes b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    PutBe(b, static_cast<std::uint32_t>(channels), 2);
    PutBe(b, height, 4);
    PutBe(b, width, 4);
    PutBe(b, static_cast<std::uint32_t>(depth), 2);
    PutBe(b, static_cast<std::uint32_t>(mode), 2);
    b.insert(b.end(), 12, 0);  // three empty sections
    PutBe(b, packed ? 1 : 0, 2);
    Append(b, data);
    return b;
}

// A little-endian TIFF: the directory's entries (tag, type, count, value;
// sorted), then `data`, at which a value of kAtData points.
constexpr std::uint32_t kAtData = 0xFFFFFFFF;
struct TiffEntry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};
Bytes Tiff(const std::vector<TiffEntry>& entries, const Bytes& data) {
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto dataAt = static_cast<std::uint32_t>(8 + 2 + 12 * entries.size() + 4);
    PutLe(b, static_cast<std::uint32_t>(entries.size()), 2);
    for (const TiffEntry& e : entries) {
        PutLe(b, e.tag, 2);
        PutLe(b, e.type, 2);
        PutLe(b, e.count, 4);
        PutLe(b, e.value == kAtData ? dataAt : e.value, 4);
    }
    PutLe(b, 0, 4);
    Append(b, data);
    return b;
}

// One strip of `rows` rows of packbits data.
Bytes PackbitsTiff(std::uint32_t width, std::uint32_t height, int bits, int samples,
                   int photometric, const Bytes& data) {
    constexpr std::uint16_t kShort = 3, kLong = 4;
    return Tiff({{256, kLong, 1, width},
                 {257, kLong, 1, height},
                 {258, kShort, 1, static_cast<std::uint32_t>(bits)},
                 {259, kShort, 1, 32773},
                 {262, kShort, 1, static_cast<std::uint32_t>(photometric)},
                 {273, kLong, 1, kAtData},
                 {277, kShort, 1, static_cast<std::uint32_t>(samples)},
                 {278, kLong, 1, height},
                 {279, kLong, 1, static_cast<std::uint32_t>(data.size())}},
                data);
}

// A binary EPS whose preview is `tiff`.
Bytes Eps(const Bytes& tiff) {
    Bytes b = {0xC5, 0xD0, 0xD3, 0xC6};
    for (std::uint32_t v : {0u, 0u, 0u, 0u, 30u, static_cast<std::uint32_t>(tiff.size())})
        PutLe(b, v, 4);
    PutLe(b, 0xFFFF, 2);
    Append(b, tiff);
    return b;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

struct Probe {
    int x, y;
    qz::TColor colour;
};

// What a load must end in, beyond decoding: refused by the memory budget or
// by the pixel allowance, or stopped by data that ends early (what was
// decoded stays).
enum Outcome { kByWidth, kPastThePixels, kEndsEarly };

struct Case {
    const char* name;
    std::function<std::unique_ptr<qz::TBitmap>()> reader;
    Bytes file;
    bool scoped;  // under `limit`; else the default budget
    // Decodes: the size and some pixels. Width 0: refused as too large.
    int width = 0, height = 0;
    std::vector<Probe> probes = {};
    Outcome outcome = kByWidth;
    std::uint64_t limit = kLimit;
};

std::unique_ptr<qz::TBitmap> PngReader() {
    return std::make_unique<TPNGGraphic>();
}
std::unique_ptr<qz::TBitmap> JpegReader() {
    return std::make_unique<qz::TJPEGImage>();
}
std::unique_ptr<qz::TBitmap> BmpReader() {
    return std::make_unique<qz::TBitmap>();
}
template <class T>
std::unique_ptr<qz::TBitmap> Reader() {
    return std::make_unique<T>();
}

std::vector<Case> Cases() {
    const qz::TColor white = 0xFFFFFF, black = 0, red = 0x0000FF;
    const Bytes blackRow(1 + 64, 0);
    const int wide = (1 << 22) + 3, colourWide = (1 << 16) + 5;
    // A filter byte and zeros: the first row black, the others background.
    const Bytes firstRowBlack(1 + (wide + 7) / 8, 0);
    const Bytes firstColourRowBlack(1 + 3 * colourWide, 0);
    const Chunk redBackground{"bKGD", {0, 255, 0, 0, 0, 0}};
    return {
        {"png 1-bit 2^31-1 square", PngReader, Png(0x7FFFFFFF, 0x7FFFFFFF, 1, 0, 0, blackRow),
         false},
        {"png 1-bit 2^31-1 wide row", PngReader, Png(0x7FFFFFFF, 1, 1, 0, 0, blackRow), false},
        {"png 1-bit 2^28 wide row", PngReader, Png(1u << 28, 1, 1, 0, 0, blackRow), true},
        {"png row buffers past the budget", PngReader, Png(1u << 20, 1, 16, 6, 0, blackRow), true},
        {"png background fills the rows the data misses",
         PngReader,
         Png(wide, 3, 1, 0, 0, firstRowBlack),
         true,
         wide,
         3,
         {{0, 0, black}, {wide - 1, 0, black}, {0, 1, white}, {wide - 1, 2, white}}},
        {"png colour background",
         PngReader,
         Png(colourWide, 2, 8, 2, 0, firstColourRowBlack, {redBackground}),
         true,
         colourWide,
         2,
         {{colourWide - 1, 0, black}, {0, 1, red}, {colourWide - 1, 1, red}}},
        {"png interlaced 1-bit tall",
         PngReader,
         Png(1, 1u << 19, 1, 0, 1, Bytes(8, 0)),
         true,
         1,
         1 << 19,
         {{0, 0, black}, {0, 24, black}, {0, 1, white}, {0, (1 << 19) - 1, white}}},
        {"png interlaced rgba16 30000 square", PngReader, Png(30000, 30000, 16, 6, 1, Bytes(64, 0)),
         true},
        {"jpeg baseline 65500 square", JpegReader, Jpeg(false, 65500, 65500), false},
        {"jpeg progressive coefficients past the budget", JpegReader, Jpeg(true, 2048, 2048), true},
        {"jpeg progressive within the budget",
         JpegReader,
         Jpeg(true, 512, 512),
         true,
         512,
         512,
         {{511, 511, 0x808080}}},
        {"bmp rle8 65535 square", BmpReader, RleBmp(65535, 65535, 8, {2, 1, 0, 1}), false},
        {"bmp rle8 past the budget", BmpReader, RleBmp(8192, 4096, 8, {2, 1, 0, 1}), true},
        {"bmp rle8 data for one corner",
         BmpReader,
         RleBmp(4096, 2048, 8, {2, 1, 0, 0, 0, 1}),
         true,
         4096,
         2048,
         {{1, 2047, red}, {2, 2047, black}, {4095, 0, black}}},
        {"bmp rle4 data for one corner",
         BmpReader,
         RleBmp(4096, 4096, 4, {3, 0x11, 0, 1}),
         true,
         4096,
         4096,
         {{2, 4095, red}, {3, 4095, black}, {4095, 0, black}}},
        // (width + 7) / 8 of this width once overflowed an int.
        {.name = "pbm 1-bit 2^31-7 wide row",
         .reader = Reader<TPPMGraphic>,
         .file = Text("P4 2147483641 1 "),
         .scoped = false,
         .outcome = kPastThePixels},
        // Raw rows once had a row-start table of 8 bytes a plane row: 64 MB
        // here, past the sanitizer's allocation cap.
        {.name = "psd raw rows: no row-start table",
         .reader = Reader<TPSDGraphic>,
         .file = Psd(3, 8, 4, 1, 1 << 21, false, Bytes(16, 0)),
         .scoped = true,
         .outcome = kEndsEarly,
         .limit = 64 << 20},
        {.name = "psd 60,000,000 rows past the budget",
         .reader = Reader<TPSDGraphic>,
         .file = Psd(3, 16, 4, 1, 60000000, false, Bytes(214 - 12 - 2, 0)),
         .scoped = true},
        {.name = "psd row buffers past the budget",
         .reader = Reader<TPSDGraphic>,
         .file = Psd(3, 16, 4, 1 << 20, 1, false, Bytes(16, 0)),
         .scoped = true},
        {.name = "tiff 16-bit cmyk packbits strip past the budget",
         .reader = Reader<TTIFFGraphic>,
         .file = PackbitsTiff(4096, 512, 16, 4, 5, {0x81, 0}),
         .scoped = true},
        {.name = "eps: the same tiff inside",
         .reader = Reader<TEPSGraphic>,
         .file = Eps(PackbitsTiff(4096, 512, 16, 4, 5, {0x81, 0})),
         .scoped = true},
        // Its runs once filled 2^30 pixels for half a minute within memory.
        {.name = "tiff 1-bit 2^30 pixels",
         .reader = Reader<TTIFFGraphic>,
         .file = PackbitsTiff(1 << 24, 64, 1, 1, 1, {0x81, 0xFF}),
         .scoped = false,
         .outcome = kPastThePixels},
        {.name = "tiff 1-bit 2^25 pixels past a 16 MiB budget's",
         .reader = Reader<TTIFFGraphic>,
         .file = PackbitsTiff(1 << 22, 8, 1, 1, 1, {0x81, 0xFF}),
         .scoped = true,
         .outcome = kPastThePixels},
        {.name = "tiff 1-bit runs within the budget",
         .reader = Reader<TTIFFGraphic>,
         .file = PackbitsTiff(1 << 16, 128, 1, 1, 1, {0x81, 0xFF}),
         .scoped = true,
         .width = 1 << 16,
         .height = 128,
         .probes = {{0, 0, white}, {1023, 0, white}, {1024, 0, black}, {65535, 127, black}}},
        {.name = "psp channel past the budget",
         .reader = Reader<TPSPGraphic>,
         .file = Psp(4096, 3072, 1, 4096 * 3072, {0x78, 0x9C}),
         .scoped = true},
        // Each channel is a picture's work, also when a file repeats it.
        {.name = "psp repeated channels past the pixels",
         .reader = Reader<TPSPGraphic>,
         .file = Psp(256, 256, 3, 65536, Deflated(Bytes(65536, 0))),
         .scoped = true,
         .outcome = kPastThePixels,
         .limit = 3 << 16},
        {.name = "psp channels within the pixels",
         .reader = Reader<TPSPGraphic>,
         .file = Psp(256, 256, 2, 65536, Deflated(Bytes(65536, 0))),
         .scoped = true,
         .width = 256,
         .height = 256,
         .probes = {{255, 255, black}},
         .limit = 3 << 16},
    };
}

TEST(HostilePictures, FailAsTooLargeOrDecodeWithinTheBudget) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.file.size(), 4096u);
        std::unique_ptr<qz::TDecodeLimit> limit;
        if (c.scoped)
            limit = std::make_unique<qz::TDecodeLimit>(c.limit);
        const std::uint64_t allowed = c.scoped ? c.limit : qz::DefaultDecodeBudget();
        std::unique_ptr<qz::TBitmap> b = c.reader();
        qz::TMemoryStream s(c.file);
        try {
            b->LoadFromStream(s);
            ASSERT_NE(c.width, 0) << "decoded " << b->Width() << "x" << b->Height();
        } catch (const qz::EInvalidGraphic& e) {
            ASSERT_TRUE(c.width == 0 && c.outcome != kEndsEarly) << e.what();
            EXPECT_EQ(std::string(e.what()),
                      qz::Format(c.outcome == kPastThePixels ? qz::msg::DecodePixelsTooLarge
                                                             : qz::msg::DecodeTooLarge,
                                 {allowed}));
            continue;
        } catch (const qz::EReadError& e) {
            ASSERT_EQ(c.outcome, kEndsEarly) << e.what();
            continue;
        }
        EXPECT_EQ(b->Width(), c.width);
        EXPECT_EQ(b->Height(), c.height);
        for (const Probe& p : c.probes)
            EXPECT_EQ(b->Canvas().Pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
        EXPECT_FALSE(qz::TDecodeBudget::Active());
    }
}

// Metafiles, drawn at their own size onto white through Qt's text engine as
// qzimage draws them, the canvas and the playback within one load: refused
// by the budget, or drawn within it with the work allowance reached (the rest
// skipped, the picture said to be damaged) or not. What would not fit is
// refused by the load itself, which plays the records to check them.
enum MetafileOutcome { kRefused, kDrawn, kPastTheWork };

struct MetafileCase {
    const char* name;
    Bytes file;
    MetafileOutcome outcome;
    std::vector<Probe> probes = {};
    std::vector<std::string> skipped = {};
};

std::vector<MetafileCase> MetafileCases() {
    using qz::test::WmfRecord;
    using qz::test::WmfWriter;
    const qz::TColor white = 0xFFFFFF, red = 0x0000FF;
    const std::string eight = "HHHHHHHH";
    // 2000 x 2000 pixels: 12 MB of canvas, 16 canvases and the constant of
    // work; a canvas-sized fill counts half its 4 M pixels.
    const int side = 2000;
    // Sound pictures that draw whole: a radial gradient of 256 stacked
    // ellipses, and a landscape page of 55 lines of 80 letters turned 90
    // degrees.
    WmfWriter gradient(1000, 1000);
    for (int k = 256; k >= 1; --k) {
        const int r = 500 * k / 256;
        gradient.Brush(0x010101u * (k - 1)).Ellipse(500 - r, 500 - r, 500 + r, 500 + r);
        gradient.DeleteObject(0);
    }
    WmfWriter page(1100, 850);
    page.Font(-16, 900);
    for (int i = 0; i < 55; ++i)
        page.Text(20 + 20 * i, 820, std::string(80, 'x'));
    return {
        {"font of height -32768",
         WmfWriter(200, 200).Font(-32768, 0).Text(-50, -600, eight).Bytes(), kDrawn},
        {"font of height -32768 turned 45 degrees",
         WmfWriter(200, 200).Font(-32768, 450).Text(10, 190, eight).Bytes(), kDrawn},
        {"100-pixel font turned 45 degrees, 100 letters",
         WmfWriter(200, 200).Font(-100, 450).Text(0, 190, std::string(100, 'W')).Bytes(), kDrawn},
        {"3000 letters at 100 pixels",
         WmfWriter(200, 200).Font(-100, 0).Text(0, 50, std::string(3000, 'W')).Bytes(), kDrawn},
        {"window of 16000 x 16000", WmfWriter(16000, 16000).Bytes(), kRefused},
        {"1 x 1 pixel stretched over the canvas",
         WmfWriter(side, side).StretchPixel(0, 0, side, side, red).Bytes(),
         kDrawn,
         {{0, 0, red}, {side - 1, side - 1, red}}},
        {"1 x 1 pixel stretched over the canvas 100 times",
         WmfWriter(side, side).StretchPixel(0, 0, side, side, red, 100).Bytes(), kPastTheWork},
        {"ten canvas-sized fills",
         WmfWriter(side, side).Brush(red).Rectangle(-10, -10, side + 10, side + 10, 10).Bytes(),
         kDrawn,
         {{0, 0, red}, {side - 1, side - 1, red}}},
        // 98 fills of 4 M pixels counting half and their outlines fit 16
        // canvases and the constant; the rest are skipped.
        {"280 canvas-sized fills",
         WmfWriter(side, side).Brush(red).Rectangle(0, 0, side, side, 280).Bytes(),
         kPastTheWork,
         {{1, 1, red}},
         {"metafile: record 0x041b skipped (past the work allowance), count 182"}},
        {"280 canvas-sized ellipses",
         WmfWriter(side, side).Brush(red).Ellipse(-side, -side, 2 * side, 2 * side, 280).Bytes(),
         kPastTheWork,
         {{side / 2, side / 2, red}}},
        {"radial gradient of 256 ellipses", gradient.Bytes(), kDrawn, {{500, 500, 0x000000}}},
        {"page of 55 lines turned 90 degrees", page.Bytes(), kDrawn},
        // 200,000 saved states: more than the budget holds.
        {"a flood of saved states", WmfWriter(200, 200).Add(WmfRecord(0x001E, {}), 200000).Bytes(),
         kRefused},
        {"a flood of records not played",
         WmfWriter(200, 200).Add(WmfRecord(0x0106, {1}), 1000000).Bytes(),
         kDrawn,
         {{0, 0, white}},
         {"metafile: record 0x0106 skipped (not played), count 1000000"}},
        // A full table of 65535 objects, one freed and taken again and again.
        {"a full object table taken again and again",
         WmfWriter(200, 200, 65535)
             .Add(WmfRecord(0x02FC, {0, 0xFF, 0, 0}), 65535)
             .Add(WmfRecord(0x01F0, {65534}))
             .Add(WmfRecord(0x02FC, {0, 0xFF, 0, 0}))
             .Add(WmfRecord(0x01F0, {0}))
             .Add(WmfRecord(0x02FC, {0, 0xFF, 0, 0}))
             .Add(WmfRecord(0x012D, {0}))
             .Rectangle(0, 0, 10, 10)
             .Bytes(),
         kDrawn,
         {{5, 5, red}}},
    };
}

// Loads a metafile and draws it at its own size onto white through the
// installed text engine, as qzimage does, in one load; returns the bytes the
// load counts at the end.
std::uint64_t DrawAtOwnSize(const Bytes& file, qz::TMetafile& mf, qz::TBitmap& canvas) {
    const qz::TDecodeBudget load;
    qz::TMemoryStream s(file);
    mf.LoadFromStream(s);
    canvas.SetPixelFormat(qz::pf24bit);
    canvas.SetSize(mf.Width(), mf.Height());
    canvas.Canvas().Brush.Color = qz::clWhite;
    canvas.Canvas().FillRect(qz::Rect(0, 0, mf.Width(), mf.Height()));
    canvas.Canvas().StretchDraw(qz::Rect(0, 0, mf.Width(), mf.Height()), mf);
    return qz::TDecodeBudget::Used();
}

TEST(HostilePictures, MetafilesDrawWithinTheBudgetAndTheirWork) {
    qz::test::EnsureApplication<QGuiApplication>();
    qz::InstallQtTextEngine();
    for (const MetafileCase& c : MetafileCases()) {
        SCOPED_TRACE(c.name);
        const qz::TDecodeLimit limit(kLimit);
        qz::TMetafile mf;
        qz::TBitmap canvas;
        try {
            EXPECT_LE(DrawAtOwnSize(c.file, mf, canvas), kLimit);
        } catch (const qz::EInvalidGraphic& e) {
            EXPECT_EQ(c.outcome, kRefused) << e.what();
            EXPECT_TRUE(mf.Empty());
            EXPECT_EQ(std::string(e.what()), qz::Format(qz::msg::DecodeTooLarge, {kLimit}));
            continue;
        }
        ASSERT_TRUE(c.outcome == kDrawn || c.outcome == kPastTheWork);
        EXPECT_EQ(mf.Warning().empty(), c.outcome == kDrawn) << mf.Warning();
        for (const Probe& p : c.probes)
            EXPECT_EQ(canvas.Canvas().Pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
        if (!c.skipped.empty()) {
            EXPECT_EQ(mf.Skipped(), c.skipped);
        }
    }
    qz::SetTextEngine(nullptr);
}

// Long texts, off the canvas and on it, turned and not, cost what can land on
// the canvas: drawn within a budget that shaping a whole text of millions of
// characters would pass, and past the work allowance only when the canvas is
// covered again and again.
TEST(HostilePictures, LongTextsCostWhatLandsOnTheBitmap) {
    using qz::test::EmfText;
    qz::test::EnsureApplication<QGuiApplication>();
    qz::InstallQtTextEngine();
    const int side = 960;
    const std::string millions(16000000, 'W'), capped(4000000, 'H'), tenThousand(10000, 'H');
    struct Row {
        const char* name;
        Bytes file;
        bool ink;       // text pixels land on the canvas
        bool pastWork;  // the work allowance stops the playback
    };
    const Row rows[] = {
        {"16,000,000 letters below the canvas", EmfText(side, -12, 0, 0, 100000, millions), false,
         false},
        {"16,000,000 letters right of the canvas", EmfText(side, -12, 0, 100000, 10, millions),
         false, false},
        {"16,000,000 letters from far left across it",
         EmfText(side, -12, 0, -100000, 400, millions), true, false},
        {"16,000,000 letters turned 30 degrees", EmfText(side, -12, 300, 0, 900, millions), true,
         false},
        {"4,000,000 letters at the capped font", EmfText(side, -100000, 0, -500, -300, capped),
         true, false},
        {"4,000,000 letters at the capped font turned upside down",
         EmfText(side, -4096, 1800, 2000, 3000, capped), true, false},
        {"a canvas-covering text 400 times", EmfText(side, -4096, 0, -700, -1500, tenThousand, 400),
         true, true},
    };
    const std::uint64_t limit = 64u << 20;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const qz::TDecodeLimit scoped(limit);
        qz::TMetafile mf;
        qz::TBitmap canvas;
        EXPECT_LE(DrawAtOwnSize(row.file, mf, canvas), limit);
        ASSERT_EQ(mf.Width(), side);
        EXPECT_EQ(!mf.Warning().empty(), row.pastWork) << mf.Warning();
        int ink = 0;
        for (int y = 0; y < side; y += 2) {
            for (int x = 0; x < side; x += 2)
                ink += canvas.Canvas().Pixel(x, y) != qz::clWhite;
        }
        EXPECT_EQ(ink > 0, row.ink) << ink;
    }
    qz::SetTextEngine(nullptr);
}

// The grey levels libjpeg itself decodes from `jpeg`.
std::vector<std::uint8_t> LibjpegGrey(const Bytes& jpeg) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), jpeg.size());
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    std::vector<std::uint8_t> grey(std::size_t{d.output_width} * d.output_height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW r = grey.data() + std::size_t{d.output_scanline} * d.output_width;
        jpeg_read_scanlines(&d, &r, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return grey;
}

// A JPEG of more scans than encoders write is refused with the JPEG error,
// alone and as a TIFF strip, before its scans are worked through; one of the
// limit's scans or fewer decodes pixel for pixel as libjpeg decodes it. A
// TIFF strip's scans are also the load's work, whose allowance a large strip
// reaches before the limit's scans.
TEST(HostilePictures, ProgressiveJpegScansAreBounded) {
    using qz::test::JpegTiff;
    using qz::test::ProgressiveGreyJpeg;
    const qz::TDecodeLimit limit(kLimit);
    const std::string scans = "JPEG image has more than 100 scans";
    const std::string work = "decoding it would take more than the";
    struct Row {
        int side, scans;
        bool decodes;
        const std::string& tiffRefusal;
    };
    for (const Row& row : {Row{64, 64, true, scans}, Row{64, 100, true, scans},
                           Row{64, 101, false, scans}, Row{1024, 2000, false, work}}) {
        SCOPED_TRACE(std::to_string(row.side) + " square, " + std::to_string(row.scans) + " scans");
        const Bytes jpeg = ProgressiveGreyJpeg(row.side, row.scans);
        qz::TJPEGImage j;
        TTIFFGraphic t;
        qz::TMemoryStream js(jpeg), ts(JpegTiff(row.side, jpeg));
        if (!row.decodes) {
            try {
                j.LoadFromStream(js);
                ADD_FAILURE() << "the JPEG decoded";
            } catch (const qz::EInvalidGraphic& e) {
                EXPECT_NE(std::string(e.what()).find(scans), std::string::npos) << e.what();
            }
            try {
                t.LoadFromStream(ts);
                ADD_FAILURE() << "the TIFF decoded";
            } catch (const qz::Exception& e) {
                EXPECT_NE(std::string(e.what()).find(row.tiffRefusal), std::string::npos)
                    << e.what();
            }
            continue;
        }
        j.LoadFromStream(js);
        t.LoadFromStream(ts);
        const std::vector<std::uint8_t> grey = LibjpegGrey(jpeg);
        ASSERT_EQ(j.Width(), row.side);
        ASSERT_EQ(t.Width(), row.side);
        int wrong = 0;
        for (int y = 0; y < row.side; ++y) {
            for (int x = 0; x < row.side; ++x) {
                const std::uint8_t g = grey[static_cast<std::size_t>(y * row.side + x)];
                const qz::TColor want = qz::RGB(g, g, g);
                wrong += j.Canvas().Pixel(x, y) != want;
                wrong += t.Canvas().Pixel(x, y) != want;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Bits written first to last, most significant first: fax codes.
Bytes FaxBits(const std::string& bits) {
    Bytes b((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == '1')
            b[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    }
    return b;
}

Bytes Repeated(const Bytes& piece, int times, Bytes tail = {}) {
    Bytes b;
    for (int i = 0; i < times; ++i)
        Append(b, piece);
    Append(b, tail);
    return b;
}

// One 8-pixel fax row: white 8 ("10011"); fax 3 rows begin with an end of
// line, MH rows each start a byte.
const std::string kEndOfLine = "000000000001", kWhite8 = "10011";
// A white and a black run of 0 pixels: 18 bits that make nothing.
const std::string kNothing =
    "00110101"
    "0000110111";

// What one load of `file` by a new T works, within an outer load that
// outlives it: the work counted, the allowance, the pixels produced, and
// what it ended in ("" when it decoded).
struct Worked {
    std::uint64_t work = 0, allowance = 0, pixels = 0;
    std::string error, warning;
    int width = 0, height = 0;
};
template <class T>
Worked LoadCounted(const Bytes& file) {
    Worked w;
    const qz::TDecodeBudget outer;
    T picture;
    qz::TMemoryStream s(file);
    try {
        picture.LoadFromStream(s);
        w.warning = picture.Warning();
        w.width = picture.Width();
        w.height = picture.Height();
    } catch (const qz::Exception& e) {
        w.error = e.what();
    }
    w.work = qz::TDecodeBudget::Worked();
    w.allowance = qz::TDecodeBudget::WorkLimit();
    w.pixels = qz::TDecodeBudget::Produced();
    return w;
}

using LoadFn = Worked (*)(const Bytes&);

// Strips, and SGI rows, that all point at the same bytes decode them once:
// the load works about what reading the file once and making its pixels
// take. Strips on the same bytes that differ in their lengths cannot be taken
// again and stop at the work allowance, with its error.
TEST(HostilePictures, SharedInputCostsOnce) {
    using qz::test::EmptyBlocksThen;
    using qz::test::ProgressiveGreyJpeg;
    using qz::test::SharedRowSgi;
    using qz::test::SharedStripTiff;
    const qz::TDecodeLimit limit(kLimit);
    const Bytes jpeg = ProgressiveGreyJpeg(64, 16, 64);
    Bytes padded = jpeg;
    padded.push_back(0);  // a strip may end a byte earlier: its stream is whole
    std::string emptyRuns;
    for (int i = 0; i < 8000; ++i)
        emptyRuns += kNothing;
    struct Row {
        const char* name;
        LoadFn load;
        Bytes file;
        bool decodes;
        int width = 0, height = 0;
    };
    const Row rows[] = {
        {"tiff packbits: no-ops, then the row", LoadCounted<TTIFFGraphic>,
         SharedStripTiff(8, 4000, 8, 32773, 1, 4000, Repeated({0x80}, 20000, {0xF9, 7})), true, 8,
         4000},
        {"tiff deflate: empty stored blocks, then the row", LoadCounted<TTIFFGraphic>,
         SharedStripTiff(8, 4000, 8, 8, 1, 4000, EmptyBlocksThen(4000, Bytes(8, 7))), true, 8,
         4000},
        {"tiff fax 3: fill, then the row", LoadCounted<TTIFFGraphic>,
         SharedStripTiff(8, 4000, 1, 3, 1, 4000,
                         Repeated({0}, 20000, FaxBits(kEndOfLine + kWhite8))),
         true, 8, 4000},
        {"tiff mh: empty runs, then the row", LoadCounted<TTIFFGraphic>,
         SharedStripTiff(8, 4000, 1, 2, 1, 4000, FaxBits(emptyRuns + kWhite8)), true, 8, 4000},
        {"tiff thunderscan: empty deltas, then the row", LoadCounted<TTIFFGraphic>,
         SharedStripTiff(2, 4000, 4, 32809, 1, 4000, Repeated({0x6A}, 20000, {0xC5, 0xC5})), true,
         2, 4000},
        {"tiff jpeg: a stream of 64 scans", LoadCounted<TTIFFGraphic>,
         SharedStripTiff(64, 16 * 400, 8, 7, 16, 400, jpeg), true, 64, 16 * 400},
        {"eps: packbits no-ops", LoadCounted<TEPSGraphic>,
         Eps(SharedStripTiff(8, 4000, 8, 32773, 1, 4000, Repeated({0x80}, 20000, {0xF9, 7}))), true,
         8, 4000},
        {"sgi rows on one long region", LoadCounted<TSGIGraphic>, SharedRowSgi(16, 4000, 1 << 20),
         true, 16, 4000},
        {"tiff packbits, lengths that differ", LoadCounted<TTIFFGraphic>,
         SharedStripTiff(8, 4000, 8, 32773, 1, 4000, Repeated({0x80}, 20000, {0xF9, 7, 0}), 2),
         false},
        {"tiff fax 3, lengths that differ", LoadCounted<TTIFFGraphic>,
         SharedStripTiff(8, 4000, 1, 3, 1, 4000,
                         Repeated({0}, 20000,
                                  FaxBits(kEndOfLine + kWhite8 +
                                          "0000000"
                                          "00000000")),
                         2),
         false},
        {"tiff jpeg, lengths that differ", LoadCounted<TTIFFGraphic>,
         SharedStripTiff(64, 16 * 400, 8, 7, 16, 400, padded, 2), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Worked w = row.load(row.file);
        EXPECT_LE(w.work, w.allowance);
        if (!row.decodes) {
            EXPECT_EQ(w.error, qz::Format(qz::msg::DecodeWorkTooLarge, {w.allowance}));
            continue;
        }
        EXPECT_EQ(w.error, "");
        EXPECT_EQ(w.warning, "");
        EXPECT_EQ(w.width, row.width);
        EXPECT_EQ(w.height, row.height);
        // Once: the file read, and a few bytes a pixel made.
        EXPECT_LE(w.work, 2 * row.file.size() + 8 * w.pixels) << w.work;
    }
}

// A Paint Shop Pro channel is inflated as far as its picture reads, however
// long it says it is; a stream that holds more than a channel announces is
// still refused, and one that ends at the picture decodes.
TEST(HostilePictures, OutputPastThePictureIsNotMade) {
    using qz::test::DeflatedZeros;
    const qz::TDecodeLimit limit(kLimit);
    const std::string compression = "Cannot load image. Compression error found in PSP file.";
    struct Row {
        const char* name;
        Bytes file;
        std::string error;
    };
    const Row rows[] = {
        {"4 x 2 channel of 4 GiB, 16 MiB in its stream",
         Psp(4, 2, 1, 0xFFFFFFFF, DeflatedZeros(16u << 20)), ""},
        {"4 x 2 channel of 8 bytes, 16 MiB in its stream",
         Psp(4, 2, 1, 8, DeflatedZeros(16u << 20)), compression},
        {"4 x 2 channel of 4 GiB, 8 bytes in its stream",
         Psp(4, 2, 1, 0xFFFFFFFF, DeflatedZeros(8)), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Worked w = LoadCounted<TPSPGraphic>(row.file);
        EXPECT_EQ(w.error, row.error);
        // The stream read once; of its output, the picture's 8 bytes.
        EXPECT_LE(w.work, row.file.size() + 8) << w.work;
    }
}

// A flood of gAMA chunks builds the gamma table of the last one, once: the
// picture is the one its last chunk alone gives.
TEST(HostilePictures, AChunkFloodCostsItsBytes) {
    using qz::test::GammaFloodPng;
    const qz::TDecodeLimit limit(kLimit);
    const Bytes flood = GammaFloodPng(16, 100000);
    const Worked w = LoadCounted<TPNGGraphic>(flood);
    ASSERT_EQ(w.error, "");
    EXPECT_LE(w.work, 2 * flood.size() + 8 * w.pixels) << w.work;
    // The same picture after only the last chunk of the flood: its IHDR,
    // then the file's tail from the last gAMA on.
    constexpr std::size_t header = 8 + 25, last = header + 99999 * 16;
    Bytes single(flood.begin(), flood.begin() + header);
    single.insert(single.end(), flood.begin() + static_cast<std::ptrdiff_t>(last), flood.end());
    const std::unique_ptr<TPNGGraphic> a = pngtest::Load(flood), b = pngtest::Load(single);
    EXPECT_FLOAT_EQ(a->ColorManager().MainGamma(), b->ColorManager().MainGamma());
    for (int y = 0; y < 16; ++y)
        EXPECT_EQ(std::memcmp(a->ScanLine(y), b->ScanLine(y), 16), 0) << y;
}

// A strip whose data ends before its rows is not a silent success: the
// picture keeps what the data holds and says it is damaged, as a JPEG that
// ends early does alone. The same strips whole decode without a word.
TEST(HostilePictures, DamagedStripsAreNotASuccess) {
    using qz::test::ProgressiveGreyJpeg;
    using qz::test::SharedStripTiff;
    const qz::TDecodeLimit limit(kLimit);
    Bytes rows(8 * 4);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<std::uint8_t>(i * 5);
    const Bytes deflated = Deflated(rows);
    const Bytes jpeg = ProgressiveGreyJpeg(64, 64, 1);
    const Bytes cutJpeg(jpeg.begin(),
                        jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 2 / 3));
    std::string fax3, mh;
    for (int i = 0; i < 4; ++i) {
        fax3 += kEndOfLine + kWhite8;
        mh += kWhite8 + "000";
    }
    auto strip = [](std::uint32_t width, int bits, int compression, const Bytes& data) {
        return SharedStripTiff(width, 4, bits, compression, 4, 1, data);
    };
    auto rowsOf = [](int rows) { return std::to_string(rows) + " of its 4 rows."; };
    struct Row {
        const char* name;
        LoadFn load;
        Bytes file;
        std::string warning;  // its end; "" for none
    };
    const Row table[] = {
        {"packbits whole", LoadCounted<TTIFFGraphic>, strip(8, 8, 32773, {0x87, 0}), ""},
        {"packbits, 1 of 4 rows", LoadCounted<TTIFFGraphic>, strip(8, 8, 32773, {0xF9, 0}),
         rowsOf(1)},
        {"deflate whole", LoadCounted<TTIFFGraphic>, strip(8, 8, 8, deflated), ""},
        {"deflate cut to 6 bytes", LoadCounted<TTIFFGraphic>,
         strip(8, 8, 8, Bytes(deflated.begin(), deflated.begin() + 6)), rowsOf(0)},
        {"deflate cut in half", LoadCounted<TTIFFGraphic>,
         strip(8, 8, 8,
               Bytes(deflated.begin(),
                     deflated.begin() + static_cast<std::ptrdiff_t>(deflated.size() / 2))),
         "of its 4 rows."},
        {"fax 3 whole", LoadCounted<TTIFFGraphic>, strip(8, 1, 3, FaxBits(fax3)), ""},
        {"fax 3, 1 of 4 rows", LoadCounted<TTIFFGraphic>,
         strip(8, 1, 3, FaxBits(kEndOfLine + kWhite8)), rowsOf(1)},
        {"mh whole", LoadCounted<TTIFFGraphic>, strip(8, 1, 2, FaxBits(mh)), ""},
        {"mh, 1 of 4 rows", LoadCounted<TTIFFGraphic>, strip(8, 1, 2, FaxBits(kWhite8)), rowsOf(1)},
        {"thunderscan whole", LoadCounted<TTIFFGraphic>, strip(2, 4, 32809, Bytes(8, 0xC5)), ""},
        {"thunderscan, 3 of 4 rows", LoadCounted<TTIFFGraphic>, strip(2, 4, 32809, Bytes(6, 0xC5)),
         rowsOf(3)},
        {"jpeg whole", LoadCounted<TTIFFGraphic>, SharedStripTiff(64, 64, 8, 7, 64, 1, jpeg), ""},
        {"jpeg cut at two thirds", LoadCounted<TTIFFGraphic>,
         SharedStripTiff(64, 64, 8, 7, 64, 1, cutJpeg), "Unexpected end of input."},
        {"eps: packbits, 1 of 4 rows", LoadCounted<TEPSGraphic>, Eps(strip(8, 8, 32773, {0xF9, 0})),
         rowsOf(1)},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const Worked w = row.load(row.file);
        EXPECT_EQ(w.error, "");
        if (row.warning.empty())
            EXPECT_EQ(w.warning, "");
        else
            EXPECT_TRUE(w.warning.ends_with(row.warning)) << w.warning;
    }
    // The JPEG layer alone, for the same damage.
    qz::TJPEGImage alone;
    qz::TMemoryStream s(cutJpeg);
    alone.LoadFromStream(s);
    EXPECT_NE(alone.Warning(), "");
}

TEST(HostilePictures, TheBackgroundFillLeavesTheRowPaddingClear) {
    const qz::TDecodeLimit limit(kLimit);
    const int width = 100;  // 13 bytes: 4 bits of the last lie past the row
    const std::unique_ptr<TPNGGraphic> g = pngtest::Load(Png(width, 2, 1, 0, 0, Bytes{0, 0}));
    const auto* row = static_cast<const std::uint8_t*>(g->ScanLine(1));
    EXPECT_EQ(row[0], 0xFF);
    EXPECT_EQ(row[11], 0xFF);
    EXPECT_EQ(row[12], 0xF0);
    EXPECT_EQ(row[13], 0);
    EXPECT_EQ(g->Canvas().Pixel(width - 1, 1), 0xFFFFFF);
}

TEST(HostilePictures, AJpegWarningIsKept) {
    const qz::TDecodeLimit limit(kLimit);
    qz::TJPEGImage j;
    qz::TMemoryStream s(Jpeg(false, 64, 64));
    j.LoadFromStream(s);
    EXPECT_NE(j.Warning().find("Corrupt JPEG data"), std::string::npos) << j.Warning();
    qz::TMemoryStream whole(Jpeg(false, 16, 16));
    j.LoadFromStream(whole);
    EXPECT_EQ(j.Warning(), "");
}

// A text engine of fixed cells that draws nothing and keeps the face names
// it is asked to match.
class FaceCounter : public qz::TTextEngine {
public:
    qz::TTextMetric Metrics(const qz::TLogFont& font) override {
        faces.insert(font.lfFaceName);
        qz::TTextMetric tm;
        tm.tmHeight = 16;
        tm.tmAscent = 12;
        tm.tmDescent = 4;
        return tm;
    }
    qz::TSize Extent(const qz::TLogFont& font, std::string_view text) override {
        faces.insert(font.lfFaceName);
        return {8 * static_cast<int>(text.size()), 16};
    }
    qz::TTextMask Render(const qz::TLogFont& font, std::string_view) override {
        faces.insert(font.lfFaceName);
        return {};
    }
    std::set<std::string> faces;
};

// What records make beyond pixels counts as pixels do: the points of a
// shape and the edge lists of its fill in the budget, refused by the load
// when drawing at the picture's own size could not keep them; each font met
// for the first time in the work allowance, wherever its text lands.
TEST(HostilePictures, MetafileRecordsCountWhatTheyMake) {
    using qz::test::EmfFonts;
    using qz::test::EmfPoints;
    using qz::test::WmfFonts;
    const std::uint64_t limit = 32u << 20;
    const int side = 100;
    struct ShapeRow {
        const char* name;
        Bytes file;
        bool refused;
        Probe probe;
    };
    const qz::TColor red = 0x0000FF;
    const ShapeRow shapes[] = {
        {"polygon of 4,000,004 points", EmfPoints(side, 86, 4000004), true, {}},
        {"polyline of 4,000,000 points", EmfPoints(side, 87, 4000000), true, {}},
        {"polygon of 200,004 points", EmfPoints(side, 86, 200004), false, {50, 50, red}},
        // A line to each point in turn keeps none of them.
        {"polyline-to of 4,500,000 points",
         EmfPoints(side, 89, 4500000),
         false,
         {10, 10, qz::clBlack}},
    };
    for (const ShapeRow& row : shapes) {
        SCOPED_TRACE(row.name);
        const qz::TDecodeLimit scoped(limit);
        qz::TMetafile mf;
        qz::TBitmap canvas;
        try {
            DrawAtOwnSize(row.file, mf, canvas);
        } catch (const qz::EInvalidGraphic& e) {
            EXPECT_TRUE(row.refused) << e.what();
            EXPECT_TRUE(mf.Empty());
            EXPECT_EQ(std::string(e.what()), qz::Format(qz::msg::DecodeTooLarge, {limit}));
            continue;
        }
        EXPECT_FALSE(row.refused);
        EXPECT_EQ(mf.Warning(), "");
        EXPECT_EQ(canvas.Canvas().Pixel(row.probe.x, row.probe.y), row.probe.colour);
    }

    struct FontRow {
        const char* name;
        Bytes file;
        std::size_t faces;  // asked of the text engine; 0: the allowance stops it
    };
    const FontRow fonts[] = {
        {"50,000 new faces", WmfFonts(side, 50000, 1, true), 0},
        {"50,000 new faces, enhanced", EmfFonts(side, 50000), 0},
        {"1,000 new faces of 10 texts each", WmfFonts(side, 1000, 10, true), 1000},
        {"one face made 50,000 times", WmfFonts(side, 50000, 1, false), 1},
    };
    const std::uint64_t allowance =
        qz::TMetafile::WorkPerCanvasPixel * side * side + qz::TMetafile::WorkConstant;
    for (const FontRow& row : fonts) {
        SCOPED_TRACE(row.name);
        FaceCounter engine;
        qz::SetTextEngine(&engine);
        const qz::TDecodeLimit scoped(limit);
        qz::TMetafile mf;
        qz::TBitmap canvas;
        DrawAtOwnSize(row.file, mf, canvas);
        qz::SetTextEngine(nullptr);
        if (row.faces == 0) {
            EXPECT_NE(mf.Warning(), "");
            EXPECT_LE(engine.faces.size(), allowance / qz::TMetafile::WorkPerNewFont);
        } else {
            EXPECT_EQ(mf.Warning(), "");
            EXPECT_EQ(engine.faces.size(), row.faces);
        }
    }
}

}  // namespace
