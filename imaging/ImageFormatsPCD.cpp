// The Photo-CD reader of ImageFormats.
#include "imaging/ImageFormatsPCD.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/ImageReading.h"
#include "platform/graphics/budget.h"

using namespace imageio;
using qz::TGraphicClass;

namespace {

// Names the format in the invalid-image message that RaisePCDInvalid raises.
constexpr const char* kPCD = "PCD";
constexpr std::int64_t kSector = 2048;
// Packs are laid out in 2048-byte sectors. The first three sectors, 6144 bytes, hold every header
// field read here, and CanLoad wants more than that many bytes.
constexpr std::int64_t kHeaderSize = 3 * kSector;
// The base image's rows start 96 sectors (196608 bytes) after the start of the pack.
constexpr std::int64_t kBaseSector = 96;
constexpr int kBaseWidth = 768;
constexpr int kBaseHeight = 512;
// Two luma rows and one row of each chroma component.
constexpr std::int64_t kRowPairSize = 2 * kBaseWidth + kBaseWidth;

[[noreturn]] void RaisePCDInvalid() {
    RaiseImageErrorFmt(LoadImageString(SInvalidImage), {kPCD});
}

}  // namespace

TPCDGraphic::TPCDGraphic() = default;
TPCDGraphic::~TPCDGraphic() = default;

const TGraphicClass* TPCDGraphic::StaticClass() {
    static const TGraphicClass cls{"TPCDGraphic", TImageFileGraphic::StaticClass(),
                                   &qz::CreateGraphic<TPCDGraphic>,
                                   static_cast<bool (*)(qz::TStream&)>(&TPCDGraphic::CanLoad)};
    return &cls;
}

const TGraphicClass* TPCDGraphic::ClassType() const {
    return StaticClass();
}

// Reads 2051 bytes, enough to test both signatures: "PCD_OPA" at offset 0 or "PCD" at offset 2048.
// The stream position is put back whether the test passes, fails or throws.
bool TPCDGraphic::CanLoad(qz::TStream& Stream) {
    const std::int64_t at = Stream.Position();
    bool ok = false;
    try {
        if (BytesLeft(Stream) > kHeaderSize) {
            std::uint8_t h[kSector + 3];
            Stream.ReadBuffer(h, sizeof h);
            ok = std::memcmp(h, "PCD_OPA", 7) == 0 || std::memcmp(h + kSector, "PCD", 3) == 0;
        }
    } catch (...) {
        Stream.SetPosition(at);
        throw;
    }
    Stream.SetPosition(at);
    return ok;
}

bool TPCDGraphic::ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) {
    TImageFileGraphic::ReadImageProperties(Stream, ImageIndex);
    TImageProperties& P = imageProperties_;
    // Reads the whole 6144-byte header and leaves the stream just past it, so LoadFromStream seeks
    // back to its start afterwards.
    std::vector<std::uint8_t> h(kHeaderSize);
    Stream.ReadBuffer(h.data(), kHeaderSize);
    P.Overview = std::memcmp(h.data(), "PCD_OPA", 7) == 0;
    if (!P.Overview && std::memcmp(h.data() + kSector, "PCD", 3) != 0)
        return false;
    // The low two bits of byte 3586 hold the rotation code.
    P.Rotate = h[3586] & 3;
    // Index 2 gives 192 << 2 by 128 << 2, which is 768 x 512, the base image. Index 5 gives 6144 x
    // 4096.
    const std::uint32_t index = P.Overview ? 0 : std::min<std::uint32_t>(ImageIndex, 5);
    P.Width = 192u << index;
    P.Height = 128u << index;
    if (P.Rotate == 1 || P.Rotate == 3)
        std::swap(P.Width, P.Height);
    P.ColorScheme = csPhotoYCC;
    P.BitsPerSample = 8;
    P.SamplesPerPixel = 3;
    P.BitsPerPixel = 24;
    // Only the first three resolutions (indexes 0 to 2) are marked uncompressed.
    P.Compression = index <= 2 ? ctNone : ctPCDHuffmann;
    // The image count is the big-endian 16-bit value at byte 10.
    P.ImageCount = BigEndian16(h.data() + 10);
    return true;
}

void TPCDGraphic::UpsampleDouble(std::uint32_t HalfWidth, std::uint32_t HalfHeight,
                                 std::uint32_t Stride, std::uint8_t* Plane) {
    const std::uint32_t a = HalfWidth, b = HalfHeight;
    if (a == 0 || b == 0)
        return;
    auto row = [&](std::uint32_t r) { return Plane + std::size_t{r} * Stride; };
    // Each row widened into row 2r, bottom first so no source row is
    // overwritten before it is read; from the right for row 0, which is its
    // own source.
    for (std::uint32_t r = b; r-- > 0;) {
        // Take a row of 10, 20, 40 with HalfWidth 3: it becomes 10, 15, 20, 30, 40, 40. Each value
        // keeps its even column, each odd column gets the rounded mean of its two neighbours, and
        // the last value is doubled.
        const std::uint8_t* s = row(r);
        std::uint8_t* d = row(2 * r);
        const std::uint8_t last = s[a - 1];
        d[2 * a - 1] = last;
        d[2 * a - 2] = last;
        for (std::uint32_t x = a - 1; x-- > 0;) {
            const std::uint8_t left = s[x], right = s[x + 1];
            d[2 * x + 1] = static_cast<std::uint8_t>((left + right + 1) >> 1);
            d[2 * x] = left;
        }
    }
    // The rows between: vertical means, diagonal means in odd columns.
    for (std::uint32_t r = 0; r + 1 < b; ++r) {
        const std::uint8_t* above = row(2 * r);
        const std::uint8_t* below = row(2 * r + 2);
        std::uint8_t* d = row(2 * r + 1);
        for (std::uint32_t x = 0; x + 1 < a; ++x) {
            // An even column lies straight between two values, so it gets their vertical mean. An
            // odd column lies between four values and gets their rounded mean.
            d[2 * x] = static_cast<std::uint8_t>((above[2 * x] + below[2 * x] + 1) >> 1);
            d[2 * x + 1] = static_cast<std::uint8_t>(
                (above[2 * x] + above[2 * x + 2] + below[2 * x] + below[2 * x + 2] + 2) >> 2);
        }
        // The last two columns take plain vertical means, because column 2a-1 had no right
        // neighbour to average with.
        for (std::uint32_t x = 2 * a - 2; x < 2 * a; ++x)
            d[x] = static_cast<std::uint8_t>((above[x] + below[x] + 1) >> 1);
    }
    // Row 2b-1 has no row below it, so it repeats row 2b-2. The plane must therefore hold
    // 2*HalfHeight rows of at least 2*HalfWidth bytes each.
    std::memcpy(row(2 * b - 1), row(2 * b - 2), 2 * std::size_t{a});
}

void TPCDGraphic::LoadFromStream(qz::TStream& Stream) {
    // The bitmap counts against the caller's decode budget.
    qz::TDecodeBudget load(Stream);
    Clear();
    ColorManager() = TColorManager();
    const std::int64_t base = Stream.Position();
    // Overview packs hold thumbnails of other packs, not a picture of
    // their own.
    if (!ReadImageProperties(Stream, 2) || imageProperties_.Overview)
        RaisePCDInvalid();
    const TImageProperties& P = imageProperties_;
    // All later offsets are taken from base, the start of the pack.
    Stream.SetPosition(base);
    const bool turned = P.Rotate == 1 || P.Rotate == 3;
    qz::TRect rect = qz::Rect(0, 0, turned ? kBaseHeight : kBaseWidth, 1);
    Progress(qz::psStarting, 0, false, rect, LoadImageString(SPreparing));
    try {
        // Planes only for the rows the pack holds.
        const std::int64_t start = base + kBaseSector * kSector;
        const std::int64_t available = std::max<std::int64_t>(0, Stream.Size() - start);
        // A full base image needs 256 * 2304 = 589824 bytes after start. If only 100000 bytes
        // remain, pairs is 43, which gives 86 rows.
        const auto pairs = static_cast<std::uint32_t>(
            std::min<std::int64_t>(kBaseHeight / 2, available / kRowPairSize));
        // Each plane gets 2*pairs rows of 768 bytes, so the chroma planes have room to be doubled
        // in place.
        const std::size_t planeSize = std::size_t{kBaseWidth} * 2 * pairs;
        qz::TBudgetBuffer<std::uint8_t> luma(planeSize), c1(planeSize), c2(planeSize);

        TColorManager& cm = ColorManager();
        cm.SetSourceColorScheme(csPhotoYCC);
        cm.SetSourceBitsPerSample(8);
        cm.SetSourceSamplesPerPixel(3);
        cm.SetTargetColorScheme(csBGR);
        cm.SetTargetBitsPerSample(8);
        cm.SetTargetSamplesPerPixel(3);
        cm.SetYCbCrParameters({0.2125f, 0.7154f, 0.0721f}, 2, 2);
        SetPixelFormat(qz::pf24bit);
        // A turned picture is 512 wide and 768 high. The bitmap always gets the full size, even
        // when the pack holds fewer rows.
        SetSize(turned ? kBaseHeight : kBaseWidth, turned ? kBaseWidth : kBaseHeight);
        Progress(qz::psEnding, 0, false, rect, "");

        Progress(qz::psStarting, 0, false, rect, LoadImageString(SLoadingData));
        Stream.SetPosition(start);
        for (std::uint32_t k = 0; k < pairs; ++k) {
            Progress(qz::psRunning, static_cast<std::uint8_t>(qz::MulDiv(2 * k, 100, kBaseHeight)),
                     false, rect, "");
            // Both luma rows of a pair are contiguous. Each chroma half-row of 384 bytes goes to
            // row k of its plane, 768 bytes apart, which is the layout UpsampleDouble expects.
            Stream.ReadBuffer(luma.Data() + std::size_t{2 * k} * kBaseWidth, 2 * kBaseWidth);
            Stream.ReadBuffer(c1.Data() + std::size_t{k} * kBaseWidth, kBaseWidth / 2);
            Stream.ReadBuffer(c2.Data() + std::size_t{k} * kBaseWidth, kBaseWidth / 2);
        }
        Progress(qz::psEnding, 0, false, rect, "");

        Progress(qz::psStarting, 0, false, rect, LoadImageString(SUpsampling));
        Progress(qz::psRunning, 80, false, rect, "");
        // After doubling, row y of each chroma plane lines up with luma row y.
        UpsampleDouble(kBaseWidth / 2, pairs, kBaseWidth, c1.Data());
        Progress(qz::psRunning, 100, false, rect, "");
        UpsampleDouble(kBaseWidth / 2, pairs, kBaseWidth, c2.Data());
        Progress(qz::psEnding, 0, false, rect, "");

        Progress(qz::psStarting, 0, false, rect, LoadImageString(STransfering));
        std::vector<std::uint8_t> turnedRow(turned ? kBaseWidth * 3 : 0);
        for (int y = 0; y < static_cast<int>(2 * pairs); ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * kBaseWidth;
            const std::initializer_list<const void*> source = {luma.Data() + at, c1.Data() + at,
                                                               c2.Data() + at};
            if (!turned) {
                cm.ConvertRow(source, ScanLine(y), kBaseWidth, 0xFF);
            } else {
                // With code 1, pixel x of row y goes to scanline 767-x at column y, so y=0, x=0
                // lands bottom-left. With code 3 it goes to scanline x at column 511-y.
                cm.ConvertRow(source, turnedRow.data(), kBaseWidth, 0xFF);
                // Code 1: the first row becomes the left column, read from
                // the bottom; code 3: the right column, read from the top.
                for (int x = 0; x < kBaseWidth; ++x) {
                    auto* line = static_cast<std::uint8_t*>(
                        ScanLine(P.Rotate == 1 ? kBaseWidth - 1 - x : x));
                    std::memcpy(line + 3 * (P.Rotate == 1 ? y : kBaseHeight - 1 - y),
                                &turnedRow[3 * static_cast<std::size_t>(x)], 3);
                }
            }
            Progress(qz::psRunning, static_cast<std::uint8_t>(qz::MulDiv(y, 100, kBaseHeight)),
                     true, rect, "");
            ++rect.Top;
            ++rect.Bottom;
        }
        // The rows that were read are converted before this raise, so a short pack keeps them.
        if (pairs < kBaseHeight / 2)
            RaiseReadError();
    } catch (...) {
        // Ends the progress run so that observers see it closed before the error reaches them.
        Progress(qz::psEnding, 0, false, rect, "");
        throw;
    }
    Progress(qz::psEnding, 100, false, rect, "");
}
