// Tiny pictures that declare huge sizes: each must fail with the budget's
// invalid-graphic error before allocating, or decode within the budget. The
// pictures are built here from a few bytes. Under the sanitizer build, ctest
// runs this with an allocation cap (tests/imaging/CMakeLists.txt) that any
// allocation past the budget would hit.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "imaging/ImageFormatsPNG.h"
#include "platform/graphics/budget.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/jpeg.h"
#include "tests/imaging/png_test_util.h"

namespace {

using pngtest::Bytes;
using pngtest::Chunk;
using pngtest::PutBe32;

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
    Bytes z(compressBound(static_cast<uLong>(raw.size())) + 64);
    z_stream zs{};
    deflateInit(&zs, Z_BEST_COMPRESSION);
    zs.next_in = raw.data();
    zs.avail_in = static_cast<uInt>(raw.size());
    zs.next_out = z.data();
    zs.avail_out = static_cast<uInt>(z.size());
    deflate(&zs, Z_SYNC_FLUSH);
    z.resize(zs.total_out);
    deflateEnd(&zs);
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

struct Probe {
    int x, y;
    qz::TColor colour;
};

struct Case {
    const char* name;
    std::function<std::unique_ptr<qz::TBitmap>()> reader;
    Bytes file;
    bool scoped;  // under kLimit; else the default budget
    // Decodes: the size and some pixels. Width 0: refused as too large.
    int width = 0, height = 0;
    std::vector<Probe> probes = {};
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

std::vector<Case> Cases() {
    const qz::TColor white = 0xFFFFFF, black = 0, red = 0x0000FF;
    const Bytes blackRow(1 + 64, 0);
    const int wide = (1 << 23) + 3, colourWide = (1 << 16) + 5;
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
         Png(wide, 8, 1, 0, 0, firstRowBlack),
         true,
         wide,
         8,
         {{0, 0, black}, {wide - 1, 0, black}, {0, 1, white}, {wide - 1, 7, white}}},
        {"png colour background",
         PngReader,
         Png(colourWide, 2, 8, 2, 0, firstColourRowBlack, {redBackground}),
         true,
         colourWide,
         2,
         {{colourWide - 1, 0, black}, {0, 1, red}, {colourWide - 1, 1, red}}},
        {"png interlaced 1-bit tall",
         PngReader,
         Png(1, 1u << 20, 1, 0, 1, Bytes(8, 0)),
         true,
         1,
         1 << 20,
         {{0, 0, black}, {0, 24, black}, {0, 1, white}, {0, (1 << 20) - 1, white}}},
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
    };
}

TEST(HostilePictures, FailAsTooLargeOrDecodeWithinTheBudget) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.file.size(), 2048u);
        std::unique_ptr<qz::TDecodeLimit> limit;
        if (c.scoped)
            limit = std::make_unique<qz::TDecodeLimit>(kLimit);
        const std::uint64_t allowed = c.scoped ? kLimit : qz::DefaultDecodeBudget();
        std::unique_ptr<qz::TBitmap> b = c.reader();
        qz::TMemoryStream s(c.file);
        try {
            b->LoadFromStream(s);
            ASSERT_NE(c.width, 0) << "decoded " << b->Width() << "x" << b->Height();
        } catch (const qz::EInvalidGraphic& e) {
            ASSERT_EQ(c.width, 0) << e.what();
            EXPECT_EQ(std::string(e.what()), qz::Format(qz::msg::DecodeTooLarge, {allowed}));
            continue;
        }
        EXPECT_EQ(b->Width(), c.width);
        EXPECT_EQ(b->Height(), c.height);
        for (const Probe& p : c.probes)
            EXPECT_EQ(b->Canvas().Pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
        EXPECT_FALSE(qz::TDecodeBudget::Active());
    }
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

}  // namespace
