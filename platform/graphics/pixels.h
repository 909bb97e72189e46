// Pixel packing of the bitmap formats, shared by the bitmap, its canvas and
// the BMP codec. Internal to the graphics layer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "platform/graphics/bitmap.h"

namespace qz::pixels {

// A colour ready to store in one format: an index, a 15/16-bit word or
// blue, green, red(, 0) bytes.
struct Encoded {
    std::uint32_t value = 0;
};

// Pixel i of an extent lies at start + i, or start - i for a negative extent
// (a mirrored draw). Of i in [0, |extent|), the range [first, last) that falls
// on [0, size): so drawing a huge extent visits no more than the bitmap.
inline std::pair<std::int64_t, std::int64_t> VisibleSpan(std::int64_t start, std::int64_t extent,
                                                         std::int64_t size) {
    const std::int64_t n = extent < 0 ? -extent : extent;
    const std::int64_t first = extent > 0 ? -start : start - size + 1;
    const std::int64_t last = extent > 0 ? size - start : start + 1;
    return {std::clamp<std::int64_t>(first, 0, n), std::clamp<std::int64_t>(last, 0, n)};
}

// 5- and 6-bit channels to 8 bits by repeating their top bits below them
// (0 stays 0, the maximum becomes 255).
inline std::uint8_t Expand5(unsigned v) {
    return static_cast<std::uint8_t>((v << 3) | (v >> 2));
}
inline std::uint8_t Expand6(unsigned v) {
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

Encoded Encode(TPixelFormat format, std::span<const TPaletteEntry> palette, TColor color);
// Stores `value` into pixels [left, right) of a row.
void Fill(TPixelFormat format, std::uint8_t* row, int left, int right, Encoded value);

unsigned GetIndex(TPixelFormat format, const std::uint8_t* row, int x);
void PutIndex(TPixelFormat format, std::uint8_t* row, int x, unsigned index);

// One pixel or a row to blue, green, red, alpha; alpha is the stored fourth
// byte of 32-bit pixels when `keepAlpha`, else 255.
void DecodeOne(TPixelFormat format, std::span<const TPaletteEntry> palette, const std::uint8_t* row,
               int x, std::uint8_t* bgra, bool keepAlpha = false);
void DecodeRow(TPixelFormat format, std::span<const TPaletteEntry> palette, const std::uint8_t* row,
               int width, std::uint8_t* bgra, bool keepAlpha);
// A row of blue, green, red, alpha into a format; the fourth byte of 32-bit
// pixels gets alpha when `keepAlpha`, else 0.
void EncodeRow(TPixelFormat format, std::span<const TPaletteEntry> palette,
               const std::uint8_t* bgra, int width, std::uint8_t* row, bool keepAlpha);

}  // namespace qz::pixels
