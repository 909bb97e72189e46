// The records of the BMP file format, byte-exact and little-endian.
// Internal to the graphics layer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace qz::bmp {

static_assert(std::endian::native == std::endian::little, "BMP records are read in place");

#pragma pack(push, 1)
struct FileHeader {
    std::uint16_t bfType;  // "BM"
    std::uint32_t bfSize;
    std::uint16_t bfReserved1;
    std::uint16_t bfReserved2;
    std::uint32_t bfOffBits;  // from the start of this header to the pixels
};

// The OS/2 1.x header: 16-bit sizes, 3-byte palette entries.
struct CoreHeader {
    std::uint32_t bcSize;  // 12
    std::uint16_t bcWidth;
    std::uint16_t bcHeight;
    std::uint16_t bcPlanes;
    std::uint16_t bcBitCount;
};

struct InfoHeader {
    std::uint32_t biSize;  // 40, or 52, 56, 108, 124 for the longer ones
    std::int32_t biWidth;
    std::int32_t biHeight;  // negative: rows stored top-down
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};

// The channel masks that follow a 40-byte header with bit fields, or that
// the longer headers carry at this place.
struct Masks {
    std::uint32_t red;
    std::uint32_t green;
    std::uint32_t blue;
    std::uint32_t alpha;
};

// What the 108-byte header (BITMAPV4HEADER) adds to the 40-byte one.
struct V4Extension {
    Masks masks;
    std::uint32_t csType;
    std::int32_t endpoints[9];  // CIEXYZTRIPLE, unused with sRGB
    std::uint32_t gammaRed;
    std::uint32_t gammaGreen;
    std::uint32_t gammaBlue;
};
#pragma pack(pop)

static_assert(sizeof(FileHeader) == 14);
static_assert(offsetof(FileHeader, bfOffBits) == 10);
static_assert(sizeof(CoreHeader) == 12);
static_assert(offsetof(CoreHeader, bcBitCount) == 10);
static_assert(sizeof(InfoHeader) == 40);
static_assert(offsetof(InfoHeader, biCompression) == 16);
static_assert(offsetof(InfoHeader, biClrUsed) == 32);
static_assert(sizeof(Masks) == 16);
static_assert(sizeof(InfoHeader) + sizeof(V4Extension) == 108);

constexpr std::uint32_t kV4HeaderSize = 108;
constexpr std::uint32_t LCS_sRGB = 0x73524742;  // "sRGB"

constexpr std::uint16_t kMagic = 0x4D42;  // "BM"

enum Compression : std::uint32_t {
    BI_RGB = 0,
    BI_RLE8 = 1,
    BI_RLE4 = 2,
    BI_BITFIELDS = 3,
    BI_ALPHABITFIELDS = 6,
};

}  // namespace qz::bmp
