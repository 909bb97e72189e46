// The PCX reader of ImageFormats.
#include "imaging/ImageFormatsPCX.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/ImageReading.h"
#include "platform/graphics/budget.h"
#include "platform/graphics/exceptions.h"

using qz::TGraphicClass;

namespace {

// kPCXOrSCR names the format in invalid-format errors. kPCX is used for colour-format errors.
constexpr const char* kPCXOrSCR = "PCX or SCR";
constexpr const char* kPCX = "PCX";
constexpr int kHeaderSize = 128;
constexpr std::int64_t kPaletteTail = 769;  // the marker 12 and 256 x 3 bytes
// One packed run of two bytes gives at most 63 bytes.
constexpr std::int64_t kMaxExpansion = 32;

// The fields of the 128-byte header, in file order. ReadHeader gives each field's offset.
struct THeader {
    std::uint8_t manufacturer = 0;
    std::uint8_t version = 0;
    std::uint8_t encoding = 0;
    std::uint8_t bits = 0;
    std::uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::uint16_t xResolution = 0, yResolution = 0;
    std::uint8_t palette[48] = {};
    std::uint8_t planes = 0;
    std::uint16_t bytesPerLine = 0;
    std::uint16_t paletteInfo = 0;
};

// Header values are little-endian, so the bytes 0x80 0x02 give 640.
std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Consumes exactly 128 bytes. Byte 64 and bytes 70 onward are not read.
THeader ReadHeader(qz::TStream& Stream) {
    std::uint8_t b[kHeaderSize];
    Stream.ReadBuffer(b, kHeaderSize);
    THeader h;
    h.manufacturer = b[0];
    h.version = b[1];
    h.encoding = b[2];
    h.bits = b[3];
    h.xMin = Le16(b + 4);
    h.yMin = Le16(b + 6);
    h.xMax = Le16(b + 8);
    h.yMax = Le16(b + 10);
    h.xResolution = Le16(b + 12);
    h.yResolution = Le16(b + 14);
    std::memcpy(h.palette, b + 16, 48);
    h.planes = b[65];
    h.bytesPerLine = Le16(b + 66);
    h.paletteInfo = Le16(b + 68);
    return h;
}

[[noreturn]] void RaiseInvalidFormat() {
    RaiseImageErrorFmt(LoadImageString(SInvalidImage), {kPCXOrSCR});
}

// The layouts this reader decodes.
bool KnownLayout(int planes, int bits) {
    // Any other layout makes LoadFromStream raise an invalid colour format error before anything
    // is allocated.
    if (planes == 1)
        return bits == 1 || bits == 2 || bits == 4 || bits == 8;
    return (planes == 4 && bits == 1) || (planes == 3 && bits == 8);
}

}  // namespace

TPCXGraphic::TPCXGraphic() = default;
TPCXGraphic::~TPCXGraphic() = default;

const TGraphicClass* TPCXGraphic::StaticClass() {
    static const TGraphicClass cls{"TPCXGraphic", TImageFileGraphic::StaticClass(),
                                   &qz::CreateGraphic<TPCXGraphic>,
                                   static_cast<bool (*)(qz::TStream&)>(&TPCXGraphic::CanLoad)};
    return &cls;
}

const TGraphicClass* TPCXGraphic::ClassType() const {
    return StaticClass();
}

bool TPCXGraphic::CanLoad(qz::TStream& Stream) {
    return imageio::Probe(Stream, [&] {
        bool ok = false;
        if (Stream.Size() - Stream.Position() > kHeaderSize) {
            const THeader h = ReadHeader(Stream);
            // 12, not the 205 of screen captures: kept as the format list
            // has always answered.
            ok = (h.manufacturer == 10 || h.manufacturer == 12) &&
                 (h.version == 0 || h.version == 2 || h.version == 3 || h.version == 5) &&
                 h.encoding < 2;
        }
        return ok;
    });
}

bool TPCXGraphic::ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) {
    TImageFileGraphic::ReadImageProperties(Stream, ImageIndex);
    const THeader h = ReadHeader(Stream);
    if (h.manufacturer != 10 && h.manufacturer != 205)
        return false;
    TImageProperties& P = imageProperties_;
    P.Version = h.version;
    // The bounds are inclusive: xMin 0 and xMax 639 give 640. When xMax < xMin the value wraps,
    // and LoadFromStream rejects that case before the value is used.
    P.Width = static_cast<std::uint32_t>(h.xMax - h.xMin + 1);
    P.Height = static_cast<std::uint32_t>(h.yMax - h.yMin + 1);
    P.SamplesPerPixel = h.planes;
    P.BitsPerSample = h.bits;
    P.BitsPerPixel = static_cast<std::uint8_t>(h.planes * h.bits);
    // Four 1-bit planes (4 bits) are indexed. Three 8-bit planes (24 bits) are RGB.
    P.ColorScheme = h.planes * h.bits <= 8 ? csIndexed : csRGB;
    P.Compression = h.encoding == 1 ? ctRLE : ctNone;
    P.XResolution = h.xResolution;
    P.YResolution = h.yResolution;
    return true;
}

void TPCXGraphic::LoadFromStream(qz::TStream& Stream) {
    // The bitmap counts against the caller's decode budget.
    qz::TDecodeBudget load(Stream);
    Clear();
    ColorManager() = TColorManager();
    const std::int64_t base = Stream.Position();
    if (!ReadImageProperties(Stream, 0))
        RaiseInvalidFormat();
    // ReadImageProperties consumed the header, so the stream goes back to let the header be read
    // again below.
    Stream.SetPosition(base);
    qz::TRect progressRect = qz::Rect(0, 0, Width(), 1);
    Progress(qz::psStarting, 0, false, progressRect, LoadImageString(SPreparing));

    const THeader h = ReadHeader(Stream);
    // Counts the bytes from the end of the header to the end of the stream.
    std::int64_t dataSize = Stream.Size() - Stream.Position();
    // Everything about the picture is checked before anything is allocated.
    if (h.xMax < h.xMin || h.yMax < h.yMin)
        RaiseInvalidFormat();
    if (!KnownLayout(h.planes, h.bits))
        RaiseImageErrorFmt(LoadImageString(SInvalidColorFormat), {kPCX});
    const TImageProperties& P = imageProperties_;
    const auto width = static_cast<int>(P.Width);
    const auto height = static_cast<int>(P.Height);
    // Width 641 at 1 bit needs 81 bytes per plane row. The check stops a row from reading past its
    // plane when bytesPerLine is smaller than that.
    const std::int64_t planeRow = (static_cast<std::int64_t>(width) * h.bits + 7) / 8;
    if (h.bytesPerLine < planeRow)
        RaiseInvalidFormat();
    const bool eightBit = h.planes == 1 && h.bits == 8;
    if (eightBit) {
        // The last 769 bytes of an 8-bit file are its palette, so they are not decoded as pixels.
        // A file shorter than that is invalid.
        if (dataSize < kPaletteTail)
            RaiseInvalidFormat();
        dataSize -= kPaletteTail;
    }

    TColorManager& cm = ColorManager();
    cm.SetSourceColorScheme(P.ColorScheme);
    cm.SetSourceBitsPerSample(h.bits);
    cm.SetSourceSamplesPerPixel(h.planes);
    cm.SetTargetColorScheme(P.ColorScheme == csIndexed ? csIndexed : csBGR);
    // Only the 1 x 2 layout has 2 bits per pixel, and its samples are widened to 4-bit pixels.
    cm.SetTargetBitsPerSample(P.BitsPerPixel == 2 ? 4 : h.bits);
    cm.SetTargetSamplesPerPixel(h.planes);
    // Four 1-bit planes have no bitmap format of the manager's: this reader
    // merges them into 4-bit pixels.
    const bool fourPlanes = h.planes == 4;
    const qz::TPixelFormat format = fourPlanes ? qz::pf4bit : cm.GetPixelFormat(1);
    SetPixelFormat(format);

    if (format != qz::pf24bit) {
        // A version-3 file gets the 16 default colours for every format except 1-bit, ahead of the
        // header or end-of-file palettes.
        if (h.version == 3 && format != qz::pf1bit) {
            SetPalette(qz::DefaultPalette(qz::pf4bit));
        } else if (format == qz::pf1bit) {
            SetPalette(cm.CreateGrayscalePalette(false));
        } else if (format == qz::pf4bit) {
            // paletteInfo 2 selects grey. Otherwise the 16 RGB triples at header bytes 16 to 63
            // are used.
            SetPalette(h.paletteInfo == 2
                           ? cm.CreateGrayscalePalette(false)
                           : cm.CreateColorPalette({h.palette}, pfInterlaced8Triple, 16, false));
        } else {
            const std::int64_t at = Stream.Position();
            Stream.SetPosition(Stream.Size() - kPaletteTail);
            std::uint8_t tail[kPaletteTail];
            Stream.ReadBuffer(tail, kPaletteTail);
            // The tail counts as a palette only when it starts with the marker 12. Without the
            // marker and with no grey flag, no palette is set here.
            if (tail[0] == 12)
                SetPalette(cm.CreateColorPalette({tail + 1}, pfInterlaced8Triple, 256, false));
            else if (h.paletteInfo == 2)
                SetPalette(cm.CreateGrayscalePalette(false));
            // Returns to the start of the pixel data, which the palette read had left.
            Stream.SetPosition(at);
        }
    }

    // Raises before allocating when the bitmap would exceed the limit.
    SetSize(width, height);
    // One row of all planes: 3 planes of 640 bytes give 1920.
    const std::int64_t lineSize = static_cast<std::int64_t>(h.planes) * h.bytesPerLine;
    const std::int64_t total = lineSize * height;

    // The rows buffer holds no more than the data present can fill.
    qz::TBudgetBuffer<std::uint8_t> rows;
    std::int64_t produced = 0;
    if (h.encoding == 1) {
        qz::TBudgetBuffer<std::uint8_t> packed(static_cast<std::uint64_t>(dataSize));
        Stream.ReadBuffer(packed.Data(), dataSize);
        // With dataSize 1000 and lineSize 320, fit is (32000 / 320 + 1) * 320 = 32320 bytes, room
        // for 101 rows. The allocation is bounded by what the packed data can yield and capped by
        // total.
        const std::int64_t fit = (dataSize * kMaxExpansion / lineSize + 1) * lineSize;
        rows.Resize(static_cast<std::uint64_t>(std::min(total, fit)));
        TPCXRLEDecoder decoder;
        const void* source = packed.Data();
        void* target = rows.Data();
        // Both counts are clamped to INT32_MAX to fit the decoder's 32-bit sizes.
        decoder.Decode(source, target,
                       static_cast<std::int32_t>(std::min<std::int64_t>(dataSize, INT32_MAX)),
                       static_cast<std::int32_t>(
                           std::min<std::uint64_t>(rows.Size(), std::uint64_t{INT32_MAX})));
        produced = decoder.UnpackedProduced();
    } else {
        // Unpacked data is read up to the picture's size, or less when the file is short.
        rows.Resize(static_cast<std::uint64_t>(std::min(total, dataSize)));
        Stream.ReadBuffer(rows.Data(), static_cast<std::int64_t>(rows.Size()));
        produced = static_cast<std::int64_t>(rows.Size());
    }

    Progress(qz::psEnding, 0, false, progressRect, "");
    Progress(qz::psStarting, 0, false, progressRect, LoadImageString(STransfering));
    // Rows the data reached, the last of them perhaps in part (its rest 0).
    const int reached =
        static_cast<int>(std::min<std::int64_t>((produced + lineSize - 1) / lineSize, height));
    // With produced 700 and lineSize 320, reached is 3 and the buffer becomes 960 bytes, its last
    // 260 set to 0. Any unused room past those rows is dropped.
    rows.Resize(static_cast<std::uint64_t>(reached * lineSize), 0);
    for (int r = 0; r < reached; ++r) {
        const std::uint8_t* row = rows.Data() + r * lineSize;
        auto* target = static_cast<std::uint8_t*>(ScanLine(r));
        if (fourPlanes) {
            // The row's planes follow each other bytesPerLine bytes apart.
            const std::uint8_t* plane[4] = {row, row + h.bytesPerLine, row + 2 * h.bytesPerLine,
                                            row + 3 * h.bytesPerLine};
            for (int x = 0; x < width; ++x) {
                // Pixel x is bit 7 - x%8 of byte x/8, so the leftmost pixel is the top bit. Plane
                // k supplies bit k of the colour index.
                const int byte = x / 8, bit = 7 - x % 8;
                int v = 0;
                for (int k = 0; k < 4; ++k)
                    v |= (plane[k][byte] >> bit & 1) << k;
                // An even pixel sets the high nibble and clears the low one, and an odd pixel
                // fills the low nibble. If the plane bits for x=0 are 1,0,1,0, v is 5 and the byte
                // is 0x50; with v=3 for x=1 it becomes 0x53.
                target[x / 2] =
                    static_cast<std::uint8_t>(x % 2 ? (target[x / 2] & 0xF0) | v : v << 4);
            }
        } else if (format == qz::pf24bit) {
            // A 24-bit row stores red, green and blue as separate planes, which are passed as
            // three sources.
            cm.ConvertRow({row, row + h.bytesPerLine, row + 2 * h.bytesPerLine}, target,
                          static_cast<std::uint32_t>(width), 0xFF);
        } else {
            cm.ConvertRow({row}, target, static_cast<std::uint32_t>(width), 0xFF);
        }
        Progress(qz::psRunning, static_cast<std::uint8_t>(qz::MulDiv(r, 100, height)), true,
                 progressRect, "");
        ++progressRect.Top;
        ++progressRect.Bottom;
    }
    Progress(qz::psEnding, 0, false, progressRect, "");
    // This raise comes after the conversion, so the decoded rows stay in the bitmap.
    if (produced < total)
        throw qz::EReadError(qz::msg::ReadError);
}
