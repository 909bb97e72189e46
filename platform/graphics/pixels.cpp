/*
 * Converts colours between the bitmap pixel formats and 8-bit blue, green, red, alpha. Pack turns
 * a colour into a format's stored value (a palette index, a 5/6-bit word or a 32-bit word). Fill
 * writes that value over a range of pixels, and PutIndex writes it into one indexed pixel.
 * GetIndex, DecodeOne and DecodeRow go the other way. Callers pass raw row pointers long enough
 * for x, and a palette for the indexed formats.
 */
#include "platform/graphics/pixels.h"

#include <cstring>

namespace qz::pixels {

namespace {

// Reads little-endian regardless of host byte order; PutWord is its inverse.
std::uint16_t Word(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void PutWord(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint32_t Pack(TPixelFormat format, std::span<const TPaletteEntry> palette, std::uint8_t r,
                   std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    switch (format) {
        case pf1bit:
        case pf4bit:
        case pf8bit: {
            // A negative result is stored as index 0.
            const int i = NearestPaletteIndex(palette, RGB(r, g, b));
            return i < 0 ? 0u : static_cast<std::uint32_t>(i);
        }
        // The nearest representable colour of each channel.
        case pf15bit:
            // For r = 128: (128 * 31 + 127) / 255 = 4095 / 255 = 16, which Expand5 turns back into
            // 132.
            return ((r * 31u + 127) / 255) << 10 | ((g * 31u + 127) / 255) << 5 |
                   ((b * 31u + 127) / 255);
        case pf16bit:
            // Green gets six bits here: g = 128 gives (128 * 63 + 127) / 255 = 8191 / 255 = 32.
            return ((r * 31u + 127) / 255) << 11 | ((g * 63u + 127) / 255) << 5 |
                   ((b * 31u + 127) / 255);
        default:
            // Blue goes in the low byte, then green, red and alpha. The 24-bit case of Fill writes
            // the low three bytes, and the 32-bit case copies the word as it lies in memory.
            return b | (g << 8) | (r << 16) | (static_cast<std::uint32_t>(a) << 24);
    }
}

}  // namespace

Encoded Encode(TPixelFormat format, std::span<const TPaletteEntry> palette, TColor color) {
    // Alpha is passed as 0, so a filled 32-bit pixel gets a zero fourth byte.
    return {Pack(format, palette, GetRValue(color), GetGValue(color), GetBValue(color), 0)};
}

unsigned GetIndex(TPixelFormat format, const std::uint8_t* row, int x) {
    switch (format) {
        case pf1bit:
            // Eight pixels per byte, leftmost in the top bit: x = 10 reads bit 5 of byte 1.
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case pf4bit:
            // Two pixels per byte, with even x in the high nibble: x = 5 reads the low nibble of
            // byte 2.
            return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
        default:
            return row[x];
    }
}

void PutIndex(TPixelFormat format, std::uint8_t* row, int x, unsigned index) {
    switch (format) {
        case pf1bit: {
            const auto bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
            // Only this pixel's bit changes, set from the lowest bit of index; the byte's other
            // seven pixels stay as they were.
            row[x >> 3] = static_cast<std::uint8_t>((row[x >> 3] & ~bit) | ((index & 1) ? bit : 0));
            break;
        }
        case pf4bit: {
            const int shift = (x & 1) ? 0 : 4;
            row[x >> 1] =
                static_cast<std::uint8_t>((row[x >> 1] & ~(15 << shift)) | ((index & 15) << shift));
            break;
        }
        default:
            row[x] = static_cast<std::uint8_t>(index);
    }
}

void Fill(TPixelFormat format, std::uint8_t* row, int left, int right, Encoded value) {
    const std::uint32_t v = value.value;
    switch (format) {
        case pf1bit:
        case pf4bit:
            for (int x = left; x < right; ++x)
                PutIndex(format, row, x, v);
            break;
        case pf8bit:
            // One byte per pixel, so the whole range is a single memset of v's low byte.
            std::memset(row + left, static_cast<int>(v), static_cast<std::size_t>(right - left));
            break;
        case pf15bit:
        case pf16bit:
            for (int x = left; x < right; ++x)
                PutWord(row + 2 * x, v);
            break;
        case pf24bit:
            for (int x = left; x < right; ++x) {
                row[3 * x] = static_cast<std::uint8_t>(v);
                row[3 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                row[3 * x + 2] = static_cast<std::uint8_t>(v >> 16);
            }
            break;
        default:
            for (int x = left; x < right; ++x)
                std::memcpy(row + 4 * x, &v, 4);
    }
}

void DecodeOne(TPixelFormat format, std::span<const TPaletteEntry> palette, const std::uint8_t* row,
               int x, std::uint8_t* bgra, bool keepAlpha) {
    // Opaque unless a 32-bit pixel with keepAlpha overwrites it below.
    bgra[3] = 255;
    switch (format) {
        case pf1bit:
        case pf4bit:
        case pf8bit: {
            const unsigned i = GetIndex(format, row, x);
            // An index beyond the palette decodes to black instead of reading past the entries.
            if (i < palette.size()) {
                bgra[0] = palette[i].peBlue;
                bgra[1] = palette[i].peGreen;
                bgra[2] = palette[i].peRed;
            } else {
                bgra[0] = bgra[1] = bgra[2] = 0;
            }
            break;
        }
        case pf15bit: {
            const unsigned w = Word(row + 2 * x);
            // Blue sits in the low five bits and red in bits 10 to 14; bit 15 is ignored.
            bgra[0] = Expand5(w & 31);
            bgra[1] = Expand5((w >> 5) & 31);
            bgra[2] = Expand5((w >> 10) & 31);
            break;
        }
        case pf16bit: {
            const unsigned w = Word(row + 2 * x);
            bgra[0] = Expand5(w & 31);
            // Green takes six bits (5 to 10) in this layout, and red the top five.
            bgra[1] = Expand6((w >> 5) & 63);
            bgra[2] = Expand5((w >> 11) & 31);
            break;
        }
        case pf24bit:
            std::memcpy(bgra, row + 3 * x, 3);
            break;
        default:
            std::memcpy(bgra, row + 4 * x, 3);
            if (keepAlpha)
                bgra[3] = row[4 * x + 3];
    }
}

void DecodeRow(TPixelFormat format, std::span<const TPaletteEntry> palette, const std::uint8_t* row,
               int width, std::uint8_t* bgra, bool keepAlpha) {
    // Fast path that steps the pointers instead of calling DecodeOne per pixel; the result is the
    // same, with alpha 255.
    if (format == pf24bit) {
        for (int x = 0; x < width; ++x, bgra += 4, row += 3) {
            bgra[0] = row[0];
            bgra[1] = row[1];
            bgra[2] = row[2];
            bgra[3] = 255;
        }
        return;
    }
    for (int x = 0; x < width; ++x)
        DecodeOne(format, palette, row, x, bgra + 4 * x, keepAlpha);
}

void EncodeRow(TPixelFormat format, std::span<const TPaletteEntry> palette,
               const std::uint8_t* bgra, int width, std::uint8_t* row, bool keepAlpha) {
    for (int x = 0; x < width; ++x, bgra += 4) {
        const std::uint32_t v =
            Pack(format, palette, bgra[2], bgra[1], bgra[0], keepAlpha ? bgra[3] : 0);
        // Indexed pixels can share a byte, so they go through PutIndex; wider pixels are written
        // as a one-pixel Fill.
        if (format == pf1bit || format == pf4bit || format == pf8bit) {
            PutIndex(format, row, x, v);
        } else {
            Fill(format, row, x, x + 1, Encoded{v});
        }
    }
}

}  // namespace qz::pixels
