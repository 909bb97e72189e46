// The Photoshop and Paint Shop Pro readers of ImageFormats.
#include "imaging/ImageFormatsPSD.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <vector>

#include "imaging/ImageReading.h"
#include "platform/graphics/budget.h"
#include "platform/text/ascii.h"

using namespace imageio;
using qz::TGraphicClass;

// ---------------------------------------------------------------------------
// Photoshop

namespace {

// Format name passed into every Photoshop error message, so the messages name the format without a
// separate string per call site.
constexpr const char* kPSD = "PSD or PDD";
// The fixed header: ParsePSDHeader reads version at offset 4, channels at 12, height at 14, width
// at 18, depth at 22 and mode at 24, so the two-byte mode ends exactly at byte 26.
constexpr std::int64_t kPSDHeaderSize = 26;
// Photoshop's own limit on a file's channels.
constexpr std::uint32_t kMaxChannels = 56;

// Values of the header's mode word that the reader maps to a colour scheme; any other value, such
// as 5 or 6, falls to csUnknown in ReadImageProperties and is rejected by LoadFromStream.
enum TPSDMode : std::uint16_t {
    pmBitmap = 0,
    pmGrey = 1,
    pmIndexed = 2,
    pmRGB = 3,
    pmCMYK = 4,
    pmMultichannel = 7,
    pmDuotone = 8,
    pmLab = 9,
};

// Header fields in file order, already converted from big-endian; the signature and the reserved
// bytes 6 to 11 are not kept.
struct TPSDHeader {
    std::uint16_t version;
    std::uint16_t channels;
    std::uint32_t height;
    std::uint32_t width;
    std::uint16_t depth;
    std::uint16_t mode;
};

// h must hold at least kPSDHeaderSize bytes; the signature is not checked here, so callers compare
// it themselves.
TPSDHeader ParsePSDHeader(const std::uint8_t* h) {
    return {BigEndian16(h + 4),  BigEndian16(h + 12), BigEndian32(h + 14),
            BigEndian32(h + 18), BigEndian16(h + 22), BigEndian16(h + 24)};
}

// Never returns: raises the generic invalid-image error naming the PSD format.
[[noreturn]] void RaisePSDInvalid() {
    RaiseImageErrorFmt(LoadImageString(SInvalidImage), {kPSD});
}

// The planes the conversion of a colour scheme reads.
std::uint32_t PlanesUsed(TColorScheme scheme) {
    // The count decides how many planes of each row are decoded and how many channels a file must
    // have; for example csRGBA needs 4 and csG or csIndexed needs 1, so any extra channels in the
    // file are never read.
    switch (scheme) {
        case csRGB:
        case csCIELab:
            return 3;
        case csRGBA:
        case csCMYK:
            return 4;
        default:
            return 1;
    }
}

}  // namespace

TPSDGraphic::TPSDGraphic() = default;
TPSDGraphic::~TPSDGraphic() = default;

// One class record per process: name, parent class, factory and content probe; the cast picks the
// stream overload of the overloaded CanLoad.
const TGraphicClass* TPSDGraphic::StaticClass() {
    static const TGraphicClass cls{"TPSDGraphic", TImageFileGraphic::StaticClass(),
                                   &qz::CreateGraphic<TPSDGraphic>,
                                   static_cast<bool (*)(qz::TStream&)>(&TPSDGraphic::CanLoad)};
    return &cls;
}

const TGraphicClass* TPSDGraphic::ClassType() const {
    return StaticClass();
}

// Needs strictly more than the 26 header bytes left, so a file holding only a header is refused;
// the signature is compared after upper-casing each byte, and only version 1 is accepted.
bool TPSDGraphic::CanLoad(qz::TStream& Stream) {
    return Probe(Stream, [&] {
        if (BytesLeft(Stream) <= kPSDHeaderSize)
            return false;
        std::uint8_t h[kPSDHeaderSize];
        Stream.ReadBuffer(h, kPSDHeaderSize);
        for (int i = 0; i < 4; ++i) {
            if (qz::AsciiUpper(static_cast<char>(h[i])) != "8BPS"[i])
                return false;
        }
        return ParsePSDHeader(h).version == 1;
    });
}

// Reads from the current position and leaves the stream just after the compression word of the
// image data, which LoadFromStream relies on when it re-reads.
bool TPSDGraphic::ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) {
    TImageFileGraphic::ReadImageProperties(Stream, ImageIndex);
    TImageProperties& P = imageProperties_;
    std::uint8_t h[kPSDHeaderSize];
    Stream.ReadBuffer(h, kPSDHeaderSize);
    const TPSDHeader header = ParsePSDHeader(h);
    // Version 2 files have longer section lengths and row counts.
    if (std::memcmp(h, "8BPS", 4) != 0 || header.version != 1)
        return false;
    P.Options = TImageOptions{ioBigEndian};
    // Depth and channel counts are clamped to fit the byte-sized properties; SamplesPerPixel is
    // capped at 4, so a 5-channel 16-bit file gives Channels 5, SamplesPerPixel 4 and BitsPerPixel
    // 64.
    P.BitsPerSample = static_cast<std::uint8_t>(std::min<std::uint16_t>(header.depth, 255));
    P.Channels = static_cast<std::uint8_t>(std::min<std::uint16_t>(header.channels, 255));
    P.SamplesPerPixel = static_cast<std::uint8_t>(std::min<std::uint16_t>(header.channels, 4));
    P.BitsPerPixel = static_cast<std::uint8_t>(P.SamplesPerPixel * P.BitsPerSample);
    switch (header.mode) {
        case pmBitmap:
            P.ColorScheme = csG;
            P.Options.Include(ioMinIsWhite);
            break;
        case pmGrey:
        case pmDuotone:
            P.ColorScheme = csG;
            break;
        case pmIndexed:
            P.ColorScheme = csIndexed;
            break;
        case pmRGB:
        case pmMultichannel:
            // Any channel count other than 3 selects csRGBA, for example 4 with alpha; a 2-channel
            // RGB file also lands here and is later refused because csRGBA needs 4 planes.
            P.ColorScheme = header.channels == 3 ? csRGB : csRGBA;
            break;
        case pmCMYK:
            P.ColorScheme = csCMYK;
            break;
        case pmLab:
            P.ColorScheme = csCIELab;
            break;
        default:
            P.ColorScheme = csUnknown;
    }
    P.Width = header.width;
    P.Height = header.height;
    // Colour-mode data, image resources, layers and masks.
    for (int section = 0; section < 3; ++section) {
        std::uint8_t length[4];
        Stream.ReadBuffer(length, 4);
        Stream.Seek(BigEndian32(length), qz::soCurrent);
    }
    std::uint8_t compression[2];
    Stream.ReadBuffer(compression, 2);
    // Only 0 (raw) and 1 (PackBits) are named; anything else becomes ctUnknown, which
    // LoadFromStream raises on.
    switch (BigEndian16(compression)) {
        case 0:
            P.Compression = ctNone;
            break;
        case 1:
            P.Compression = ctPackedBits;
            break;
        default:  // deflate, with or without prediction
            P.Compression = ctUnknown;
    }
    return true;
}

// Validates through ReadImageProperties, rewinds and re-reads the header and sections, sets up the
// colour manager and palette, then decodes and converts one row at a time; on any exception the
// rows not yet written are zeroed before rethrowing.
void TPSDGraphic::LoadFromStream(qz::TStream& Stream) {
    // The bitmap counts against the caller's decode budget.
    qz::TDecodeBudget load(Stream);
    Clear();
    ColorManager() = TColorManager();
    // Kept because ReadImageProperties moves the stream past the sections; the header must be read
    // again from here.
    const std::int64_t base = Stream.Position();
    if (!ReadImageProperties(Stream, 0))
        RaisePSDInvalid();
    const TImageProperties& P = imageProperties_;
    Stream.SetPosition(base);
    // A one-row progress rectangle that moves down one row per converted row; the width is clamped
    // only because it is not validated yet.
    qz::TRect rect = qz::Rect(0, 0, static_cast<int>(std::min<std::uint32_t>(P.Width, INT_MAX)), 1);
    Progress(qz::psStarting, 0, false, rect, LoadImageString(SPreparing));
    std::uint64_t done = 0;  // rows written
    try {
        std::uint8_t h[kPSDHeaderSize];
        Stream.ReadBuffer(h, kPSDHeaderSize);
        const TPSDHeader header = ParsePSDHeader(h);
        // Checked before anything is sized, since SetSize and ScanLine take int.
        if (P.Width == 0 || P.Height == 0 || P.Width > INT_MAX || P.Height > INT_MAX)
            RaisePSDInvalid();
        const TColorScheme scheme = P.ColorScheme;
        const bool bitmapMode = header.mode == pmBitmap;
        // Bitmap mode must be 1 bit, indexed 8 bits, all others 8 or 16; a 32-bit RGB file, for
        // instance, raises the invalid colour format error.
        const bool depthFits = bitmapMode            ? header.depth == 1
                               : scheme == csIndexed ? header.depth == 8
                                                     : header.depth == 8 || header.depth == 16;
        if (scheme == csUnknown || !depthFits)
            RaiseImageErrorFmt(LoadImageString(SInvalidColorFormat), {kPSD});
        // More channels than the scheme uses are allowed (up to the cap); only the first planes
        // are decoded.
        const std::uint32_t planes = PlanesUsed(scheme);
        if (header.channels < planes || header.channels > kMaxChannels)
            RaisePSDInvalid();
        if (P.Compression == ctUnknown) {
            RaiseImageErrorFmt(LoadImageString(SNotSupported),
                               {LoadImageString(SCompressionScheme), kPSD});
        }

        TColorManager& cm = ColorManager();
        // Samples in the file are big-endian, so the manager is told to swap the bytes of
        // multi-byte samples.
        cm.SourceOptions = TConvertOptions{coNeedByteSwap};
        // Colour samples of 16 bits are brought to 8 bits here, plane by
        // plane: the CMYK and Lab conversions take 8-bit samples only, and
        // 8-bit planes are woven into pixels on the colour manager's fast road.
        const bool reduce = header.depth == 16 && planes > 1;
        const auto depth = static_cast<std::uint8_t>(reduce ? 8 : header.depth);
        cm.SetSourceBitsPerSample(depth);
        cm.SetTargetBitsPerSample(depth == 16 ? 8 : depth);
        // CMYK is read as 4 samples and its target is set to 3 in the switch below; RGBA keeps 4
        // target samples for the alpha.
        cm.SetSourceSamplesPerPixel(static_cast<std::uint8_t>(scheme == csCMYK ? 4 : planes));
        cm.SetTargetSamplesPerPixel(static_cast<std::uint8_t>(scheme == csRGBA ? 4 : planes));
        cm.SetSourceColorScheme(scheme);
        switch (scheme) {
            case csRGB:
            case csCMYK:
                cm.SetTargetColorScheme(csBGR);
                cm.SetTargetSamplesPerPixel(3);
                break;
            case csRGBA:
                cm.SetTargetColorScheme(csBGRA);
                break;
            case csCIELab:
                cm.SetTargetColorScheme(csBGR);
                cm.SourceOptions.Include(coLabByteRange);
                cm.SourceOptions.Include(coLabChromaOffset);
                break;
            default:
                cm.SetTargetColorScheme(scheme);
        }
        // The bitmap's pixel format follows from the target settings just made, so those must all
        // be set before this call.
        SetPixelFormat(cm.GetPixelFormat(1));
        if (scheme == csRGBA)
            SetAlphaFormat(qz::afDefined);

        // Colour-mode data: the palette of an indexed file, 256 red, 256
        // green and 256 blue values.
        std::uint8_t length[4];
        Stream.ReadBuffer(length, 4);
        // The section's end is computed before reading so the stream can be put there whatever
        // part of the section was consumed.
        const std::uint32_t modeDataLength = BigEndian32(length);
        const std::int64_t modeDataEnd = Stream.Position() + modeDataLength;
        // Up to 768 bytes are read into the first positions of a zeroed array that is passed as
        // three 256-byte planes; the colour count is the length over 3, so 768 bytes give 256
        // colours.
        if (scheme == csIndexed) {
            if (modeDataLength > 768)
                RaiseImageErrorFmt(LoadImageString(SInvalidPalette), {kPSD});
            std::array<std::uint8_t, 768> colours{};
            Stream.ReadBuffer(colours.data(), modeDataLength);
            SetPalette(
                cm.CreateColorPalette({colours.data(), colours.data() + 256, colours.data() + 512},
                                      pfPlane8Triple, modeDataLength / 3, false));
        } else if (scheme == csG) {
            // Grey and bitmap files get a ramp; the min-is-white option set for bitmap mode makes
            // 0 white.
            SetPalette(cm.CreateGrayscalePalette(P.Options.Contains(ioMinIsWhite)));
        }
        Stream.SetPosition(modeDataEnd);
        // Skips the image resources and the layer and mask sections, each by its own length.
        for (int section = 0; section < 2; ++section) {
            Stream.ReadBuffer(length, 4);
            Stream.Seek(BigEndian32(length), qz::soCurrent);
        }
        // The compression was already taken from ReadImageProperties, so its word is skipped.
        Stream.Seek(2, qz::soCurrent);  // the compression word
        // Rows of whole-byte pixels are written in order, each whole; a load
        // that stops clears the rest below, unless a progress handler may
        // look at them meanwhile.
        if (OnProgress || bitmapMode)
            SetSize(static_cast<int>(P.Width), static_cast<int>(P.Height));
        else
            SetSizeForOverwrite(static_cast<int>(P.Width), static_cast<int>(P.Height));

        const std::uint64_t width = P.Width, height = P.Height;
        // Bitmap rows pack 8 pixels a byte, so width 10 gives 2 bytes; 16-bit samples take 2
        // bytes, so width 10 gives 20.
        const std::uint64_t rowBytes = bitmapMode ? (width + 7) / 8 : width * (header.depth / 8);
        const std::int64_t size = Stream.Size();
        // Where each row of each used plane starts, from the data's start:
        // a table of packed files only (raw rows all have rowBytes), read
        // from the file's row lengths, which must all be there first.
        const std::uint64_t planeRows = planes * height;
        // Counts rowStart against the budget; it is only sized when the data is packed.
        qz::TBudgetReservation startsCounted;
        std::vector<std::uint64_t> rowStart;
        std::int64_t dataStart = Stream.Position();
        const bool packed = P.Compression == ctPackedBits;
        if (packed) {
            Progress(qz::psEnding, 0, false, rect, "");
            Progress(qz::psStarting, 0, false, rect, LoadImageString(SLoadingData));
            // The row-length table has a 16-bit entry for every row of every channel, used or not;
            // 3 channels of 100 rows give 600 bytes, checked against what is left before anything
            // is reserved.
            const std::uint64_t tableBytes = 2 * height * header.channels;
            if (tableBytes > static_cast<std::uint64_t>(BytesLeft(Stream)))
                RaiseReadError();
            // Reservations are taken before the vectors they cover are allocated.
            startsCounted.Resize((planeRows + 1) * sizeof(std::uint64_t));
            const qz::TBudgetReservation tableCounted(2 * planeRows);
            // Only the used planes' lengths are read; they come first in the table, since planes
            // are stored in channel order.
            std::vector<std::uint8_t> table(2 * planeRows);
            Stream.ReadBuffer(table.data(), static_cast<std::int64_t>(table.size()));
            rowStart.resize(planeRows + 1);
            // A running sum: lengths 5 and 7 give starts 0, 5 and 12, and the last entry is where
            // the last used row ends.
            for (std::size_t i = 0; i < planeRows; ++i)
                rowStart[i + 1] = rowStart[i] + BigEndian16(&table[2 * i]);
            // The data begins after the whole table, including entries of channels that are not
            // read.
            dataStart += static_cast<std::int64_t>(tableBytes);
        }
        // Raw planes are stored one after another, so plane p, row r sits at (p * height + r) *
        // rowBytes.
        auto start = [&](std::uint64_t i) { return packed ? rowStart[i] : i * rowBytes; };
        Progress(qz::psEnding, 0, false, rect, "");
        Progress(qz::psStarting, 0, false, rect, LoadImageString(STransfering));

        TPackbitsRLEDecoder decoder;
        // Non-null only for memory streams, which lets packed rows be decoded in place without
        // copying.
        auto* memory = dynamic_cast<qz::TMemoryStream*>(&Stream);
        // The plane rows, the same narrowed to 8 bits, and one packed row
        // (at most 65535 bytes).
        const std::uint64_t narrowBytes = reduce ? planes * width : 0;
        // A packed row's length is a 16-bit table entry, so 65535 bytes bound the copy buffer.
        const qz::TBudgetReservation rowsCounted(planes * rowBytes + narrowBytes + 65535);
        std::vector<std::uint8_t> rows(planes * rowBytes);
        std::vector<std::uint8_t> narrow(narrowBytes);
        std::vector<std::uint8_t> packedRow;
        std::array<const void*, 4> sources{};
        // The source pointers never change: each row is decoded into the same buffers, so the
        // pointers are set once.
        for (std::uint32_t p = 0; p < planes; ++p)
            sources[p] = reduce ? narrow.data() + p * width : rows.data() + p * rowBytes;
        for (; done < height; ++done) {
            const std::uint64_t r = done;
            for (std::uint32_t p = 0; p < planes; ++p) {
                const std::size_t i = p * height + r;
                const std::uint64_t count = start(i + 1) - start(i);
                const auto at = static_cast<std::uint64_t>(dataStart) + start(i);
                // A row that lies past the stream's end raises a read error before seeking; the
                // catch then zeroes the rows from done on.
                if (at + count > static_cast<std::uint64_t>(size))
                    RaiseReadError();
                Stream.SetPosition(static_cast<std::int64_t>(at));
                std::uint8_t* row = rows.data() + p * rowBytes;
                if (!packed) {
                    Stream.ReadBuffer(row, static_cast<std::int64_t>(rowBytes));
                    continue;
                }
                // A stream in memory is decoded where it lies.
                const void* source = nullptr;
                if (memory) {
                    // at is an offset from the stream's start, so it indexes the memory block
                    // directly.
                    source = memory->Memory() + at;
                } else {
                    packedRow.resize(count);
                    Stream.ReadBuffer(packedRow.data(), static_cast<std::int64_t>(count));
                    source = packedRow.data();
                }
                void* target = row;
                decoder.Decode(source, target, static_cast<std::int32_t>(count),
                               static_cast<std::int32_t>(rowBytes));
                // A row that decodes to fewer than rowBytes bytes raises the compression error
                // rather than leaving stale bytes in the row.
                if (static_cast<std::uint64_t>(decoder.UnpackedProduced()) < rowBytes)
                    RaiseImageErrorFmt(LoadImageString(SCompression), {kPSD});
            }
            // Inverting each byte also inverts 16-bit samples correctly: 0x1234 becomes 0xEDCB,
            // which is 65535 minus 0x1234.
            if (scheme == csCMYK) {
                // Photoshop stores inks inverted: 0 is full ink.
                for (std::uint8_t& b : rows)
                    b = static_cast<std::uint8_t>(255 - b);
            }
            // Narrowing runs after the inversion, so CMYK samples are already in ink order when
            // brought to 8 bits.
            if (reduce) {
                for (std::uint32_t p = 0; p < planes; ++p)
                    Samples16To8(rows.data() + p * rowBytes, narrow.data() + p * width, width,
                                 true);
            }
            cm.ConvertRow(std::span<const void* const>(sources.data(), planes),
                          ScanLine(static_cast<int>(r)), static_cast<std::uint32_t>(width), 0xFF);
            // Percentage of rows done, for example row 50 of 200 gives 25.
            Progress(qz::psRunning,
                     static_cast<std::uint8_t>(
                         qz::MulDiv(static_cast<int>(r), 100, static_cast<int>(height))),
                     true, rect, "");
            ++rect.Top;
            ++rect.Bottom;
        }
    } catch (...) {
        // done counts fully converted rows, so every row below it is cleared; with
        // SetSizeForOverwrite these rows would otherwise hold whatever memory was there.
        ZeroFrom(static_cast<int>(done), 0);
        Progress(qz::psEnding, 0, false, rect, "");
        throw;
    }
    Progress(qz::psEnding, 100, false, rect, "");
}

// ---------------------------------------------------------------------------
// Paint Shop Pro

namespace {

constexpr const char* kPSP = "PSP";
// The header holds the signature and, at offset 32, the little-endian major version.
constexpr std::int64_t kPSPHeaderSize = 36;
constexpr char kPSPSignature[] = "Paint Shop Pro Image File";
// Bytes of the attributes block that ReadAttributes reads and decodes.
constexpr std::int64_t kAttributesSize = 42;

// Block identifiers handled by this reader; other blocks are skipped by their length.
enum TPSPBlock : std::uint16_t {
    pbImageAttributes = 0,
    pbPalette = 2,
    pbLayerStart = 3,
    pbLayer = 4,
};

[[noreturn]] void RaisePSPInvalid() {
    RaiseImageErrorFmt(LoadImageString(SInvalidImage), {kPSP});
}

// Compares the 25 signature characters, without the terminating null, ignoring letter case; h must
// hold at least that many bytes.
bool PSPSignature(const std::uint8_t* h) {
    for (std::size_t i = 0; i + 1 < sizeof kPSPSignature; ++i) {
        if (qz::AsciiLower(static_cast<char>(h[i])) != qz::AsciiLower(kPSPSignature[i]))
            return false;
    }
    return true;
}

struct TPSPBlockHeader {
    std::uint16_t id = 0;
    std::int64_t body = 0;  // where its data starts
    std::int64_t end = 0;   // where the next block starts
};

// Reads the block header at the position. False when fewer bytes than a
// header remain before Limit or no block starts here. A block that runs past
// Limit raises: past the stream's end the data ends early, past its
// enclosing block the file is damaged.
bool ReadBlockHeader(qz::TStream& Stream, std::uint32_t Major, std::int64_t Limit, bool TopLevel,
                     TPSPBlockHeader& Block) {
    // Version 3 block headers are 14 bytes and later ones 10; both start with '~', have the id at
    // offset 4 and end with a 32-bit length.
    const std::int64_t size = Major == 3 ? 14 : 10;
    if (Limit - Stream.Position() < size)
        return false;
    std::uint8_t h[14];
    Stream.ReadBuffer(h, size);
    if (h[0] != '~')
        return false;
    Block.id = LittleEndian16(h + 4);
    Block.body = Stream.Position();
    // The length counts only the block's data, so the end is measured from its body.
    Block.end = Block.body + LittleEndian32(h + size - 4);
    // TopLevel blocks are limited by the stream's size, so overrunning means the data ends early;
    // nested blocks are limited by their parent.
    if (Block.end > Limit) {
        if (TopLevel)
            RaiseReadError();
        RaisePSPInvalid();
    }
    return true;
}

// Enters a chunk of a version 4 or later file: its length (which counts
// itself) must hold at least Least bytes after the length and end within
// Limit. Returns the chunk's end.
std::int64_t EnterChunk(qz::TStream& Stream, std::int64_t Limit, std::int64_t Least) {
    // For example, a chunk at 100 with length 20 ends at 120, which must be at least 104 plus
    // Least and no further than Limit.
    const std::int64_t start = Stream.Position();
    if (Limit - start < 4)
        RaisePSPInvalid();
    std::uint8_t b[4];
    Stream.ReadBuffer(b, 4);
    const std::int64_t end = start + LittleEndian32(b);
    if (end < start + 4 + Least || end > Limit)
        RaisePSPInvalid();
    return end;
}

struct TPSPAttributes {
    std::int32_t width = 0;
    std::int32_t height = 0;
    double resolution = 0;
    std::uint8_t metric = 0;
    std::uint16_t compression = 0;
    std::uint16_t depth = 0;
    bool greyscale = false;
};

// The header and the image attributes block, from the position; the
// stream is left after that block. False when either is missing or unusable.
bool ReadAttributes(qz::TStream& Stream, std::uint32_t& Major, TPSPAttributes& A) {
    std::uint8_t h[kPSPHeaderSize];
    // Read rather than ReadBuffer, so a short file gives false instead of raising.
    if (Stream.Read(h, kPSPHeaderSize) != kPSPHeaderSize || !PSPSignature(h))
        return false;
    Major = LittleEndian16(h + 32);
    if (Major < 3)
        return false;
    TPSPBlockHeader block;
    const std::int64_t size = Stream.Size();
    if (!ReadBlockHeader(Stream, Major, size, true, block) || block.id != pbImageAttributes)
        return false;
    std::int64_t at = block.body;
    // Later versions put a 4-byte chunk length before the attributes; it is skipped, not checked
    // as a chunk.
    if (Major > 3) {
        if (block.end - at < 4)
            return false;
        at += 4;
    }
    if (block.end - at < kAttributesSize)
        return false;
    Stream.SetPosition(at);
    std::uint8_t b[kAttributesSize];
    Stream.ReadBuffer(b, kAttributesSize);
    A.width = static_cast<std::int32_t>(LittleEndian32(b));
    A.height = static_cast<std::int32_t>(LittleEndian32(b + 4));
    // The resolution is a little-endian 64-bit double, assembled from its two 32-bit halves and
    // reinterpreted bit for bit.
    const std::uint64_t bits = static_cast<std::uint64_t>(LittleEndian32(b + 8)) |
                               static_cast<std::uint64_t>(LittleEndian32(b + 12)) << 32;
    A.resolution = std::bit_cast<double>(bits);
    A.metric = b[16];
    A.compression = LittleEndian16(b + 17);
    A.depth = LittleEndian16(b + 19);
    A.greyscale = b[27] != 0;
    Stream.SetPosition(block.end);
    // The position is already past the block, so callers continue with the next block even when
    // this returns false.
    return A.width > 0 && A.height > 0;
}

}  // namespace

// The state of one load.
struct TPSPGraphic::TLoad {
    qz::TStream* stream = nullptr;
    std::uint32_t major = 0;
    std::uint16_t compression = 0;
    // Bytes in one row of one channel, which depends on the depth (see LoadFromStream).
    std::uint64_t rowSize = 0;  // of a channel
    std::uint64_t needed = 0;   // channel bytes the conversion reads
    // Composite (grey or indexed), red, green, blue.
    std::array<qz::TBudgetBuffer<std::uint8_t>, 4> channels;
    // Set when a channel of that type has been fully decoded; LoadLayer checks it before
    // converting.
    std::array<bool, 4> present{};
    // Reused for each compressed channel's data.
    qz::TBudgetBuffer<std::uint8_t> packed;
    qz::TRect rect;
};

TPSPGraphic::TPSPGraphic() = default;
TPSPGraphic::~TPSPGraphic() = default;

const TGraphicClass* TPSPGraphic::StaticClass() {
    static const TGraphicClass cls{"TPSPGraphic", TImageFileGraphic::StaticClass(),
                                   &qz::CreateGraphic<TPSPGraphic>,
                                   static_cast<bool (*)(qz::TStream&)>(&TPSPGraphic::CanLoad)};
    return &cls;
}

const TGraphicClass* TPSPGraphic::ClassType() const {
    return StaticClass();
}

// Needs strictly more than the 36 header bytes, the signature in any letter case and major version
// 3 or later.
bool TPSPGraphic::CanLoad(qz::TStream& Stream) {
    return Probe(Stream, [&] {
        if (BytesLeft(Stream) <= kPSPHeaderSize)
            return false;
        std::uint8_t h[kPSPHeaderSize];
        Stream.ReadBuffer(h, kPSPHeaderSize);
        return PSPSignature(h) && LittleEndian16(h + 32) >= 3;
    });
}

bool TPSPGraphic::ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) {
    TImageFileGraphic::ReadImageProperties(Stream, ImageIndex);
    TImageProperties& P = imageProperties_;
    std::uint32_t major = 0;
    TPSPAttributes a;
    if (!ReadAttributes(Stream, major, a))
        return false;
    P.Version = major;
    // 24-bit files are stored as three separate 8-bit channels, so they become 8-bit samples with
    // 3 a pixel; every other depth is one sample, grey or indexed by the attributes' flag.
    if (a.depth == 24) {
        P.BitsPerSample = 8;
        P.SamplesPerPixel = 3;
        P.ColorScheme = csRGB;
    } else {
        P.BitsPerSample = static_cast<std::uint8_t>(std::min<std::uint16_t>(a.depth, 255));
        P.SamplesPerPixel = 1;
        P.ColorScheme = a.greyscale ? csG : csIndexed;
    }
    P.BitsPerPixel = static_cast<std::uint8_t>(P.BitsPerSample * P.SamplesPerPixel);
    P.Width = static_cast<std::uint32_t>(a.width);
    P.Height = static_cast<std::uint32_t>(a.height);
    switch (a.compression) {
        case 0:
            P.Compression = ctNone;
            break;
        case 1:
            P.Compression = ctRLE;
            break;
        case 2:
            P.Compression = ctLZ77;
            break;
        case 3:
            P.Compression = ctJPEG;
            break;
        default:
            P.Compression = ctUnknown;
    }
    // With metric 2 the stored value is multiplied by 2.54, so 100 becomes 254; otherwise it is
    // used as stored.
    P.XResolution = static_cast<float>(a.metric == 2 ? a.resolution * 2.54 : a.resolution);
    P.YResolution = P.XResolution;
    return true;
}

// Validates, rewinds, reads the header and attributes again, sizes rows by depth, then walks the
// top-level blocks: palette blocks set the palette and the first layer-start block that yields a
// raster layer is converted.
void TPSPGraphic::LoadFromStream(qz::TStream& Stream) {
    // The bitmap counts against the caller's decode budget.
    qz::TDecodeBudget load(Stream);
    Clear();
    ColorManager() = TColorManager();
    const std::int64_t base = Stream.Position();
    if (!ReadImageProperties(Stream, 0))
        RaisePSPInvalid();
    const TImageProperties& P = imageProperties_;
    Stream.SetPosition(base);
    TLoad L;
    L.stream = &Stream;
    L.rect = qz::Rect(0, 0, static_cast<int>(P.Width), 1);
    Progress(qz::psStarting, 0, false, L.rect, LoadImageString(SPreparing));
    try {
        TPSPAttributes a;
        // Its result is not checked, since ReadImageProperties has just succeeded on the same
        // data.
        ReadAttributes(Stream, L.major, a);
        switch (a.depth) {
            case 1:
                // Depth 1 packs 8 pixels a byte: width 10 gives 2 bytes.
                L.rowSize = (P.Width + 7) / 8;
                break;
            case 4:
                // Depth 4 gives width / 2 + 1 bytes: width 10 gives 6 and width 9 gives 5.
                L.rowSize = P.Width / 2 + 1;
                break;
            case 8:
            case 24:
                // Each channel holds one byte a pixel, also for 24-bit files whose colours are
                // three channels.
                L.rowSize = P.Width;
                break;
            default:
                RaiseImageErrorFmt(LoadImageString(SInvalidColorFormat), {kPSP});
        }
        // JPEG and unknown compression values are refused before anything is allocated.
        if (P.Compression != ctNone && P.Compression != ctRLE && P.Compression != ctLZ77) {
            RaiseImageErrorFmt(LoadImageString(SNotSupported),
                               {LoadImageString(SCompressionScheme), kPSP});
        }
        L.compression = a.compression;
        // Every channel must yield this much: a 10 by 4 picture at 8 bits needs 40 bytes.
        L.needed = L.rowSize * P.Height;

        TColorManager& cm = ColorManager();
        cm.SourceOptions = TConvertOptions{};
        cm.SetSourceBitsPerSample(P.BitsPerSample);
        cm.SetTargetBitsPerSample(P.BitsPerSample);
        cm.SetSourceSamplesPerPixel(P.SamplesPerPixel);
        cm.SetTargetSamplesPerPixel(P.SamplesPerPixel);
        cm.SetSourceColorScheme(P.ColorScheme);
        cm.SetTargetColorScheme(P.ColorScheme == csRGB ? csBGR : P.ColorScheme);
        SetPixelFormat(cm.GetPixelFormat(1));
        // Grey images show as grey also when the file has no palette.
        if (P.ColorScheme == csG)
            SetPalette(cm.CreateGrayscalePalette(false));
        // The bitmap is sized and cleared before any block is read, so a failing load leaves
        // zeroed rows.
        SetSize(static_cast<int>(P.Width), static_cast<int>(P.Height));
        Progress(qz::psEnding, 0, false, L.rect, "");

        const std::int64_t size = Stream.Size();
        bool loaded = false;
        TPSPBlockHeader block;
        // Stops at the stream's end or at bytes that do not start a block; each block ends by
        // moving to its stated end, however much its handler read.
        while (ReadBlockHeader(Stream, L.major, size, true, block)) {
            if (block.id == pbPalette) {
                // The entry count (in its own chunk in later versions), then
                // the entries.
                std::int64_t entriesAt = block.body + 4;
                if (L.major > 3)
                    entriesAt = EnterChunk(Stream, block.end, 4);
                else if (block.end - block.body < 4)
                    RaisePSPInvalid();
                std::uint8_t b[4];
                Stream.ReadBuffer(b, 4);
                const std::uint32_t count = LittleEndian32(b);
                if (count > 256)
                    RaiseImageErrorFmt(LoadImageString(SInvalidPalette), {kPSP});
                // Each entry is 4 bytes and all must lie inside the block.
                if (block.end - entriesAt < 4 * static_cast<std::int64_t>(count))
                    RaisePSPInvalid();
                Stream.SetPosition(entriesAt);
                std::vector<std::uint8_t> entries(4 * std::size_t{count});
                Stream.ReadBuffer(entries.data(), static_cast<std::int64_t>(entries.size()));
                SetPalette(cm.CreateColorPalette({entries.data()}, pfInterlaced8Quad, count, true));
            } else if (block.id == pbLayerStart && !loaded) {
                loaded = LoadLayer(L, block.end);
            }
            Stream.SetPosition(block.end);
        }
        // A file without a layer to show is not a picture.
        if (!loaded)
            RaisePSPInvalid();
    } catch (...) {
        Progress(qz::psEnding, 0, false, L.rect, "");
        throw;
    }
    Progress(qz::psEnding, 100, false, L.rect, "");
}

// Walks the layer blocks inside a layer-start block to the first raster layer, reads its channel
// count, decodes that many channel blocks, then converts the rows; false when no raster layer is
// found.
bool TPSPGraphic::LoadLayer(TLoad& L, std::int64_t BlockEnd) {
    qz::TStream& s = *L.stream;
    const TImageProperties& P = imageProperties_;
    TPSPBlockHeader layer;
    std::uint16_t channelCount = 0;
    for (;;) {
        // A block that is not a layer, or none left, ends the search with false.
        if (!ReadBlockHeader(s, L.major, BlockEnd, false, layer) || layer.id != pbLayer)
            return false;
        Progress(qz::psStarting, 0, false, L.rect, LoadImageString(SLoadingData));
        std::uint8_t info[115];
        if (L.major == 3) {
            // Version 3 layers hold a 256-byte name, 115 bytes of layer information and a 4-byte
            // bitmap field.
            if (layer.end - layer.body < 256 + 115 + 4)
                RaisePSPInvalid();
            s.Seek(256, qz::soCurrent);  // the name
            s.ReadBuffer(info, sizeof info);
        } else {
            const std::int64_t end = EnterChunk(s, layer.end, 2);
            std::uint8_t b[2];
            s.ReadBuffer(b, 2);
            // Later versions prefix the name with its 16-bit length inside a chunk; the final
            // SetPosition skips any rest of that chunk.
            if (end - s.Position() < LittleEndian16(b) + std::int64_t{sizeof info})
                RaisePSPInvalid();
            s.Seek(LittleEndian16(b), qz::soCurrent);
            s.ReadBuffer(info, sizeof info);
            s.SetPosition(end);
        }
        // Only raster layers (type 0 in version 3; 0 and 1 later) show pixels.
        if (L.major == 3 ? info[0] != 0 : info[0] >= 2) {
            s.SetPosition(layer.end);
            continue;
        }
        // Bytes 2 and 3 of the 4-byte bitmap field give the channel count.
        std::int64_t end = s.Position() + 4;
        if (L.major > 3)
            end = EnterChunk(s, layer.end, 4);
        else if (layer.end - s.Position() < 4)
            RaisePSPInvalid();
        std::uint8_t b[4];
        s.ReadBuffer(b, 4);
        channelCount = LittleEndian16(b + 2);
        s.SetPosition(end);
        break;
    }
    // More than three channels make the target 32-bit BGRA.
    if (channelCount > 3) {
        ColorManager().SetTargetColorScheme(csBGRA);
        SetPixelFormat(qz::pf32bit);
    }
    // Channels are read in file order; each sets its own slot by type.
    for (std::uint16_t c = 0; c < channelCount; ++c)
        ReadChannel(L, layer.end);

    // The channels the conversion reads must all be there.
    const bool rgb = P.ColorScheme == csRGB;
    // RGB conversion reads the red, green and blue channels (types 1 to 3); grey and indexed read
    // only the composite.
    if (rgb ? !(L.present[1] && L.present[2] && L.present[3]) : !L.present[0])
        RaisePSPInvalid();
    Progress(qz::psEnding, 0, false, L.rect, "");
    Progress(qz::psStarting, 0, false, L.rect, LoadImageString(STransfering));
    TColorManager& cm = ColorManager();
    const auto height = static_cast<int>(P.Height);
    for (int r = 0; r < height; ++r) {
        // Each channel holds height rows of rowSize bytes, so row r starts at r * rowSize.
        const std::size_t at = static_cast<std::size_t>(r) * L.rowSize;
        if (rgb) {
            cm.ConvertRow(
                {L.channels[1].Data() + at, L.channels[2].Data() + at, L.channels[3].Data() + at},
                ScanLine(r), P.Width, 0xFF);
        } else {
            cm.ConvertRow({L.channels[0].Data() + at}, ScanLine(r), P.Width, 0xFF);
        }
        Progress(qz::psRunning, static_cast<std::uint8_t>(qz::MulDiv(r, 100, height)), true, L.rect,
                 "");
        ++L.rect.Top;
        ++L.rect.Bottom;
    }
    Progress(qz::psEnding, 0, false, L.rect, "");
    return true;
}

// Reads one channel block: its 12-byte header gives the packed length, the unpacked length and, at
// offset 10, the channel type; the stream is then moved to the block's end.
void TPSPGraphic::ReadChannel(TLoad& L, std::int64_t BlockEnd) {
    qz::TStream& s = *L.stream;
    TPSPBlockHeader block;
    if (!ReadBlockHeader(s, L.major, BlockEnd, false, block))
        RaisePSPInvalid();
    std::int64_t data = block.body + 12;
    if (L.major > 3)
        data = EnterChunk(s, block.end, 12);
    else if (block.end - block.body < 12)
        RaisePSPInvalid();
    std::uint8_t h[12];
    s.ReadBuffer(h, 12);
    const std::uint32_t packedLength = LittleEndian32(h);
    const std::uint32_t unpackedLength = LittleEndian32(h + 4);
    const std::uint16_t type = LittleEndian16(h + 10);
    // Channel types above 3 are skipped without reading their data.
    if (type <= 3) {
        // The announced size must cover what the conversion reads, the packed data must lie inside
        // the block, and raw data must hold the whole picture.
        if (unpackedLength < L.needed || block.end - data < packedLength ||
            (L.compression == 0 && packedLength < L.needed))
            RaisePSPInvalid();
        s.SetPosition(data);
        qz::TBudgetBuffer<std::uint8_t>& channel = L.channels[type];
        // The channel is zero-filled first, so a duplicate channel of the same type replaces the
        // earlier one.
        channel.Assign(L.needed, 0);
        // A channel is as much work as a picture of its size (a file may
        // repeat one), so its pixels count as produced.
        qz::TDecodeBudget::Produce(std::uint64_t{imageProperties_.Width} * imageProperties_.Height);
        if (L.compression == 0) {
            // Only the needed bytes are read; any rest of the block is skipped by the final
            // SetPosition.
            s.ReadBuffer(channel.Data(), static_cast<std::int64_t>(L.needed));
        } else {
            L.packed.Resize(packedLength);
            s.ReadBuffer(L.packed.Data(), packedLength);
            const void* source = L.packed.Data();
            void* target = channel.Data();
            bool complete;
            if (L.compression == 1) {
                TPSPRLEDecoder d;
                d.Decode(source, target, static_cast<std::int32_t>(packedLength),
                         static_cast<std::int32_t>(L.needed));
                // RLE is complete only if it produced exactly the needed bytes.
                complete = static_cast<std::uint64_t>(d.UnpackedProduced()) == L.needed;
            } else {
                // Inflated as far as the conversion reads, and no further:
                // output past the picture would be made for nothing, however
                // long the channel says it is. What may follow without output
                // (the last block's end, the checksum) is read, so a stream
                // that holds the picture must end there, unless the channel
                // announced more than the picture reads; that rest is left.
                TLZ77Decoder d(Z_PARTIAL_FLUSH, false);
                d.DecodeInit();
                d.Decode(source, target, static_cast<std::int32_t>(packedLength),
                         static_cast<std::int32_t>(L.needed));
                // Decode advances target past what it wrote, so the distance from the buffer's
                // start is the output produced.
                complete = static_cast<std::uint64_t>(static_cast<std::uint8_t*>(target) -
                                                      channel.Data()) == L.needed;
                // Decoding with no output room consumes trailing bytes that produce nothing;
                // source advances with each call, giving the bytes used so far.
                while (complete && d.LastResult() == Z_OK) {
                    const auto used = static_cast<const std::uint8_t*>(source) - L.packed.Data();
                    d.Decode(source, target, static_cast<std::int32_t>(packedLength - used), 0);
                }
                // A buffer error with input left means the stream still wanted to produce output
                // past the picture.
                const bool more = d.LastResult() == Z_BUF_ERROR && d.GetAvailableInput() > 0;
                complete = complete &&
                           (d.LastResult() == Z_STREAM_END || (more && unpackedLength > L.needed));
                d.DecodeEnd();
            }
            if (!complete)
                RaiseImageErrorFmt(LoadImageString(SCompression), {kPSP});
        }
        L.present[type] = true;
    }
    s.SetPosition(block.end);
}
