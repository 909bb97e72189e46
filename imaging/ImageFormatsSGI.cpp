// The SGI and Wavefront RLA readers of ImageFormats.
#include "imaging/ImageFormatsSGI.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "imaging/ImageReading.h"
#include "platform/graphics/budget.h"
#include "platform/text/ascii.h"

using namespace imageio;
using qz::TGraphicClass;

// ---------------------------------------------------------------------------
// SGI

namespace {

// Format name put into every SGI error message.
constexpr const char* kSGI = "sgi, bw or rgb(a)";
// The fixed header comes first; uncompressed planes start right after it, and so do the RLE offset
// and length tables.
constexpr std::int64_t kSGIHeaderSize = 512;
// Compared with the first two header bytes read big-endian.
constexpr std::uint16_t kSGIMagic = 474;

[[noreturn]] void RaiseSGIInvalid() {
    RaiseImageErrorFmt(LoadImageString(SInvalidImage), {kSGI});
}

}  // namespace

TSGIGraphic::TSGIGraphic() = default;
TSGIGraphic::~TSGIGraphic() = default;

const TGraphicClass* TSGIGraphic::StaticClass() {
    static const TGraphicClass cls{"TSGIGraphic", TImageFileGraphic::StaticClass(),
                                   &qz::CreateGraphic<TSGIGraphic>,
                                   static_cast<bool (*)(qz::TStream&)>(&TSGIGraphic::CanLoad)};
    return &cls;
}

const TGraphicClass* TSGIGraphic::ClassType() const {
    return StaticClass();
}

// Accepts only more than 512 bytes left, the magic number, 1 or 2 bytes a sample (byte 3) and a
// dimension count of 1 to 3 (bytes 4 and 5).
bool TSGIGraphic::CanLoad(qz::TStream& Stream) {
    return Probe(Stream, [&] {
        if (BytesLeft(Stream) <= kSGIHeaderSize)
            return false;
        std::uint8_t h[kSGIHeaderSize];
        Stream.ReadBuffer(h, kSGIHeaderSize);
        const std::uint16_t dimension = BigEndian16(h + 4);
        return BigEndian16(h) == kSGIMagic && (h[3] == 1 || h[3] == 2) && dimension >= 1 &&
               dimension <= 3;
    });
}

// Reads the header at the current position and checks only the magic number; the channel and size
// checks are left to LoadFromStream. Bits per sample are byte 3 times 8, so 2 bytes give 16, and
// three channels of those give 48 bits a pixel. Only the low byte of the channel count (offset 10)
// is used here. Byte 2 equal to 1 means RLE; any other value means raw.
bool TSGIGraphic::ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) {
    TImageFileGraphic::ReadImageProperties(Stream, ImageIndex);
    TImageProperties& P = imageProperties_;
    std::uint8_t h[kSGIHeaderSize];
    Stream.ReadBuffer(h, kSGIHeaderSize);
    if (BigEndian16(h) != kSGIMagic)
        return false;
    P.Options = TImageOptions{ioBigEndian};
    P.BitsPerSample = static_cast<std::uint8_t>(h[3] * 8);
    P.Width = BigEndian16(h + 6);
    P.Height = BigEndian16(h + 8);
    P.SamplesPerPixel = h[11];
    // One, two or more than four channels all map to indexed here; LoadFromStream shows one and
    // two channels as grey.
    P.ColorScheme = P.SamplesPerPixel == 3 ? csRGB : P.SamplesPerPixel == 4 ? csRGBA : csIndexed;
    P.BitsPerPixel = static_cast<std::uint8_t>(P.SamplesPerPixel * P.BitsPerSample);
    P.Compression = h[2] == 1 ? ctRLE : ctNone;
    return true;
}

// Fills each non-null plane buffer with one row of its channel, using stream_, base_ and, for RLE,
// decoder_, rowStart_ and rowSize_ as set up by LoadFromStream. Returns false on a short read;
// raises when RLE data yields fewer than Width samples.
bool TSGIGraphic::ReadAndDecode(void* Red, void* Green, void* Blue, void* Alpha, std::uint32_t Row,
                                std::uint32_t BytesPerChannel) {
    const TImageProperties& P = imageProperties_;
    void* const buffers[4] = {Red, Green, Blue, Alpha};
    const std::uint64_t rowBytes = std::uint64_t{P.Width} * BytesPerChannel;
    for (std::uint32_t c = 0; c < 4; ++c) {
        if (!buffers[c])
            continue;
        // Planes are stored one after another, each Height rows long, so the row's entry is Row +
        // channel * Height. For example, height 50 and row 3 of the blue plane (c = 2) gives index
        // 103.
        const std::uint64_t index = Row + std::uint64_t{c} * P.Height;
        if (!decoder_) {
            // Raw rows sit back to back after the header: with width 100 and one byte a sample,
            // index 103 starts 512 + 10300 bytes past base_.
            stream_->SetPosition(base_ + kSGIHeaderSize +
                                 static_cast<std::int64_t>(index * rowBytes));
            if (stream_->Read(buffers[c], static_cast<std::int64_t>(rowBytes)) !=
                static_cast<std::int64_t>(rowBytes))
                return false;
            continue;
        }
        // No more than a row can take: a code a sample (each with its own
        // control) and the zero count. Rows may all point at the same long
        // run of bytes; each reads only what it decodes from.
        const std::uint32_t length = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            rowSize_[index], (2 * std::uint64_t{P.Width} + 1) * BytesPerChannel));
        // RLE row offsets are relative to the image start, not to the stream start.
        stream_->SetPosition(base_ + rowStart_[index]);
        qz::TDecodeBudget::Work(length);
        packed_.Resize(length);
        if (stream_->Read(packed_.Data(), length) != length)
            return false;
        // Zeroed first so that samples the decoder does not write are 0.
        std::memset(buffers[c], 0, rowBytes);
        const void* source = packed_.Data();
        void* target = buffers[c];
        decoder_->Decode(source, target, static_cast<std::int32_t>(length),
                         static_cast<std::int32_t>(P.Width));
        if (decoder_->UnpackedProduced() < P.Width)
            RaiseImageErrorFmt(LoadImageString(SCompression), {kSGI});
    }
    return true;
}

// Sets stream_ and base_ for ReadAndDecode, reads and checks the header, builds the RLE row
// tables, sets up the colour manager and bitmap, then decodes and converts every row. The row
// state is released on success and on failure alike.
void TSGIGraphic::LoadFromStream(qz::TStream& Stream) {
    // The bitmap counts against the caller's decode budget.
    qz::TDecodeBudget load(Stream);
    Clear();
    ColorManager() = TColorManager();
    decoder_.reset();
    stream_ = &Stream;
    base_ = Stream.Position();
    if (!ReadImageProperties(Stream, 0))
        RaiseSGIInvalid();
    const TImageProperties& P = imageProperties_;
    qz::TRect rect = qz::Rect(0, 0, static_cast<int>(P.Width), 1);
    Progress(qz::psStarting, 0, false, rect, LoadImageString(SPreparing));
    auto release = [this] {
        decoder_.reset();
        rowStart_ = {};
        rowSize_ = {};
        packed_ = {};
        stream_ = nullptr;
    };
    try {
        // The header is read again for the full 16-bit channel count and the raw byte count a
        // sample, which the properties do not keep.
        Stream.SetPosition(base_);
        std::uint8_t h[kSGIHeaderSize];
        Stream.ReadBuffer(h, kSGIHeaderSize);
        const std::uint32_t bytesPerChannel = h[3];
        const std::uint32_t channels = BigEndian16(h + 10);
        if ((bytesPerChannel != 1 && bytesPerChannel != 2) || channels == 0 || channels > 4 ||
            P.Width == 0 || P.Height == 0)
            RaiseSGIInvalid();
        // Grey with alpha shows its grey only.
        const std::uint32_t used = channels < 3 ? 1 : channels;
        TColorManager& cm = ColorManager();
        cm.SourceOptions = TConvertOptions{coNeedByteSwap};

        if (P.Compression == ctRLE) {
            // The file holds one 4-byte start table and then one 4-byte length table, each with
            // one entry per row and channel. For height 100 and 3 channels that is 300 entries:
            // starts in bytes 0 to 1199, lengths in bytes 1200 to 2399.
            const std::uint64_t entries = std::uint64_t{P.Height} * channels;
            // Checked before the allocation so that a huge claimed height cannot allocate past the
            // data actually present.
            if (8 * entries > static_cast<std::uint64_t>(BytesLeft(Stream)))
                RaiseReadError();
            qz::TBudgetBuffer<std::uint8_t> table(8 * entries);
            Stream.ReadBuffer(table.Data(), static_cast<std::int64_t>(table.Size()));
            rowStart_.Resize(entries);
            rowSize_.Resize(entries);
            // The stored offsets are relative to base_, so they are checked against the bytes from
            // base_ to the stream end.
            const std::uint64_t available = static_cast<std::uint64_t>(Stream.Size() - base_);
            for (std::size_t i = 0; i < entries; ++i) {
                rowStart_[i] = BigEndian32(&table[4 * i]);
                rowSize_[i] = BigEndian32(&table[4 * (entries + i)]);
                // Rows of channels the conversion reads must lie in the file.
                if (i < used * P.Height && std::uint64_t{rowStart_[i]} + rowSize_[i] > available)
                    RaiseSGIInvalid();
            }
            // The decoder is told the sample width, so it unpacks 8-bit and 16-bit runs alike.
            decoder_ = std::make_unique<TSGIRLEDecoder>(static_cast<std::uint8_t>(P.BitsPerSample));
        }

        // Samples are reduced to 8 bits; the byte swap set above handles the big-endian 16-bit
        // samples.
        cm.SetSourceBitsPerSample(P.BitsPerSample);
        cm.SetTargetBitsPerSample(8);
        cm.SetSourceSamplesPerPixel(static_cast<std::uint8_t>(used));
        cm.SetTargetSamplesPerPixel(static_cast<std::uint8_t>(used));
        switch (used) {
            case 3:
                cm.SetSourceColorScheme(csRGB);
                cm.SetTargetColorScheme(csBGR);
                break;
            case 4:
                cm.SetSourceColorScheme(csRGBA);
                cm.SetTargetColorScheme(csBGRA);
                break;
            default:
                cm.SetSourceColorScheme(csG);
                cm.SetTargetColorScheme(csG);
        }
        SetPixelFormat(cm.GetPixelFormat(1));
        if (used == 1)
            SetPalette(cm.CreateGrayscalePalette(false));
        if (used == 4)
            SetAlphaFormat(qz::afDefined);
        SetSize(static_cast<int>(P.Width), static_cast<int>(P.Height));
        // Ends the preparing stage before the transfer stage starts.
        Progress(qz::psEnding, 100, true, rect, "");
        Progress(qz::psStarting, 0, false, rect, LoadImageString(STransfering));

        const std::size_t rowBytes = std::size_t{P.Width} * bytesPerChannel;
        // One allocation holds the used planes of one row, each rowBytes long. Entries of channel
        // past used stay null, so ReadAndDecode skips those channels.
        qz::TBudgetBuffer<std::uint8_t> buffers(used * rowBytes);
        std::array<void*, 4> channel{};
        for (std::uint32_t c = 0; c < used; ++c)
            channel[c] = buffers.Data() + c * rowBytes;
        const auto height = static_cast<int>(P.Height);
        for (int r = 0; r < height; ++r) {
            if (!ReadAndDecode(channel[0], channel[1], channel[2], channel[3],
                               static_cast<std::uint32_t>(r), bytesPerChannel))
                RaiseReadError();
            // Rows are stored bottom row first.
            cm.ConvertRow(std::span<const void* const>(channel.data(), used),
                          ScanLine(height - 1 - r), P.Width, 0xFF);
            Progress(qz::psRunning, static_cast<std::uint8_t>(qz::MulDiv(r, 100, height)), true,
                     rect, "");
            // The progress rectangle moves down one row for each row transferred.
            ++rect.Top;
            ++rect.Bottom;
        }
    } catch (...) {
        // Cleared before rethrowing so that no pointer to the caller's stream outlives the load.
        release();
        Progress(qz::psEnding, 100, true, rect, "");
        throw;
    }
    release();
    Progress(qz::psEnding, 100, true, rect, "");
}

// ---------------------------------------------------------------------------
// Wavefront RLA

namespace {

// Format name put into every RLA error message.
constexpr const char* kRLA = "RLA";
// Size of the header as read directly into TRLAHeader.
constexpr std::int64_t kRLAHeaderSize = 740;
// The revision value as a signed 16-bit field, -2.
constexpr std::int16_t kRLARevision = static_cast<std::int16_t>(0xFFFE);

[[noreturn]] void RaiseRLAInvalid() {
    RaiseImageErrorFmt(LoadImageString(SInvalidImage), {kRLA});
}

// Reverses the byte order of a big-endian value on a little-endian host and leaves it unchanged on
// a big-endian one. For example, 0x0102 becomes 0x0201: the low byte is shifted in first and ends
// up high.
template <class T>
void ToHost(T& v) {
    if constexpr (std::endian::native == std::endian::little) {
        auto u = std::bit_cast<std::make_unsigned_t<T>>(v);
        std::make_unsigned_t<T> r = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i, u >>= 8)
            r = static_cast<std::make_unsigned_t<T>>(r << 8 | (u & 0xFF));
        v = std::bit_cast<T>(r);
    }
}

// A text field of the header, which need not end with a zero.
std::string Field(const char* text, std::size_t size) {
    // Ends at the first zero byte or after size bytes, whichever comes first.
    return std::string(text, std::find(text, text + size, '\0'));
}

// The header's gamma text as a number, read the same in every locale; 1.0
// when it is not a positive finite number.
float ParseGamma(const char* text, std::size_t size) {
    const std::string s = Field(text, size);
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // from_chars does not skip leading blanks, so spaces and tabs are stepped over here. Text
    // after the number is ignored, so "  2.2x" gives 2.2, while "" or "-1" gives 1.0.
    while (first < last && (*first == ' ' || *first == '\t'))
        ++first;
    float gamma = 0;
    const auto [end, error] = std::from_chars(first, last, gamma);
    (void)end;
    if (error != std::errc() || !std::isfinite(gamma) || gamma <= 0)
        return 1.0f;
    return gamma;
}

// Lower-cased so that "RGB" and "rgb" compare equal.
std::string ChannelSpace(const TRLAHeader& h) {
    std::string s = Field(h.Chan, sizeof h.Chan);
    for (char& c : s)
        c = qz::AsciiLower(c);
    return s;
}

}  // namespace

TRLAGraphic::TRLAGraphic() = default;
TRLAGraphic::~TRLAGraphic() = default;

const TGraphicClass* TRLAGraphic::StaticClass() {
    static const TGraphicClass cls{"TRLAGraphic", TImageFileGraphic::StaticClass(),
                                   &qz::CreateGraphic<TRLAGraphic>,
                                   static_cast<bool (*)(qz::TStream&)>(&TRLAGraphic::CanLoad)};
    return &cls;
}

const TGraphicClass* TRLAGraphic::ClassType() const {
    return StaticClass();
}

// Converts every 16-bit field listed plus JobNumber and Next in place; text fields are not
// touched. It must run exactly once after each raw read, because a second call on a little-endian
// host swaps the bytes back.
void TRLAGraphic::SwapHeader(TRLAHeader& H) {
    for (std::int16_t* w :
         {&H.WindowLeft,  &H.WindowRight,  &H.WindowBottom, &H.WindowTop, &H.ActiveLeft,
          &H.ActiveRight, &H.ActiveBottom, &H.ActiveTop,    &H.Frame,     &H.StorageType,
          &H.NumChannels, &H.NumMatte,     &H.NumAux,       &H.Revision,  &H.Field,
          &H.ChanBits,    &H.MatteType,    &H.MatteBits,    &H.AuxType,   &H.AuxBits})
        ToHost(*w);
    ToHost(H.JobNumber);
    ToHost(H.Next);
}

bool TRLAGraphic::CanLoad(qz::TStream& Stream) {
    return Probe(Stream, [&] {
        // Accepts more than 740 bytes left, revision -2 and an "rgb" or "xyz" channel space. An
        // "xyz" file passes here but is then rejected by ReadImageProperties.
        if (BytesLeft(Stream) <= kRLAHeaderSize)
            return false;
        TRLAHeader h;
        Stream.ReadBuffer(&h, kRLAHeaderSize);
        SwapHeader(h);
        const std::string space = ChannelSpace(h);
        return h.Revision == kRLARevision && (space == "rgb" || space == "xyz");
    });
}

bool TRLAGraphic::ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) {
    TImageFileGraphic::ReadImageProperties(Stream, ImageIndex);
    TImageProperties& P = imageProperties_;
    Stream.ReadBuffer(&header_, kRLAHeaderSize);
    SwapHeader(header_);
    const TRLAHeader& h = header_;
    P.Options = TImageOptions{ioBigEndian};
    // A single matte adds one sample; any other matte count adds none.
    P.SamplesPerPixel = static_cast<std::uint8_t>((h.NumChannels & 0xFF) + (h.NumMatte == 1));
    P.BitsPerSample = static_cast<std::uint8_t>(h.ChanBits & 0xFF);
    P.BitsPerPixel = static_cast<std::uint8_t>(P.SamplesPerPixel * P.BitsPerSample);
    const std::string space = ChannelSpace(h);
    if (space == "xyz")
        return false;
    // For a space other than "rgb" the scheme is not set here; LoadFromStream rejects csUnknown.
    if (space == "rgb")
        P.ColorScheme = h.NumMatte ? csRGBA : csRGB;
    P.FileGamma = ParseGamma(h.Gamma, sizeof h.Gamma);
    P.Compression = ctRLE;
    // Computed in 32 bits so that extreme 16-bit bounds cannot overflow. Left 0 and right 639 give
    // 640; a right edge before the left one gives false.
    const std::int32_t width = std::int32_t{h.ActiveRight} - h.ActiveLeft + 1;
    if (width <= 0)
        return false;
    P.Width = static_cast<std::uint32_t>(width);
    // Either vertical order is accepted: bottom 0 and top 479 give 480 rows, and because bottom is
    // below top, BottomUp is set.
    P.Height = static_cast<std::uint32_t>(std::abs(std::int32_t{h.ActiveBottom} - h.ActiveTop) + 1);
    P.BottomUp = h.ActiveBottom < h.ActiveTop;
    return true;
}

// Reads and checks the header, sets up an 8-bit RGB or RGBA conversion with optional gamma, then
// reads the row offset table and decodes each row channel by channel into plane buffers before
// converting it.
void TRLAGraphic::LoadFromStream(qz::TStream& Stream) {
    // The bitmap counts against the caller's decode budget.
    qz::TDecodeBudget load(Stream);
    Clear();
    ColorManager() = TColorManager();
    // The row offsets in the table are relative to this position.
    const std::int64_t base = Stream.Position();
    if (!ReadImageProperties(Stream, 0))
        RaiseRLAInvalid();
    TImageProperties& P = imageProperties_;
    const TRLAHeader& h = header_;
    qz::TRect rect = qz::Rect(0, 0, static_cast<int>(P.Width), 1);
    Progress(qz::psStarting, 0, false, rect, LoadImageString(STransfering));
    try {
        // One byte a sample: three colour channels and at most one matte.
        const bool matte = h.NumMatte == 1;
        if (P.ColorScheme == csUnknown || h.NumChannels != 3 || h.NumMatte > 1 || h.NumMatte < 0 ||
            h.ChanBits != 8 || (matte && h.MatteBits != 8))
            RaiseImageErrorFmt(LoadImageString(SInvalidColorFormat), {kRLA});
        const std::uint8_t samples = matte ? 4 : 3;
        TColorManager& cm = ColorManager();
        cm.SetSourceSamplesPerPixel(samples);
        cm.SetTargetSamplesPerPixel(samples);
        cm.SetSourceBitsPerSample(8);
        cm.SetTargetBitsPerSample(8);
        cm.SetSourceColorScheme(matte ? csRGBA : csRGB);
        cm.SetTargetColorScheme(matte ? csBGRA : csBGR);
        SetPixelFormat(cm.GetPixelFormat(1));
        if (matte)
            SetAlphaFormat(qz::afDefined);
        if (P.FileGamma != 1.0f) {
            // A file gamma other than 1.0 is corrected toward a display gamma of 2.2.
            cm.SetGamma(P.FileGamma, 2.2f);
            cm.TargetOptions.Include(coApplyGamma);
            P.Options.Include(ioUseGamma);
        }
        SetSize(static_cast<int>(P.Width), static_cast<int>(P.Height));

        // One 4-byte big-endian offset per row, directly after the header; its size is checked
        // against the stream before allocating.
        const std::uint64_t tableBytes = 4 * std::uint64_t{P.Height};
        if (tableBytes > static_cast<std::uint64_t>(BytesLeft(Stream)))
            RaiseReadError();
        qz::TBudgetBuffer<std::uint8_t> table(tableBytes);
        Stream.ReadBuffer(table.Data(), static_cast<std::int64_t>(tableBytes));
        TRLADecoder decoder;
        qz::TBudgetBuffer<std::uint8_t> buffers(std::size_t{samples} * P.Width);
        std::array<const void*, 4> channel{};
        for (std::size_t c = 0; c < samples; ++c)
            channel[c] = buffers.Data() + c * P.Width;
        qz::TBudgetBuffer<std::uint8_t> packed;
        const auto height = static_cast<int>(P.Height);
        for (int i = 0; i < height; ++i) {
            // Past the end the reads below raise: the rows before stay.
            Stream.SetPosition(base + BigEndian32(&table[4 * static_cast<std::size_t>(i)]));
            for (std::size_t c = 0; c < samples; ++c) {
                std::uint8_t length[2];
                // Each channel of a row is a 2-byte big-endian packed length followed by that many
                // packed bytes.
                Stream.ReadBuffer(length, 2);
                // Rows may share their bytes: each read is the load's work.
                qz::TDecodeBudget::Work(BigEndian16(length));
                packed.Resize(BigEndian16(length));
                Stream.ReadBuffer(packed.Data(), static_cast<std::int64_t>(packed.Size()));
                const void* source = packed.Data();
                void* target = buffers.Data() + c * P.Width;
                decoder.Decode(source, target, static_cast<std::int32_t>(packed.Size()),
                               static_cast<std::int32_t>(P.Width));
                if (decoder.UnpackedProduced() < P.Width)
                    RaiseImageErrorFmt(LoadImageString(SCompression), {kRLA});
            }
            cm.ConvertRow(std::span<const void* const>(channel.data(), samples),
                          ScanLine(P.BottomUp ? height - 1 - i : i), P.Width, 0xFF);
            Progress(qz::psRunning, static_cast<std::uint8_t>(qz::MulDiv(i, 100, height)), true,
                     rect, "");
            ++rect.Top;
            ++rect.Bottom;
        }
    } catch (...) {
        // Ends the progress with 0 and rethrows; the buffers are locals and free themselves.
        Progress(qz::psEnding, 0, false, rect, "");
        throw;
    }
    Progress(qz::psEnding, 100, false, rect, "");
}
