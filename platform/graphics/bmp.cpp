// Reading and writing BMP files into TBitmap.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/bmp_format.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/pixels.h"
#include "platform/graphics/strings.h"

namespace qz {

namespace {

using namespace bmp;

[[noreturn]] void Invalid() {
    throw EInvalidGraphic(msg::InvalidBitmap);
}

// A header field read without raising a read error: a file that ends inside
// its headers is damaged, not merely short of pixels.
void ReadHeaderBytes(TStream& s, void* buffer, std::int64_t count) {
    if (s.Read(buffer, count) != count)
        Invalid();
}

// One channel mask: where its bits start and how many there are.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;  // mask >> shift

    explicit Channel(std::uint32_t m) : mask(m) {
        if (!m)
            return;
        shift = std::countr_zero(m);
        max = m >> shift;
        if ((max & (max + 1)) != 0)
            Invalid();  // the bits must be contiguous
    }
    std::uint8_t Get(std::uint32_t pixel, std::uint8_t none) const {
        if (!mask)
            return none;
        const std::uint32_t v = (pixel & mask) >> shift;
        return static_cast<std::uint8_t>((static_cast<std::uint64_t>(v) * 255 + max / 2) / max);
    }
};

struct Header {
    std::int64_t width = 0;
    std::int64_t height = 0;  // as stored: negative for top-down rows
    int bitCount = 0;
    std::uint32_t compression = BI_RGB;
    std::uint32_t sizeImage = 0;
    std::uint32_t colorsUsed = 0;
    int paletteEntrySize = 4;
    Masks masks{};
    bool hasMasks = false;
};

// RLE8 and RLE4: runs, absolute runs, end of line, end of bitmap and deltas.
// Pixels outside the bitmap are dropped; data ending early leaves the rest 0.
void DecodeRle(const std::vector<std::uint8_t>& data, int bits, TBitmap& target) {
    const int width = target.Width(), height = target.Height();
    const TPixelFormat format = target.PixelFormat();
    std::size_t i = 0;
    std::int64_t x = 0, y = 0;  // y counts rows from the bottom, as stored
    auto put = [&](unsigned index) {
        if (x < width && y < height) {
            auto* row =
                static_cast<std::uint8_t*>(target.ScanLine(static_cast<int>(height - 1 - y)));
            pixels::PutIndex(format, row, static_cast<int>(x), index);
        }
        ++x;
    };
    while (i + 1 < data.size() && y < height) {
        const unsigned count = data[i], value = data[i + 1];
        i += 2;
        if (count > 0) {
            for (unsigned k = 0; k < count && x < width; ++k) {
                put(bits == 8 ? value : (k & 1) ? (value & 15) : (value >> 4));
            }
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // delta
            if (i + 1 >= data.size())
                break;
            x += data[i];
            y += data[i + 1];
            i += 2;
        } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
            const std::size_t bytes = bits == 8 ? value : (value + 1) / 2;
            const std::size_t padded = (bytes + 1) & ~std::size_t{1};
            if (i + bytes > data.size())
                break;
            for (unsigned k = 0; k < value; ++k) {
                const std::uint8_t b = data[i + (bits == 8 ? k : k / 2)];
                put(bits == 8 ? b : (k & 1) ? (b & 15) : (b >> 4));
            }
            i += padded;
        }
    }
}

}  // namespace

void TBitmap::LoadFromStream(TStream& stream) {
    TDecodeBudget load;
    const std::int64_t base = stream.Position();
    const std::int64_t streamSize = stream.Size();
    if (streamSize <= base) {
        Clear();
        return;
    }

    FileHeader fh{};
    ReadHeaderBytes(stream, &fh, sizeof fh);
    if (fh.bfType != kMagic)
        Invalid();

    std::uint32_t headerSize = 0;
    ReadHeaderBytes(stream, &headerSize, 4);
    Header h;
    if (headerSize == sizeof(CoreHeader)) {
        CoreHeader ch{};
        ch.bcSize = headerSize;
        ReadHeaderBytes(stream, reinterpret_cast<std::uint8_t*>(&ch) + 4, sizeof ch - 4);
        if (ch.bcPlanes != 1)
            Invalid();
        h.width = ch.bcWidth;
        h.height = ch.bcHeight;
        h.bitCount = ch.bcBitCount;
        h.paletteEntrySize = 3;
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 ||
               headerSize == 124) {
        InfoHeader ih{};
        ih.biSize = headerSize;
        ReadHeaderBytes(stream, reinterpret_cast<std::uint8_t*>(&ih) + 4, sizeof ih - 4);
        if (ih.biPlanes != 1)
            Invalid();
        h.width = ih.biWidth;
        h.height = ih.biHeight;
        h.bitCount = ih.biBitCount;
        h.compression = ih.biCompression;
        h.sizeImage = ih.biSizeImage;
        h.colorsUsed = ih.biClrUsed;
        if (h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS) {
            // The masks follow a 40-byte header; the longer ones hold them.
            // 52-byte headers hold three, longer ones four.
            const std::uint32_t count = headerSize == 40
                                            ? (h.compression == BI_ALPHABITFIELDS ? 4 : 3)
                                        : headerSize == 52 ? 3
                                                           : 4;
            ReadHeaderBytes(stream, &h.masks, 4 * count);
            h.hasMasks = true;
        }
        // Whatever else a longer header holds is not needed.
        if (headerSize > 40)
            stream.Seek(base + 14 + headerSize, soBeginning);
    } else {
        Invalid();
    }

    // What the header says must make sense before anything is allocated.
    if (h.width <= 0 || h.height == 0 || h.height < -0x7FFFFFFF || h.width > 0x7FFFFFFF)
        Invalid();
    const bool topDown = h.height < 0;
    const std::int64_t height = topDown ? -h.height : h.height;
    switch (h.compression) {
        case BI_RGB:
            if (h.bitCount != 1 && h.bitCount != 4 && h.bitCount != 8 && h.bitCount != 16 &&
                h.bitCount != 24 && h.bitCount != 32) {
                Invalid();
            }
            break;
        case BI_RLE8:
            if (h.bitCount != 8 || topDown)
                Invalid();
            break;
        case BI_RLE4:
            if (h.bitCount != 4 || topDown)
                Invalid();
            break;
        case BI_BITFIELDS:
        case BI_ALPHABITFIELDS:
            if (h.bitCount != 16 && h.bitCount != 32)
                Invalid();
            break;
        default:
            Invalid();
    }

    // The palette.
    std::vector<TPaletteEntry> palette;
    const std::int64_t paletteStart = stream.Position();
    if (h.bitCount <= 8) {
        const std::uint32_t capacity = 1u << h.bitCount;
        const std::uint32_t stored = h.colorsUsed ? h.colorsUsed : capacity;
        const std::uint32_t used = std::min(stored, capacity);
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(used) * h.paletteEntrySize);
        ReadHeaderBytes(stream, raw.data(), static_cast<std::int64_t>(raw.size()));
        for (std::uint32_t k = 0; k < used; ++k) {
            const std::uint8_t* e = raw.data() + k * h.paletteEntrySize;
            palette.push_back({e[2], e[1], e[0], 0});
        }
        stream.Seek(paletteStart + static_cast<std::int64_t>(stored) * h.paletteEntrySize,
                    soBeginning);
    } else {
        // Deeper formats may carry a colour table for display; skip it.
        stream.Seek(paletteStart + static_cast<std::int64_t>(h.colorsUsed) * h.paletteEntrySize,
                    soBeginning);
    }
    // The pixels start where the file header says, unless that points into
    // the headers or past the end; then they follow the palette.
    const std::int64_t computed = stream.Position();
    if (fh.bfOffBits >= 14 + headerSize && base + fh.bfOffBits <= streamSize) {
        stream.Seek(base + fh.bfOffBits, soBeginning);
    } else {
        stream.Seek(computed, soBeginning);
    }

    // The bitmap format the pixels are kept in.
    TPixelFormat format = pf24bit;
    bool viaMasks = false;
    TAlphaFormat alpha = afIgnored;
    Masks masks = h.masks;
    if (h.bitCount == 16 && !h.hasMasks)
        masks = {0x7C00, 0x03E0, 0x001F, 0};
    if (h.bitCount == 32 && !h.hasMasks)
        masks = {0xFF0000, 0xFF00, 0xFF, 0};
    switch (h.bitCount) {
        case 1:
            format = pf1bit;
            break;
        case 4:
            format = pf4bit;
            break;
        case 8:
            format = pf8bit;
            break;
        case 16:
            if (masks.red == 0x7C00 && masks.green == 0x03E0 && masks.blue == 0x001F &&
                !masks.alpha) {
                format = pf15bit;
            } else if (masks.red == 0xF800 && masks.green == 0x07E0 && masks.blue == 0x001F &&
                       !masks.alpha) {
                format = pf16bit;
            } else {
                format = pf32bit;
                viaMasks = true;
            }
            break;
        case 24:
            format = pf24bit;
            break;
        default:
            format = pf32bit;
            if (masks.red != 0xFF0000 || masks.green != 0xFF00 || masks.blue != 0xFF ||
                (masks.alpha && masks.alpha != 0xFF000000u)) {
                viaMasks = true;
            }
    }
    if (h.bitCount >= 16 && h.hasMasks) {
        if ((masks.red | masks.green | masks.blue) == 0)
            Invalid();
        if (h.bitCount == 16 && ((masks.red | masks.green | masks.blue | masks.alpha) >> 16))
            Invalid();
    }
    const Channel red(masks.red), green(masks.green), blue(masks.blue), alphaChannel(masks.alpha);
    if (masks.alpha)
        alpha = afDefined;

    // Uncompressed rows must all be in the stream: a short file that claims
    // a large bitmap would otherwise have it allocated only to fail reading.
    const bool rle = h.compression == BI_RLE8 || h.compression == BI_RLE4;
    const std::int64_t fileStride = BytesPerScanLine(h.width, h.bitCount);
    const std::int64_t left = std::max<std::int64_t>(streamSize - stream.Position(), 0);
    if (!rle && height > left / fileStride)
        throw EReadError(msg::ReadError);

    TBitmap image;
    image.SetPixelFormat(format);
    image.SetSize(static_cast<int>(h.width), static_cast<int>(height));
    if (!palette.empty())
        image.SetPalette(CreatePalette(palette));
    image.SetAlphaFormat(format == pf32bit ? alpha : afIgnored);

    if (rle) {
        const std::int64_t size = h.sizeImage ? std::min<std::int64_t>(h.sizeImage, left) : left;
        const TBudgetReservation counted(static_cast<std::uint64_t>(size));
        std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
        stream.ReadBuffer(data.data(), size);
        DecodeRle(data, h.bitCount, image);
    } else {
        const TBudgetReservation counted(static_cast<std::uint64_t>(fileStride));
        std::vector<std::uint8_t> row(static_cast<std::size_t>(fileStride));
        for (std::int64_t i = 0; i < height; ++i) {
            const int y = static_cast<int>(topDown ? i : height - 1 - i);
            auto* line = static_cast<std::uint8_t*>(image.ScanLine(y));
            if (!viaMasks) {
                stream.ReadBuffer(line, fileStride);
                continue;
            }
            stream.ReadBuffer(row.data(), fileStride);
            for (std::int64_t x = 0; x < h.width; ++x) {
                std::uint32_t v = 0;
                if (h.bitCount == 16) {
                    v = static_cast<std::uint32_t>(row[2 * x] | (row[2 * x + 1] << 8));
                } else {
                    std::memcpy(&v, row.data() + 4 * x, 4);
                }
                line[4 * x] = blue.Get(v, 0);
                line[4 * x + 1] = green.Get(v, 0);
                line[4 * x + 2] = red.Get(v, 0);
                line[4 * x + 3] = alphaChannel.Get(v, 0);
            }
        }
    }
    TakeImage(image);
}

void TBitmap::SaveToStream(TStream& stream) {
    if (Empty())
        return;
    const int bits = BitsPerPixel(format_);
    const bool indexed = bits <= 8;
    const std::vector<TPaletteEntry> palette = [&] {
        std::vector<TPaletteEntry> p;
        if (indexed) {
            const auto entries = ColorTable();
            p.assign(entries.begin(),
                     entries.begin() + std::min<std::size_t>(entries.size(), 1u << bits));
        }
        return p;
    }();
    // A 32-bit pixel's fourth byte is alpha to other readers only under a
    // header that declares it: defined alpha goes out under the 108-byte
    // header with an alpha mask. Otherwise the byte is unused (0 in an
    // everyday bitmap) and some readers take it as alpha all the same, so it
    // goes out as 255.
    const bool alpha = format_ == pf32bit && alphaFormat_ == afDefined;
    const bool opaque = bits == 32 && !alpha;
    const bool masks = format_ == pf16bit;
    const std::uint32_t infoBytes = alpha ? kV4HeaderSize : 40;
    const std::uint32_t headerBytes =
        14 + infoBytes + (masks ? 12 : 0) + static_cast<std::uint32_t>(palette.size() * 4);
    const std::uint64_t imageBytes = bits_.size();
    if (imageBytes + headerBytes > 0xFFFFFFFFull)
        throw EWriteError(msg::WriteError);

    FileHeader fh{kMagic, static_cast<std::uint32_t>(headerBytes + imageBytes), 0, 0, headerBytes};
    InfoHeader ih{};
    ih.biSize = infoBytes;
    ih.biWidth = width_;
    ih.biHeight = height_;
    ih.biPlanes = 1;
    ih.biBitCount = static_cast<std::uint16_t>(bits);
    ih.biCompression = masks || alpha ? BI_BITFIELDS : BI_RGB;
    ih.biSizeImage = static_cast<std::uint32_t>(imageBytes);
    ih.biClrUsed = static_cast<std::uint32_t>(palette.size());
    std::vector<std::uint8_t> head(headerBytes);
    std::memcpy(head.data(), &fh, sizeof fh);
    std::memcpy(head.data() + 14, &ih, sizeof ih);
    std::size_t at = 54;
    if (alpha) {
        V4Extension v4{};
        v4.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000u};
        v4.csType = LCS_sRGB;
        std::memcpy(head.data() + at, &v4, sizeof v4);
        at += sizeof v4;
    }
    if (masks) {
        const std::uint32_t m[3] = {0xF800, 0x07E0, 0x001F};
        std::memcpy(head.data() + at, m, sizeof m);
        at += sizeof m;
    }
    for (const TPaletteEntry& e : palette) {
        head[at++] = e.peBlue;
        head[at++] = e.peGreen;
        head[at++] = e.peRed;
        head[at++] = 0;
    }
    stream.WriteBuffer(head.data(), static_cast<std::int64_t>(head.size()));
    // The pixels are kept exactly as the file stores them: bottom-up rows.
    if (!opaque) {
        stream.WriteBuffer(bits_.data(), static_cast<std::int64_t>(imageBytes));
        return;
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(stride_));
    for (std::uint64_t from = 0; from < imageBytes; from += row.size()) {
        std::memcpy(row.data(), bits_.data() + from, row.size());
        for (std::size_t i = 3; i < row.size(); i += 4)
            row[i] = 255;
        stream.WriteBuffer(row.data(), static_cast<std::int64_t>(row.size()));
    }
}

}  // namespace qz
