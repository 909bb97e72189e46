/*
 * Reads an icon file (a directory of images, each a PNG stream or a headered bitmap with a 1-bit
 * AND mask), keeps its bytes as read, and decodes only the largest, then deepest, image into a
 * 32-bit bitmap plus a per-pixel mask. LoadFromStream checks the directory, reads up to the end of
 * the furthest image, runs ParseImage on every entry, picks the winner with Better and decodes it;
 * the members are assigned only once decoding has finished. SaveToStream writes the kept bytes
 * back unchanged. Draw stretches the decoded image onto a canvas, either blending by alpha or
 * combining by the mask.
 */
#include "platform/graphics/icon.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "platform/graphics/exceptions.h"
#include "platform/graphics/picture.h"
#include "platform/graphics/pixels.h"
#include "platform/graphics/strings.h"

namespace qz {

namespace {

// The directory header: two words that must read 0 and 1, then the image count.
constexpr std::int64_t kDirectorySize = 6;
// Each directory entry; the image's byte size sits at offset 8 and its offset from the file start
// at offset 12.
constexpr std::int64_t kEntrySize = 16;
// The smallest bitmap info header accepted; the palette follows the header.
constexpr std::uint32_t kInfoHeaderSize = 40;
// An image that starts with these eight bytes is read as PNG rather than as a bitmap.
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Throws EInvalidGraphic with the reason set into the icon message; it never returns.
[[noreturn]] void Damaged(const std::string& reason) {
    throw EInvalidGraphic(Format(msg::InvalidIcon, {reason}));
}

// Images are numbered from one in messages: index 0 gives "image 1".
std::string ImageName(std::size_t index) {
    return "image " + std::to_string(index + 1);
}

// Little-endian reads; the caller has already checked that the bytes exist.
std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// Big-endian, the byte order of PNG chunk fields.
std::uint32_t Be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// Where an image lies in the file, and what its header says.
struct TImage {
    // A view into the loaded file buffer; it is valid only while that buffer lives.
    std::span<const std::uint8_t> bytes;
    TIcon::TEntry entry;
    // Device-independent bitmaps only.
    std::uint32_t headerSize = 0;
    // Palette entries, four bytes each; left at 0 for 24- and 32-bit images.
    std::uint32_t colors = 0;
};

// The larger side limit a header may give: bigger values cannot be a
// picture's and would overflow the size arithmetic below.
constexpr std::uint32_t kMaxSide = 1u << 20;

// Throws for any image that cannot be decoded, so a bad image fails the whole load, even one that
// would not be shown.
TImage ParseImage(std::span<const std::uint8_t> bytes, std::size_t index) {
    TImage im;
    im.bytes = bytes;
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) {
        // The signature, then IHDR: length, type, width, height.
        if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
            Damaged(ImageName(index) + " is a PNG file without its header");
        // The IHDR data starts at byte 16: the 8-byte signature, then the 4-byte chunk length and
        // the 4-byte type.
        const std::uint32_t w = Be32(bytes.data() + 16), h = Be32(bytes.data() + 20);
        if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide)
            Damaged(ImageName(index) + " has an invalid size");
        // A PNG entry always reports 32 bits; its real depth is left to the PNG reader.
        im.entry = {static_cast<int>(w), static_cast<int>(h), 32, true};
        return im;
    }
    if (bytes.size() < kInfoHeaderSize)
        Damaged(ImageName(index) + " is too short for its header");
    const std::uint8_t* p = bytes.data();
    im.headerSize = Le32(p);
    const auto width = static_cast<std::int32_t>(Le32(p + 4));
    const auto height = static_cast<std::int32_t>(Le32(p + 8));
    const std::uint16_t planes = Le16(p + 12), bits = Le16(p + 14);
    const std::uint32_t compression = Le32(p + 16), used = Le32(p + 32);
    // The header must lie inside the image, because the palette offset is taken from it.
    if (im.headerSize < kInfoHeaderSize || im.headerSize > bytes.size())
        Damaged(ImageName(index) + " has an invalid header size");
    // The height counts the colour rows and the mask rows.
    if (width <= 0 || height <= 0 || height % 2 != 0 ||
        static_cast<std::uint32_t>(width) > kMaxSide ||
        static_cast<std::uint32_t>(height / 2) > kMaxSide)
        Damaged(ImageName(index) + " has an invalid size");
    if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        Damaged(ImageName(index) + " has an unsupported colour depth");
    if (compression != 0)
        Damaged(ImageName(index) + " has an unsupported compression");
    if (bits <= 8) {
        // A zero count of used colours means a full palette: 4 bits gives 16 entries; more than
        // that is rejected.
        im.colors = used == 0 ? 1u << bits : used;
        if (im.colors > (1u << bits))
            Damaged(ImageName(index) + " has too many colours");
    }
    im.entry = {width, height / 2, bits, false};
    return im;
}

// Whether `a` is shown rather than `b`: larger, then deeper.
bool Better(const TIcon::TEntry& a, const TIcon::TEntry& b) {
    // Areas are computed in 64 bits, since a kMaxSide by kMaxSide area does not fit in an int.
    const auto areaA = static_cast<std::int64_t>(a.Width) * a.Height;
    const auto areaB = static_cast<std::int64_t>(b.Width) * b.Height;
    if (areaA != areaB)
        return areaA > areaB;
    // On equal areas the deeper image wins; on a full tie the strict comparison keeps the earlier
    // image.
    return a.BitsPerPixel > b.BitsPerPixel;
}

// Rows are padded to whole 32-bit words: width 5 at 1 bit gives 4 bytes, width 3 at 24 bits gives
// 12.
std::int64_t Stride(std::int64_t width, int bits) {
    return (width * bits + 31) / 32 * 4;
}

}  // namespace

TIcon::TIcon() {
    // Icons are always transparent; the override below ignores later requests to change this.
    TGraphic::SetTransparent(true);
}

TIcon::~TIcon() = default;

const TGraphicClass* TIcon::StaticClass() {
    static const TGraphicClass cls{"TIcon", TGraphic::StaticClass(), &CreateGraphic<TIcon>};
    return &cls;
}

const TGraphicClass* TIcon::ClassType() const {
    return StaticClass();
}

void TIcon::SetWidth(int) {
    // The size comes from the file and cannot be set.
    throw EInvalidGraphicOperation(msg::ChangeIconSize);
}

void TIcon::SetHeight(int) {
    throw EInvalidGraphicOperation(msg::ChangeIconSize);
}

void TIcon::SetTransparent(bool) {}

void TIcon::Reset() {
    data_.clear();
    entries_.clear();
    // -1 means no image is shown.
    shown_ = -1;
    image_.Clear();
    mask_.clear();
    alphaBlended_ = false;
}

void TIcon::LoadFromStream(TStream& stream) {
    TDecodeBudget load;
    const std::int64_t start = stream.Position();
    // Entry offsets count from the current stream position, so everything is measured against
    // `start`.
    const std::int64_t available = std::max<std::int64_t>(stream.Size() - start, 0);
    std::uint8_t head[kDirectorySize];
    if (available < kDirectorySize)
        Damaged("the file is too short for its directory");
    stream.ReadBuffer(head, kDirectorySize);
    if (Le16(head) != 0 || Le16(head + 2) != 1)
        Damaged("the file is not an icon file");
    const std::uint16_t count = Le16(head + 4);
    if (count == 0)
        Damaged("the directory lists no images");
    // For example, a count of 3 gives 6 + 48 = 54 bytes.
    const std::int64_t directoryEnd = kDirectorySize + kEntrySize * count;
    if (directoryEnd > available)
        Damaged("the directory runs past the end of the file");
    // The directory is counted against the decode budget before its buffer is allocated.
    const TBudgetReservation directoryCounted(static_cast<std::uint64_t>(directoryEnd));
    std::vector<std::uint8_t> directory(static_cast<std::size_t>(directoryEnd - kDirectorySize));
    stream.ReadBuffer(directory.data(), static_cast<std::int64_t>(directory.size()));

    // Every image must lie after the directory and inside the file.
    std::int64_t end = directoryEnd;
    // Every entry is checked before any image data is read; 32-bit sizes and offsets add up in 64
    // bits without overflow.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = directory.data() + i * kEntrySize;
        const std::int64_t size = Le32(e + 8), offset = Le32(e + 12);
        // An image may not overlap the directory or run past the end of the file.
        if (size == 0 || offset < directoryEnd || offset + size > available)
            Damaged(ImageName(i) + " lies outside the file");
        end = std::max(end, offset + size);
    }
    // The buffer spans from the file start to the end of the furthest image, including any gaps
    // between images.
    const TBudgetReservation fileCounted(static_cast<std::uint64_t>(end));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(end));
    std::memcpy(data.data(), head, kDirectorySize);
    std::memcpy(data.data() + kDirectorySize, directory.data(), directory.size());
    // The stream already stands at directoryEnd after the two earlier reads.
    stream.ReadBuffer(data.data() + directoryEnd, end - directoryEnd);

    std::vector<TImage> images;
    std::vector<TEntry> entries;
    std::size_t best = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = directory.data() + i * kEntrySize;
        images.push_back(
            ParseImage(std::span<const std::uint8_t>(data.data() + Le32(e + 12), Le32(e + 8)), i));
        entries.push_back(images.back().entry);
        if (Better(entries[i], entries[best]))
            best = i;
    }

    const TImage& im = images[best];
    const int w = im.entry.Width, h = im.entry.Height;
    TBitmap image;
    image.SetPixelFormat(pf32bit);
    image.SetAlphaFormat(afDefined);
    std::vector<std::uint8_t> mask;
    bool blended = false;
    if (im.entry.Png) {
        // PNG images are decoded by whatever reader is registered for "png".
        const TGraphicClass* png = TPicture::GraphicClassOf("png");
        if (png == nullptr || png->Create == nullptr)
            Damaged(ImageName(best) + " is a PNG file, and no PNG reader is registered");
        std::unique_ptr<TGraphic> g = png->Create();
        const TBudgetReservation copyCounted(im.bytes.size());
        TMemoryStream source(im.bytes);
        try {
            g->LoadFromStream(source);
        } catch (const EAbort&) {
            throw;
        } catch (const Exception& error) {
            Damaged(ImageName(best) + ": " + error.Message());
        }
        // The reader has to produce a non-empty TBitmap for its rows to be copied.
        const auto* decoded = dynamic_cast<const TBitmap*>(g.get());
        if (decoded == nullptr || decoded->Empty())
            Damaged(ImageName(best) + " gives no picture");
        image.SetSize(decoded->Width(), decoded->Height());
        for (int y = 0; y < decoded->Height(); ++y)
            decoded->ScanLineToBGRA(y, static_cast<std::uint8_t*>(image.ScanLine(y)));
        // A PNG image carries its own alpha, so its mask stays empty.
        blended = true;
    } else {
        const int bits = im.entry.BitsPerPixel;
        // The layout after the header is the palette, then the colour rows, then the mask rows.
        // For example, 32x32 at 8 bits with 256 colours puts colours at 1064 and the mask at 2088,
        // and needs 2216 bytes.
        const std::int64_t colourStride = Stride(w, bits), maskStride = Stride(w, 1);
        const std::int64_t paletteAt = im.headerSize;
        const std::int64_t colourAt = paletteAt + 4 * static_cast<std::int64_t>(im.colors);
        const std::int64_t maskAt = colourAt + colourStride * h;
        const auto size = static_cast<std::int64_t>(im.bytes.size());
        // A 32-bit image may come without its mask: its alpha says it all.
        const bool hasMask = maskAt + maskStride * h <= size;
        // Only a 32-bit image may omit its mask, and even then its colour rows must be complete.
        if (!hasMask && (bits != 32 || maskAt > size))
            Damaged(ImageName(best) + " is shorter than its pixels and mask");
        // The mask buffer is counted against the budget before it is allocated.
        const TBudgetReservation maskCounted(static_cast<std::uint64_t>(w) * h);
        image.SetSize(w, h);
        mask.resize(static_cast<std::size_t>(w) * h);
        const std::uint8_t* palette = im.bytes.data() + paletteAt;
        bool anyAlpha = false;
        for (int y = 0; y < h; ++y) {
            // Rows are stored bottom row first.
            const std::uint8_t* src = im.bytes.data() + colourAt + colourStride * (h - 1 - y);
            const std::uint8_t* andRow =
                hasMask ? im.bytes.data() + maskAt + maskStride * (h - 1 - y) : nullptr;
            auto* out = static_cast<std::uint8_t*>(image.ScanLine(y));
            for (int x = 0; x < w; ++x) {
                std::uint8_t* px = out + 4 * x;
                if (bits <= 8) {
                    // Indices are packed with the high bits first: at 4 bits, x = 2 gives shift 4
                    // and x = 3 gives shift 0.
                    const int perByte = 8 / bits;
                    const int shift = 8 - bits * (x % perByte + 1);
                    const std::uint32_t index = (src[x / perByte] >> shift) & ((1u << bits) - 1);
                    // An index beyond the palette gives black.
                    if (index < im.colors)
                        std::memcpy(px, palette + 4 * index, 3);
                    else
                        std::memset(px, 0, 3);
                    // The alpha for palette images is filled in from the mask afterwards.
                    px[3] = 0;
                } else {
                    // The first three bytes of a pixel (blue, green, red) are copied; pixels are 3
                    // or 4 bytes apart.
                    std::memcpy(px, src + (bits / 8) * x, 3);
                    px[3] = bits == 32 ? src[4 * x + 3] : 0;
                    anyAlpha = anyAlpha || px[3] != 0;
                }
                // Mask bits run high bit first; a 1 keeps the destination, and a missing mask
                // counts as all 0.
                mask[static_cast<std::size_t>(y) * w + x] =
                    andRow ? (andRow[x / 8] >> (7 - x % 8)) & 1 : 0;
            }
        }
        // A 32-bit image whose alpha is all 0 was made for the mask.
        blended = bits == 32 && anyAlpha;
        // The mask becomes alpha: bit 1 gives 0 (transparent), bit 0 gives 255.
        if (!blended) {
            for (int y = 0; y < h; ++y) {
                auto* out = static_cast<std::uint8_t*>(image.ScanLine(y));
                for (int x = 0; x < w; ++x)
                    out[4 * x + 3] = mask[static_cast<std::size_t>(y) * w + x] ? 0 : 255;
            }
        }
    }

    // The state is replaced only here, after every check and decode has passed.
    data_ = std::move(data);
    entries_ = std::move(entries);
    shown_ = static_cast<int>(best);
    image_.Assign(&image);
    image_.SetAlphaFormat(afDefined);
    mask_ = std::move(mask);
    alphaBlended_ = blended;
    // The stream is left after the furthest image's last byte.
    stream.SetPosition(start + end);
}

void TIcon::SaveToStream(TStream& stream) {
    // Writes the file bytes as they were read; an empty icon writes nothing.
    stream.WriteBuffer(data_.data(), static_cast<std::int64_t>(data_.size()));
}

void TIcon::Assign(const TGraphic* source) {
    if (source == nullptr) {
        Reset();
        return;
    }
    const auto* icon = dynamic_cast<const TIcon*>(source);
    if (icon == nullptr)
        throw EInvalidGraphic(Format(msg::CannotAssign, {source->ClassType()->ClassName, "TIcon"}));
    // Assigning an icon to itself changes nothing.
    if (icon == this)
        return;
    data_ = icon->data_;
    entries_ = icon->entries_;
    shown_ = icon->shown_;
    image_.Assign(&icon->image_);
    mask_ = icon->mask_;
    alphaBlended_ = icon->alphaBlended_;
}

// Draws the shown image stretched into rect on the canvas.
void TIcon::Draw(TCanvas& canvas, const TRect& rect) {
    const int sw = image_.Width(), sh = image_.Height();
    const std::int64_t dw = static_cast<std::int64_t>(rect.Right) - rect.Left;
    const std::int64_t dh = static_cast<std::int64_t>(rect.Bottom) - rect.Top;
    if (sw == 0 || sh == 0 || dw == 0 || dh == 0)
        return;
    // Destination pixel i takes source pixel floor(i * s / |d|); only the
    // pixels that fall on the bitmap are visited.
    const TPoint origin = canvas.ViewportOrg();
    const auto [i0, i1] = pixels::VisibleSpan(static_cast<std::int64_t>(rect.Left) + origin.X, dw,
                                              canvas.Bitmap().Width());
    const auto [j0, j1] = pixels::VisibleSpan(static_cast<std::int64_t>(rect.Top) + origin.Y, dh,
                                              canvas.Bitmap().Height());
    // A negative extent mirrors the image: with dw = -4, i = 1 lands at rect.Left - 1.
    const int stepX = dw < 0 ? -1 : 1, stepY = dh < 0 ? -1 : 1;
    const std::int64_t nx = dw * stepX, ny = dh * stepY;
    for (std::int64_t j = j0; j < j1; ++j) {
        // For example, with sh = 16 and ny = 32, row j = 5 reads source row 2.
        const auto v = static_cast<int>(j * sh / ny);
        const auto* row = static_cast<const std::uint8_t*>(image_.ScanLine(v));
        const auto y = static_cast<int>(rect.Top + stepY * j);
        for (std::int64_t i = i0; i < i1; ++i) {
            const auto u = static_cast<int>(i * sw / nx);
            const auto x = static_cast<int>(rect.Left + stepX * i);
            // Pixel gives -1 off the bitmap; clipping is left to SetPixel.
            const TColor dest = canvas.Pixel(x, y);
            if (dest < 0)
                continue;
            const std::uint8_t* px = row + 4 * u;
            const int b = px[0], g = px[1], r = px[2];
            if (alphaBlended_) {
                const int a = px[3];
                // Alpha 0 leaves the pixel untouched. The mix rounds to the nearest value: a =
                // 128, s = 255, d = 0 gives 128.
                if (a == 0)
                    continue;
                auto mix = [a](int s, int d) {
                    return static_cast<std::uint8_t>((s * a + d * (255 - a) + 127) / 255);
                };
                canvas.SetPixel(
                    x, y,
                    RGB(mix(r, GetRValue(dest)), mix(g, GetGValue(dest)), mix(b, GetBValue(dest))));
            } else {
                const bool keep = mask_[static_cast<std::size_t>(v) * sw + u] != 0;
                const TColor colour =
                    RGB(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                        static_cast<std::uint8_t>(b));
                // Where the mask is 1 the destination is XORed with the colour, so black keeps it;
                // where the mask is 0 the colour replaces it. Unchanged pixels are not written.
                const TColor result = (keep ? dest : 0) ^ colour;
                if (result != dest)
                    canvas.SetPixel(x, y, result);
            }
        }
    }
}

}  // namespace qz
