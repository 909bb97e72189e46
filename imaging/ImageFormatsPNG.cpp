// The PNG reader of ImageFormats.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "imaging/ImageFormatsPNG.h"
#include "imaging/PNGFilters.h"
#include "platform/graphics/budget.h"
#include "platform/graphics/exceptions.h"

using qz::TGraphicClass;

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;
constexpr std::uint32_t kMaxDimension = 0x7FFFFFFF;
constexpr const char* kPNG = "PNG";

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::uint16_t BigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

[[noreturn]] void RaiseInvalidFormat() {
    RaiseImageErrorFmt(LoadImageString(SInvalidImage), {kPNG});
}

// Scales a 16-bit sample to 8 bits the way the colour manager does.
std::uint8_t Scale16(std::uint16_t v) {
    return static_cast<std::uint8_t>(MulDiv16(v, 255, 65535));
}

// Whether a bit depth is allowed for a colour type.
bool ValidColorFormat(int colorType, int bitDepth) {
    switch (colorType) {
        case 0:
            return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 ||
                   bitDepth == 16;
        case 3:
            return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
        case 2:
        case 4:
        case 6:
            return bitDepth == 8 || bitDepth == 16;
        default:
            return false;
    }
}

// The value a grey sample of a bKGD or tRNS chunk has in the bitmap: an
// index into its grey palette. -1 for a value the bit depth cannot hold.
int GreyIndex(std::uint16_t v, int bitDepth) {
    if (bitDepth == 16)
        return Scale16(v);
    if (v > (1u << bitDepth) - 1)
        return -1;
    return bitDepth == 2 ? v * 15 / 3 : v;
}

}  // namespace

// The state of one load: the decoder, chunk and row buffers live only here.
struct TPNGGraphic::TLoad {
    qz::TStream* stream = nullptr;
    std::int64_t base = 0;
    std::int64_t size = 0;

    // The current chunk.
    std::uint32_t length = 0;
    std::uint8_t type[4] = {};
    std::uint32_t crc = 0;
    std::vector<std::uint8_t> chunk;
    qz::TBudgetReservation chunkBudget;

    // IHDR.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;

    // The image data inflated chunk by chunk: made only when the whole run
    // of image data cannot be inflated at once.
    std::unique_ptr<TLZ77Decoder> decoder;
    const std::uint8_t* idatPosition = nullptr;
    std::uint32_t idatSize = 0;
    // The header after an image data chunk is read only when needed, so a
    // file cut after its last image data still shows every row.
    bool headerPending = false;
    int sourceBPP = 1;
    // The gamma of the last gAMA chunk, given to the colour manager only
    // when something reads it: a run of gAMA chunks builds one gamma table,
    // not one each.
    std::optional<float> gamma;

    qz::HPALETTE palette;
    bool sawPalette = false;
    bool sawImageData = false;
    // tRNS of grey and RGB images, kept until the bitmap's colours are known.
    int transparentSamples = 0;
    std::uint16_t transparent[3] = {};
    // bKGD: an index of an indexed bitmap, or a colour.
    int backgroundIndex = -1;
    qz::TColor background = qz::clWhite;

    qz::TRect progressRect;
    // Rows of a non-interlaced image written so far; the rest get the
    // background when the load ends.
    std::uint32_t rowsDone = 0;
    bool filledAll = false;

    bool IsChunk(const char* name) const {
        for (int i = 0; i < 4; ++i) {
            if ((type[i] & ~0x20) != (static_cast<std::uint8_t>(name[i]) & ~0x20))
                return false;
        }
        return true;
    }
    bool IsCritical() const { return (type[0] & 0x20) == 0; }

    // Reads the next chunk header; false when the stream cannot hold it or
    // the data and CRC it announces.
    bool TryHeader() {
        const std::int64_t left = size - stream->Position();
        if (left < 8)
            return false;
        std::uint8_t h[8];
        stream->ReadBuffer(h, 8);
        length = BigEndian32(h);
        std::memcpy(type, h + 4, 4);
        crc = libdeflate_crc32(0, type, 4);
        return length <= kMaxChunkLength && static_cast<std::int64_t>(length) + 4 <= left - 8;
    }
    void SkipData() { stream->Seek(static_cast<std::int64_t>(length) + 4, qz::soCurrent); }
};

TPNGGraphic::TPNGGraphic() = default;
TPNGGraphic::~TPNGGraphic() = default;

const TGraphicClass* TPNGGraphic::StaticClass() {
    static const TGraphicClass cls{"TPNGGraphic", TImageFileGraphic::StaticClass(),
                                   &qz::CreateGraphic<TPNGGraphic>,
                                   static_cast<bool (*)(qz::TStream&)>(&TPNGGraphic::CanLoad)};
    return &cls;
}

const TGraphicClass* TPNGGraphic::ClassType() const {
    return StaticClass();
}

bool TPNGGraphic::CanLoad(qz::TStream& Stream) {
    const std::int64_t at = Stream.Position();
    bool ok = false;
    try {
        std::uint8_t s[8];
        ok = Stream.Size() - at > 8 && Stream.Read(s, 8) == 8 && std::memcmp(s, kSignature, 8) == 0;
    } catch (...) {
        Stream.SetPosition(at);
        throw;
    }
    Stream.SetPosition(at);
    return ok;
}

std::uint32_t TPNGGraphic::LoadAndSwapHeader(TLoad& L) {
    // A length beyond the stream is refused before anything is allocated,
    // read or skipped.
    if (!L.TryHeader())
        RaiseInvalidFormat();
    return L.length;
}

void TPNGGraphic::ReadDataAndCheckCRC(TLoad& L) {
    if (L.chunk.size() < L.length) {
        L.chunkBudget.Resize(L.length);
        L.chunk.resize(L.length);
    }
    if (!ReadData(L, L.chunk.data()))
        RaiseImageErrorFmt(LoadImageString(SCRCError), {kPNG});
}

bool TPNGGraphic::ReadData(TLoad& L, std::uint8_t* Data) {
    L.stream->ReadBuffer(Data, L.length);
    std::uint8_t stored[4];
    L.stream->ReadBuffer(stored, 4);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    return true;
#else
    // (The CRC of no bytes is the type's; a null buffer would give 0.)
    return (L.length ? libdeflate_crc32(L.crc, Data, L.length) : L.crc) == BigEndian32(stored);
#endif
}

bool TPNGGraphic::ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) {
    TImageFileGraphic::ReadImageProperties(Stream, ImageIndex);
    TImageProperties& P = imageProperties_;
    TLoad L;
    L.stream = &Stream;
    L.size = Stream.Size();
    std::uint8_t signature[8];
    if (Stream.Read(signature, 8) != 8 || std::memcmp(signature, kSignature, 8) != 0)
        return false;
    if (!L.TryHeader() || !L.IsChunk("IHDR") || L.length != 13)
        return false;
    P.Options.Include(ioBigEndian);
    ReadDataAndCheckCRC(L);
    const std::uint8_t* h = L.chunk.data();
    const std::uint32_t width = BigEndian32(h), height = BigEndian32(h + 4);
    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension)
        return false;
    P.Width = width;
    P.Height = height;
    const int bitDepth = h[8], colorType = h[9];
    P.Compression = h[10] == 0 ? ctLZ77 : ctUnknown;
    P.BitsPerSample = static_cast<std::uint8_t>(bitDepth);
    P.SamplesPerPixel = colorType == 2 ? 3 : colorType == 6 ? 4 : 1;
    switch (colorType) {
        case 0:
            P.ColorScheme = csG;
            break;
        case 2:
            P.ColorScheme = csRGB;
            break;
        case 3:
            P.ColorScheme = csIndexed;
            break;
        case 4:
            P.ColorScheme = csGA;
            break;
        case 6:
            P.ColorScheme = csRGBA;
            break;
        default:
            P.ColorScheme = csUnknown;
    }
    P.BitsPerPixel = static_cast<std::uint8_t>(P.SamplesPerPixel * P.BitsPerSample);
    P.FilterMode = h[11];
    P.Interlaced = h[12] != 0;
    P.HasAlpha = P.ColorScheme == csGA || P.ColorScheme == csRGBA || P.ColorScheme == csBGRA;

    // The file gamma, when a gAMA chunk comes before the end. A stream that
    // ends early still has a usable header: the load reports what is wrong.
    for (;;) {
        if (!L.TryHeader())
            return true;
        if (L.IsChunk("gAMA"))
            break;
        L.SkipData();
        if (L.IsChunk("IEND"))
            return true;
    }
    if (L.length != 4)
        return true;
    ReadDataAndCheckCRC(L);
    P.FileGamma = static_cast<float>(BigEndian32(L.chunk.data()) / 100000.0);
    return true;
}

namespace {

// Source and target description of a colour type; samples per pixel are the
// same on both sides.
void Describe(TColorManager& cm, TColorScheme source, TColorScheme target, std::uint8_t samples,
              std::uint8_t sourceBits, std::uint8_t targetBits) {
    cm.SetSourceColorScheme(source);
    cm.SetTargetColorScheme(target);
    cm.SetSourceSamplesPerPixel(samples);
    cm.SetTargetSamplesPerPixel(samples);
    cm.SetSourceBitsPerSample(sourceBits);
    cm.SetTargetBitsPerSample(targetBits);
}

}  // namespace

int TPNGGraphic::SetupColorDepth(int ColorType, int BitDepth) {
    if (!ValidColorFormat(ColorType, BitDepth))
        RaiseImageErrorFmt(LoadImageString(SInvalidColorFormat), {kPNG});
    TColorManager& cm = ColorManager();
    const auto depth = static_cast<std::uint8_t>(BitDepth);
    // 2-bit samples become 4-bit pixels, 16-bit ones 8-bit.
    const std::uint8_t packed = depth == 2 ? 4 : depth == 16 ? 8 : depth;
    switch (ColorType) {
        case 0:
            Describe(cm, csG, csG, 1, depth, packed);
            SetPixelFormat(cm.GetPixelFormat(1));
            SetPalette(cm.CreateGrayscalePalette(false));
            return (BitDepth + 7) / 8;
        case 2:
            Describe(cm, csRGB, csBGR, 3, depth, 8);
            SetPixelFormat(qz::pf24bit);
            return BitDepth * 3 / 8;
        case 3:
            Describe(cm, csIndexed, csIndexed, 1, depth, packed);
            SetPixelFormat(cm.GetPixelFormat(1));
            return 1;
        case 4:
            // The alpha sample is read past and dropped.
            Describe(cm, csGA, csIndexed, 1, depth, 8);
            SetPixelFormat(qz::pf8bit);
            SetPalette(cm.CreateGrayscalePalette(false));
            return BitDepth * 2 / 8;
        default:  // 6
            Describe(cm, csRGBA, csBGRA, 4, depth, 8);
            SetPixelFormat(qz::pf32bit);
            return BitDepth * 4 / 8;
    }
}

void TPNGGraphic::LoadBackgroundColor(TLoad& L) {
    // A chunk of the wrong size for the colour type is ignored.
    const std::uint32_t expected = L.colorType == 0 || L.colorType == 4   ? 2
                                   : L.colorType == 2 || L.colorType == 6 ? 6
                                                                          : 1;
    if (L.length != expected) {
        L.SkipData();
        return;
    }
    ReadDataAndCheckCRC(L);
    const std::uint8_t* d = L.chunk.data();
    L.backgroundIndex = -1;
    L.background = qz::clWhite;
    if (L.colorType == 0 || L.colorType == 4) {
        L.backgroundIndex = GreyIndex(BigEndian16(d), L.bitDepth);
    } else if (L.colorType == 2 || L.colorType == 6) {
        std::uint8_t rgb[3];
        for (int c = 0; c < 3; ++c) {
            const std::uint16_t v = BigEndian16(d + 2 * c);
            rgb[c] = L.bitDepth == 16 ? Scale16(v) : static_cast<std::uint8_t>(v);
        }
        L.background = qz::RGB(rgb[0], rgb[1], rgb[2]);
    } else if (d[0] < L.palette.Count()) {
        L.backgroundIndex = d[0];
    }
}

void TPNGGraphic::LoadTransparency(TLoad& L) {
    const std::uint32_t expected = L.colorType == 0 ? 2 : L.colorType == 2 ? 6 : 0;
    if (expected == 0 || L.length != expected) {
        // Alpha of palette entries and wrong sizes have no effect on the
        // image; the data still has to be sound.
        if (L.length <= 256 * 3) {
            ReadDataAndCheckCRC(L);
        } else {
            L.SkipData();
        }
        return;
    }
    ReadDataAndCheckCRC(L);
    L.transparentSamples = static_cast<int>(expected / 2);
    for (int c = 0; c < L.transparentSamples; ++c)
        L.transparent[c] = BigEndian16(L.chunk.data() + 2 * c);
}

namespace {

// The bitmap's colours are known now: the transparent colour of tRNS is the
// colour such pixels have in the bitmap.
qz::TColor TransparentColorOf(const TPNGGraphic& g, const TColorManager& cm, int colorType,
                              int bitDepth, int samples, const std::uint16_t* v) {
    if (colorType == 0 && samples == 1) {
        const int index = GreyIndex(v[0], bitDepth);
        const qz::HPALETTE palette = g.Palette();
        if (index < 0 || index >= palette.Count())
            return qz::clNone;
        const qz::TPaletteEntry e = palette.Entries()[static_cast<std::size_t>(index)];
        return qz::RGB(e.peRed, e.peGreen, e.peBlue);
    }
    if (colorType == 2 && samples == 3) {
        std::uint8_t rgb[3];
        for (int c = 0; c < 3; ++c) {
            if (bitDepth == 8 && v[c] > 255)
                return qz::clNone;
            rgb[c] = bitDepth == 16 ? Scale16(v[c]) : static_cast<std::uint8_t>(v[c]);
            if (cm.TargetOptions.Contains(coApplyGamma))
                rgb[c] = cm.GammaTable()[rgb[c]];
        }
        return qz::RGB(rgb[0], rgb[1], rgb[2]);
    }
    return qz::clNone;
}

// Rows [from, to) of the bitmap get the background: the bKGD index of an
// indexed bitmap, else the nearest colour to the background colour. One row
// is filled, the rest are copies; and of that row only the first 32 pixels are
// drawn, which in every format is a whole number of the colour's byte
// pattern, and then copied along: no pixel is set one at a time beyond them.
void FillRows(qz::TBitmap& b, int from, int to, int index, qz::TColor colour) {
    if (from >= to)
        return;
    const qz::TPixelFormat f = b.PixelFormat();
    const int bits = qz::BitsPerPixel(f);
    const bool indexed = f == qz::pf1bit || f == qz::pf4bit || f == qz::pf8bit;
    const auto stride = static_cast<std::size_t>(b.ScanLineSize());
    auto* first = static_cast<std::uint8_t*>(b.ScanLine(from));
    if (indexed && index >= 0 && index < (1 << bits)) {
        const int v = f == qz::pf8bit ? index : f == qz::pf4bit ? index * 0x11 : index ? 0xFF : 0;
        std::memset(first, v, stride);
    } else {
        constexpr int kPattern = 32;
        b.Canvas().Brush.Color = colour;
        b.Canvas().FillRect(qz::Rect(0, from, std::min(b.Width(), kPattern), from + 1));
        const std::uint64_t rowBits = static_cast<std::uint64_t>(b.Width()) * bits;
        const auto used = static_cast<std::size_t>((rowBits + 7) / 8);
        for (std::size_t done = kPattern * bits / 8; done < used; done *= 2)
            std::memcpy(first + done, first, std::min(done, used - done));
        // Bits of the last byte that lie past the row stay 0, as drawn.
        if (b.Width() > kPattern && rowBits % 8)
            first[used - 1] &= static_cast<std::uint8_t>(0xFF00 >> (rowBits % 8));
    }
    for (int y = from + 1; y < to; ++y)
        std::memcpy(b.ScanLine(y), first, stride);
}

}  // namespace

bool TPNGGraphic::ReadRow(TLoad& L, std::uint8_t* Buffer, std::size_t Count) {
    if (!L.decoder) {
        L.decoder = std::make_unique<TLZ77Decoder>(Z_PARTIAL_FLUSH, false);
        // Every chunk's CRC already covers the stream's bytes.
        L.decoder->SetStreamCheck(false);
        L.decoder->DecodeInit();
    }
    std::uint8_t* at = Buffer;
    std::uint8_t* const end = Buffer + Count;
    TLZ77Decoder& d = *L.decoder;
    for (;;) {
        if (d.GetAvailableInput() == 0) {
            L.idatSize = 0;
            while (L.idatSize == 0) {
                if (L.headerPending) {
                    LoadAndSwapHeader(L);
                    L.headerPending = false;
                }
                // No more image data: the row stays unfinished.
                if (!L.IsChunk("IDAT"))
                    return false;
                ReadDataAndCheckCRC(L);
                L.idatPosition = L.chunk.data();
                L.idatSize = L.length;
                L.headerPending = true;
            }
        } else {
            L.idatSize = d.GetAvailableInput();
        }
        const void* source = L.idatPosition;
        void* target = at;
        d.Decode(source, target, static_cast<std::int32_t>(L.idatSize),
                 static_cast<std::int32_t>(end - at));
        L.idatPosition = static_cast<const std::uint8_t*>(source);
        at = static_cast<std::uint8_t*>(target);
        if (d.LastResult() == Z_STREAM_END)
            break;
        if (d.LastResult() != Z_OK)
            RaiseImageErrorFmt(LoadImageString(SCompression), {kPNG});
        if (at == end)
            return true;
    }
    if (d.GetAvailableOutput() > 0 || d.GetAvailableInput() > 0)
        RaiseImageErrorFmt(LoadImageString(SExtraCompressedData), {kPNG});
    return true;
}

namespace {

// Inflates a zlib stream that decodes to exactly `size` bytes and ends with
// the packed data; its header must be one zlib takes (a window of at most
// 32 KB, no preset dictionary). The checksum is not looked at, as the
// chunks' CRCs cover the bytes.
bool InflateWhole(const std::uint8_t* packed, std::size_t count, std::uint8_t* out,
                  std::size_t size) {
    if (count < 6 || (packed[0] & 0x0F) != 8 || packed[0] >> 4 > 7 ||
        (packed[0] << 8 | packed[1]) % 31 != 0 || (packed[1] & 0x20) != 0)
        return false;
    libdeflate_decompressor* const inflater = ThreadInflater();
    std::size_t consumed = 0, produced = 0;
    return inflater &&
           libdeflate_deflate_decompress_ex(inflater, packed + 2, count - 2, out, size, &consumed,
                                            &produced) == LIBDEFLATE_SUCCESS &&
           produced == size && consumed + 6 == count;
}

// An interlace pass (the whole picture is one pass of steps 1).
struct TPass {
    std::uint32_t rowStart, columnStart, rowStep, columnStep;
    std::uint8_t mask;
};
constexpr TPass kAdam7[7] = {{0, 0, 8, 8, 0x80}, {0, 4, 8, 8, 0x08}, {4, 0, 8, 4, 0x88},
                             {0, 2, 4, 4, 0x22}, {2, 0, 4, 2, 0xAA}, {0, 1, 2, 2, 0x55},
                             {1, 0, 2, 1, 0xFF}};
constexpr TPass kWhole[1] = {{0, 0, 1, 1, 0xFF}};

}  // namespace

// Inflated image data, counted in the decode budget.
struct TPNGGraphic::TInflated {
    qz::TBudgetReservation counted;
    std::unique_ptr<std::uint8_t[]> data;
};

std::uint8_t* TPNGGraphic::InflateImageData(TLoad& L, std::uint64_t Size, TInflated& Out) {
    const std::int64_t start = L.stream->Position();
    // The image data cannot be longer than the rest of the stream.
    const auto left = static_cast<std::uint64_t>(L.size - start);
    if (Size == 0 || Size > SIZE_MAX - left || Size + left > qz::TDecodeBudget::Available())
        return nullptr;
    const std::uint32_t length = L.length, crc = L.crc;
    std::uint8_t type[4];
    std::memcpy(type, L.type, 4);

    qz::TBudgetReservation packedCounted(left);
    const std::unique_ptr<std::uint8_t[]> packed(new std::uint8_t[left]);
    std::size_t count = 0;
    bool sound = true;
    while (sound) {
        sound = ReadData(L, packed.get() + count);
        count += L.length;
        // A file cut short goes row by row, to keep the rows it has.
        sound = sound && L.TryHeader();
        if (!L.IsChunk("IDAT"))
            break;
    }
    if (sound) {
        Out.counted.Resize(Size);
        Out.data.reset(new std::uint8_t[Size]);
        if (InflateWhole(packed.get(), count, Out.data.get(), Size))
            return Out.data.get();
        Out.data.reset();
        Out.counted.Resize(0);
    }
    L.stream->SetPosition(start);
    L.length = length;
    L.crc = crc;
    std::memcpy(L.type, type, 4);
    return nullptr;
}

void TPNGGraphic::LoadIDAT(TLoad& L) {
    Progress(qz::psStarting, 0, false, L.progressRect, LoadImageString(STransfering));
    if (PixelFormat() == qz::pfDevice)
        L.sourceBPP = SetupColorDepth(L.colorType, L.bitDepth);
    const int sampleFactor = L.bitDepth == 16 ? L.sourceBPP / 2 : L.sourceBPP;
    if (L.palette)
        SetPalette(L.palette);
    // Bytes of a filtered row of a pass, its filter type included.
    auto rowBytes = [&](const TPass& p) -> std::uint64_t {
        const std::uint64_t width = (L.width - p.columnStart + p.columnStep - 1) / p.columnStep;
        return (width * static_cast<unsigned>(L.bitDepth) + 7) / 8 *
                   static_cast<unsigned>(sampleFactor) +
               1;
    };
    // The two row buffers and the bitmap are counted against the decode
    // budget before either is allocated.
    const std::uint64_t rowLength = rowBytes(kWhole[0]);
    const qz::TBudgetReservation rowsCounted(2 * rowLength);
    // Every row is decoded or filled with the background, to the last byte
    // where pixels are whole bytes.
    if (qz::BitsPerPixel(PixelFormat()) >= 8) {
        SetSizeForOverwrite(static_cast<int>(L.width), static_cast<int>(L.height));
    } else {
        SetSize(static_cast<int>(L.width), static_cast<int>(L.height));
    }
    if (L.colorType == 6)
        SetAlphaFormat(qz::afDefined);
    if (L.transparentSamples) {
        const qz::TColor c = TransparentColorOf(*this, ColorManager(), L.colorType, L.bitDepth,
                                                L.transparentSamples, L.transparent);
        if (c != qz::clNone) {
            SetTransparentColor(c);
            SetTransparent(true);
        }
    }

    const bool interlaced = L.interlace != 0;
    const std::span<const TPass> passes =
        interlaced ? std::span<const TPass>(kAdam7) : std::span<const TPass>(kWhole);
    const auto height = static_cast<int>(L.height);
    auto passRows = [&](const TPass& p) -> std::uint64_t {
        if (p.columnStart >= L.width || p.rowStart >= L.height)
            return 0;
        return (L.height - p.rowStart + p.rowStep - 1) / p.rowStep;
    };
    std::uint64_t total = 0;
    for (const TPass& p : passes)
        total += passRows(p) * rowBytes(p);
    // The whole image data at once where it is sound and fits the budget;
    // else row by row, which raises at the row where damage shows.
    TInflated inflated;
    std::uint8_t* next = InflateImageData(L, total, inflated);

    if (interlaced) {
        FillRows(*this, 0, height, L.backgroundIndex, L.background);
        L.filledAll = true;
    }
    // Rows are undone in place: in the inflated data the row above is the
    // one before; row by row it is the other buffer. The first row of a pass
    // has zeros above.
    std::vector<std::uint8_t> rowA(rowLength), rowB(rowLength);
    std::uint8_t* current = rowA.data();
    std::uint8_t* previous = rowB.data();
    TColorManager& cm = ColorManager();
    const std::size_t bpp = static_cast<std::size_t>(L.sourceBPP);
    for (std::size_t pass = 0; pass < passes.size(); ++pass) {
        const TPass& p = passes[pass];
        if (passRows(p) == 0)
            continue;
        const auto length = static_cast<std::size_t>(rowBytes(p));
        if (next) {
            previous = rowB.data();
        } else {
            std::memset(previous, 0, length);
        }
        for (auto y = static_cast<int>(p.rowStart); y < height; y += static_cast<int>(p.rowStep)) {
            if (next) {
                current = next;
                next += length;
            } else if (!ReadRow(L, current, length)) {
                SkipImageData(L);
                return;
            }
            if (current[0] > 4)
                RaiseInvalidFormat();
            png::ApplyFilter(current[0], current + 1, length - 1, bpp, previous + 1);
            cm.ConvertRow({current + 1}, ScanLine(y), L.width, p.mask);
            if (next) {
                previous = current;
            } else {
                std::swap(current, previous);
            }
            if (!interlaced)
                L.rowsDone = static_cast<std::uint32_t>(y) + 1;
            // Progress follows the last pass, the only one when not interlaced.
            if (pass + 1 == passes.size()) {
                const int shown = interlaced ? y + static_cast<int>(p.rowStep) : y;
                Progress(qz::psRunning, static_cast<std::uint8_t>(qz::MulDiv(shown, 100, height)),
                         false, L.progressRect, "");
                ++L.progressRect.Top;
                ++L.progressRect.Bottom;
            }
        }
    }
    SkipImageData(L);
}

void TPNGGraphic::ApplyGamma(TLoad& L) {
    if (L.gamma) {
        ColorManager().SetGamma(*L.gamma, 2.2f);
        L.gamma.reset();
    }
}

void TPNGGraphic::SkipImageData(TLoad& L) {
    // Image data beyond the last row is skipped.
    if (L.headerPending) {
        LoadAndSwapHeader(L);
        L.headerPending = false;
    }
    while (L.IsChunk("IDAT")) {
        ReadDataAndCheckCRC(L);
        LoadAndSwapHeader(L);
    }
}

void TPNGGraphic::LoadFromStream(qz::TStream& Stream) {
    qz::TDecodeBudget load(Stream);
    Clear();
    // Nothing of an earlier load (gamma, options, depths) carries over.
    ColorManager() = TColorManager();
    TLoad L;
    L.stream = &Stream;
    L.base = Stream.Position();
    L.size = Stream.Size();
    if (!ReadImageProperties(Stream, 0))
        RaiseInvalidFormat();
    Stream.SetPosition(L.base + 8);
    const TImageProperties& P = imageProperties_;
    L.progressRect = qz::Rect(0, 0, static_cast<int>(P.Width), 1);
    Progress(qz::psStarting, 0, false, L.progressRect, LoadImageString(SPreparing));

    auto finishRows = [&] {
        // Rows the image data did not reach show the background.
        if (!L.filledAll && !Empty())
            FillRows(*this, static_cast<int>(L.rowsDone), Height(), L.backgroundIndex,
                     L.background);
    };
    try {
        LoadAndSwapHeader(L);
        ColorManager().SourceOptions = TConvertOptions{coNeedByteSwap};
        ReadDataAndCheckCRC(L);
        const std::uint8_t* h = L.chunk.data();
        L.width = BigEndian32(h);
        L.height = BigEndian32(h + 4);
        L.bitDepth = h[8];
        L.colorType = h[9];
        L.interlace = h[12];
        if (P.Compression != ctLZ77) {
            RaiseImageErrorFmt(LoadImageString(SNotSupported),
                               {LoadImageString(SCompressionScheme), kPNG});
        }
        if (h[11] != 0 || L.interlace > 1)
            RaiseInvalidFormat();
        if (!ValidColorFormat(L.colorType, L.bitDepth))
            RaiseImageErrorFmt(LoadImageString(SInvalidColorFormat), {kPNG});

        LoadAndSwapHeader(L);
        for (;;) {
            if (!L.IsChunk("gAMA"))
                ApplyGamma(L);
            if (L.IsChunk("IDAT")) {
                if (L.sawImageData) {
                    // A second run of image data has nothing left to fill.
                    ReadDataAndCheckCRC(L);
                    LoadAndSwapHeader(L);
                    continue;
                }
                if (L.colorType == 3 && !L.sawPalette)
                    RaiseImageErrorFmt(LoadImageString(SInvalidPalette), {kPNG});
                L.sawImageData = true;
                Progress(qz::psEnding, 0, false, L.progressRect, "");
                LoadIDAT(L);
                continue;
            }
            if (L.IsChunk("PLTE")) {
                if (L.length % 3 != 0)
                    RaiseImageErrorFmt(LoadImageString(SInvalidPalette), {kPNG});
                if (L.colorType == 3 &&
                    (L.length == 0 || L.length > 256 * 3 || L.sawPalette || L.sawImageData))
                    RaiseImageErrorFmt(LoadImageString(SInvalidPalette), {kPNG});
                ReadDataAndCheckCRC(L);
                if (L.colorType == 3) {
                    L.sourceBPP = SetupColorDepth(3, L.bitDepth);
                    L.palette = ColorManager().CreateColorPalette(
                        {L.chunk.data()}, pfInterlaced8Triple, L.length / 3, false);
                    L.sawPalette = true;
                }
            } else if (L.IsChunk("gAMA")) {
                if (L.length == 4) {
                    ReadDataAndCheckCRC(L);
                    L.gamma = static_cast<float>(BigEndian32(L.chunk.data()) / 100000.0);
                    ColorManager().TargetOptions.Include(coApplyGamma);
                    imageProperties_.Options.Include(ioUseGamma);
                } else {
                    L.SkipData();
                }
            } else if (L.IsChunk("bKGD")) {
                LoadBackgroundColor(L);
            } else if (L.IsChunk("tRNS")) {
                LoadTransparency(L);
            } else {
                L.SkipData();
                if (L.IsChunk("IEND")) {
                    if (!L.sawImageData)
                        RaiseInvalidFormat();
                    break;
                }
                if (L.IsCritical())
                    RaiseImageError(LoadImageString(SUnknownCriticalChunk));
            }
            LoadAndSwapHeader(L);
        }
    } catch (...) {
        if (L.decoder) {
            try {
                L.decoder->DecodeEnd();
            } catch (...) {
                // The first error is the one to report.
            }
        }
        L.decoder.reset();
        ApplyGamma(L);
        finishRows();
        Progress(qz::psEnding, 0, false, L.progressRect, "");
        throw;
    }
    ApplyGamma(L);
    finishRows();
    if (L.decoder)
        L.decoder->DecodeEnd();
    L.decoder.reset();
    Progress(qz::psEnding, 100, false, L.progressRect, "");
}
