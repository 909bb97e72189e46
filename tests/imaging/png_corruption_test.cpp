/*
 * Loads damaged and cut PNG files through TPNGGraphic and checks the message each one raises and
 * what is left in the bitmap. LoadError is the common path: it loads from memory, turns an
 * EInvalidGraphic into its message and can copy the partial result out, so a test can check both
 * the refusal and the rows kept. Files are built from fixtures with ParseChunks and Serialize,
 * changed one chunk at a time, and most results that load are compared with the 9 by 7 rgb8
 * picture.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "imaging/ImageFormatsPNG.h"
#include "platform/graphics/exceptions.h"
#include "tests/imaging/png_test_util.h"

namespace {

using namespace pngtest;

constexpr const char* kInvalid = "Cannot load image. Invalid or unexpected PNG image format.";
constexpr const char* kCRC = "Cannot load image. CRC error found in PNG file.";
constexpr const char* kColor = "Invalid color format in PNG file.";
constexpr const char* kPalette = "Cannot load image. Palette in PNG file is invalid.";
constexpr const char* kLoads = "";

// The message a load raises; empty when it loads.
std::string LoadError(const Bytes& file, qz::TBitmap* keep = nullptr) {
    // Only EInvalidGraphic is caught, so any other exception fails the test. The graphic is
    // assigned to keep even after a failed load, which is how partial rows are inspected.
    TPNGGraphic g;
    qz::TMemoryStream s(file);
    std::string message;
    try {
        g.LoadFromStream(s);
    } catch (const qz::EInvalidGraphic& e) {
        message = e.what();
    }
    if (keep)
        keep->Assign(&g);
    return message;
}

// The malformed files of the fixtures, each with what it must give. Files
// that load must show the picture they were made from.
TEST(PngCorruption, MalformedFilesGiveTheirErrors) {
    // The directory must hold exactly these names: an unknown file fails the ASSERT_NE, and a
    // missing one makes the file count below differ.
    const std::map<std::string, std::string> expected = {
        {"bkgd-size-4", kLoads},
        {"critical-unknown", "Cannot load PNG image. Unexpected but critical chunk detected."},
        {"extra-data", "Cannot load image. Extra compressed data found in PNG file."},
        {"gama-size-2", kLoads},
        {"idat-lowercase", kLoads},
        {"idat-twice", kLoads},
        {"iend-without-idat", kInvalid},
        {"ihdr-colortype-1", kColor},
        {"ihdr-colortype-5", kColor},
        {"ihdr-colortype-7", kColor},
        {"ihdr-compression-1",
         "Cannot load image. The compression scheme is not supported for "
         "PNG files."},
        {"ihdr-depth-3", kColor},
        {"ihdr-depth-32", kColor},
        {"ihdr-filter-method-1", kInvalid},
        {"ihdr-height-0", kInvalid},
        {"ihdr-height-4g", kInvalid},
        {"ihdr-interlace-2", kInvalid},
        {"ihdr-length-12", kInvalid},
        {"ihdr-length-14", kInvalid},
        {"ihdr-type0-depth12", kColor},
        {"ihdr-type2-depth4", kColor},
        {"ihdr-type3-depth16", kColor},
        {"ihdr-type4-depth4", kColor},
        {"ihdr-type6-depth1", kColor},
        {"ihdr-width-0", kInvalid},
        {"ihdr-width-2g", kInvalid},
        {"length-2g", kInvalid},
        {"length-4g", kInvalid},
        {"length-past-end", kInvalid},
        {"no-ihdr", kInvalid},
        {"row-filter-5", kInvalid},
        {"signature", kInvalid},
        {"text-bad-crc", kLoads},
        {"trns-size-5", kLoads},
        {"zlib-garbage", "Cannot load image. Compression error found in PNG file."},
    };
    int files = 0;
    const Rgba original = Expected("png/rgb8.png", "png/rgb8.pam");
    for (const auto& e : std::filesystem::directory_iterator(Fixture("png-bad"))) {
        const std::string name = e.path().stem().string();
        ++files;
        const auto it = expected.find(name);
        ASSERT_NE(it, expected.end()) << "no expectation for " << name;
        qz::TBitmap b;
        EXPECT_EQ(LoadError(gtest_util::ReadFile(e.path().string()), &b), it->second) << name;
        if (it->second == kLoads) {
            EXPECT_EQ(gtest_util::ToRgba(b).pixels, original.pixels) << name;
        }
    }
    EXPECT_EQ(files, static_cast<int>(expected.size()));

    // The bad row filter comes in the fourth row: three rows stay.
    qz::TBitmap b;
    LoadError(ReadFixture("png-bad/row-filter-5.png"), &b);
    const Rgba got = gtest_util::ToRgba(b);
    // 3 * 9 * 4 bytes are the first three rows of the 9-pixel-wide picture at four bytes per
    // pixel.
    EXPECT_TRUE(
        std::equal(got.pixels.begin(), got.pixels.begin() + 3 * 9 * 4, original.pixels.begin()));
}

// rgb8 with one of every chunk the reader reads or skips, the image data in
// 20-byte chunks.
std::vector<Chunk> EveryChunk() {
    // Takes the fixture's chunks as IHDR then one IDAT; the IDAT data is cut into 20-byte pieces
    // with a shorter last one, so the image data spans many chunks.
    std::vector<Chunk> in = ParseChunks(ReadFixture("png/rgb8.png"));
    std::vector<Chunk> out = {in[0],
                              {"gAMA", {0, 1, 0x86, 0xA0}},
                              {"tEXt", {'a', 0, 'b'}},
                              {"PLTE", {1, 2, 3, 4, 5, 6}},
                              {"bKGD", {0, 1, 0, 2, 0, 3}},
                              {"tRNS", {0, 9, 0, 9, 0, 9}}};
    const Bytes& data = in[1].data;
    for (std::size_t i = 0; i < data.size(); i += 20)
        out.push_back({"IDAT", Bytes(data.begin() + static_cast<std::ptrdiff_t>(i),
                                     data.begin() + static_cast<std::ptrdiff_t>(
                                                        std::min(i + 20, data.size())))});
    out.push_back({"IEND", {}});
    return out;
}

TEST(PngCorruption, FlippedBitsInReadChunksFailTheirCRC) {
    const std::vector<Chunk> chunks = EveryChunk();
    ASSERT_EQ(LoadError(Serialize(chunks)), kLoads);
    // A serialized file is the 8-byte signature, then chunks of 4 length bytes, 4 type bytes, the
    // data and 4 CRC bytes; at tracks where each chunk starts. Each chunk gets its last CRC byte
    // flipped and, if it has data, its middle data byte.
    std::size_t at = 8;
    for (const Chunk& c : chunks) {
        // Chunks that are skipped are not checked.
        const bool checked = c.type != "tEXt" && c.type != "IEND";
        const std::size_t crc = at + 8 + c.data.size();
        std::vector<std::size_t> bytes = {crc + 3};
        if (!c.data.empty())
            bytes.push_back(at + 8 + c.data.size() / 2);
        for (std::size_t byte : bytes) {
            Bytes file = Serialize(chunks);
            file[byte] ^= 0x10;
            EXPECT_EQ(LoadError(file), checked ? kCRC : kLoads) << c.type << " byte " << byte - at;
        }
        at = crc + 4;
    }
    // Letter case of a type does not change the chunk, but the CRC covers it.
    Bytes file = Serialize(chunks);
    // The first IDAT's type starts after the signature, IHDR (12 + 13), gAMA (12 + 4), tEXt (12 +
    // 3), PLTE, bKGD and tRNS (12 + 6 each) and the IDAT's own 4 length bytes. Flipping 0x20 turns
    // 'I' into 'i'.
    const std::size_t idat = 8 + 25 + 16 + 15 + 18 + 18 + 18 + 4;
    ASSERT_EQ(file[idat], 'I');
    file[idat] ^= 0x20;
    EXPECT_EQ(LoadError(file), kCRC);
}

TEST(PngCorruption, TruncatedFilesKeepOnlyWholeRows) {
    const Bytes file = Serialize(EveryChunk());
    const Rgba full = gtest_util::ToRgba(*Load(file));
    int lastKept = 0;
    for (std::size_t size = 0; size < file.size(); ++size) {
        Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
        qz::TBitmap b;
        // Every cut, at a chunk boundary or inside one, is an invalid file.
        ASSERT_EQ(LoadError(cut, &b), kInvalid) << size;
        if (b.Empty())
            continue;
        // Whole rows of the picture, then the background (white: the
        // file's bKGD is 1, 2, 3).
        const Rgba got = gtest_util::ToRgba(b);
        int kept = 0;
        // Rows are 36 bytes (9 pixels of 4 bytes); kept counts how many leading rows match the
        // complete load.
        while (kept < got.height &&
               std::equal(got.pixels.begin() + kept * 36, got.pixels.begin() + (kept + 1) * 36,
                          full.pixels.begin() + kept * 36))
            ++kept;
        for (std::size_t i = static_cast<std::size_t>(kept) * 36; i < got.pixels.size(); i += 4) {
            ASSERT_EQ(qz::RGB(got.pixels[i], got.pixels[i + 1], got.pixels[i + 2]),
                      qz::RGB(1, 2, 3))
                << "garbage after row " << kept << " at size " << size;
        }
        // A longer prefix never keeps fewer rows, and the longest, one byte short of the file,
        // keeps all 7.
        EXPECT_GE(kept, lastKept) << size;
        lastKept = kept;
    }
    EXPECT_EQ(lastKept, 7);
}

TEST(PngCorruption, InterlacedFilesCutShortShowOnlyDecodedPixels) {
    std::vector<Chunk> chunks = ParseChunks(ReadFixture("png/rgba16-i-split0.png"));
    const Bytes file = Serialize(chunks);
    const Rgba full = gtest_util::ToRgba(*Load(file));
    // Prefixes start at 60 bytes and grow by 7; the error message is ignored, and a prefix that
    // leaves an empty bitmap is skipped.
    for (std::size_t size = 60; size < file.size(); size += 7) {
        qz::TBitmap b;
        LoadError(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)), &b);
        if (b.Empty())
            continue;
        const Rgba got = gtest_util::ToRgba(b);
        for (std::size_t i = 0; i < got.pixels.size(); i += 4) {
            const bool same = std::equal(&got.pixels[i], &got.pixels[i] + 4, &full.pixels[i]);
            // White with alpha 0: what the fill leaves on 32 bits.
            const bool background = got.pixels[i] == 255 && got.pixels[i + 1] == 255 &&
                                    got.pixels[i + 2] == 255 && got.pixels[i + 3] == 0;
            ASSERT_TRUE(same || background) << "size " << size << " pixel " << i / 4;
        }
    }
}

TEST(PngCorruption, PaletteRules) {
    std::vector<Chunk> idx = ParseChunks(ReadFixture("png/idx4.png"));
    ASSERT_EQ(idx[1].type, "PLTE");
    auto with = [&](auto change) {
        std::vector<Chunk> c = idx;
        change(c);
        return LoadError(Serialize(c));
    };
    // idx4's PLTE is chunk 1. Refused: no palette, an empty one, 10 bytes (no whole number of
    // entries), 257 entries, two palettes in a row, and a second palette after the image data,
    // inserted before IEND. Resizing to 256 entries pads with zero bytes and still loads.
    EXPECT_EQ(with([](auto& c) { c.erase(c.begin() + 1); }), kPalette);
    EXPECT_EQ(with([](auto& c) { c[1].data.clear(); }), kPalette);
    EXPECT_EQ(with([](auto& c) { c[1].data.resize(10); }), kPalette);
    EXPECT_EQ(with([](auto& c) { c[1].data.resize(257 * 3); }), kPalette);
    EXPECT_EQ(with([](auto& c) { c.insert(c.begin() + 1, c[1]); }), kPalette);
    EXPECT_EQ(with([](auto& c) { c.insert(c.end() - 1, c[1]); }), kPalette);
    EXPECT_EQ(with([](auto& c) { c[1].data.resize(256 * 3); }), kLoads);

    // A palette in an RGB image is read and ignored.
    std::vector<Chunk> rgb = ParseChunks(ReadFixture("png/rgb8.png"));
    // Chunk 1 of rgb8 is its IDAT, so the palette goes between IHDR and the image data.
    rgb.insert(rgb.begin() + 1, Chunk{"PLTE", {1, 2, 3}});
    qz::TBitmap b;
    EXPECT_EQ(LoadError(Serialize(rgb), &b), kLoads);
    EXPECT_EQ(gtest_util::ToRgba(b).pixels, Expected("png/rgb8.png", "png/rgb8.pam").pixels);
    // Even where a palette is ignored, one of 10 bytes is still refused.
    rgb[1].data.resize(10);
    EXPECT_EQ(LoadError(Serialize(rgb)), kPalette);
}

TEST(PngCorruption, HugeImagesRaiseBeforeAllocating) {
    std::vector<Chunk> chunks = ParseChunks(ReadFixture("png/rgba16.png"));
    for (auto [w, h] :
         {std::pair{30000u, 30000u}, std::pair{0x7FFFFFFFu, 1u}, std::pair{1u, 0x7FFFFFFFu}}) {
        for (int i = 0; i < 4; ++i) {
            // Width and height are written big-endian into the first eight IHDR bytes. At 30000 by
            // 30000 an rgba16 picture would need 30000 * 30000 * 8 bytes, about 7.2 GB; the other
            // two sizes put 2^31 - 1 on one side.
            chunks[0].data[i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
            chunks[0].data[4 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
        }
        TPNGGraphic g;
        qz::TMemoryStream s(Serialize(chunks));
        EXPECT_THROW(g.LoadFromStream(s), qz::EInvalidGraphic) << w << "x" << h;
        EXPECT_TRUE(g.Empty());
    }
}

}  // namespace
