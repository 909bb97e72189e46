// The Targa reader and writer of ImageFormats.
#include "imaging/ImageFormatsTarga.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/ImageReading.h"
#include "platform/graphics/budget.h"
#include "platform/graphics/exceptions.h"

using qz::TGraphicClass;

namespace {

constexpr const char* kTGA = "TGA";
constexpr int kHeaderSize = 18;
constexpr std::int64_t kReadChunk = 1 << 16;

struct THeader {
    std::uint8_t idLength = 0;
    std::uint8_t mapType = 0;
    std::uint8_t imageType = 0;
    std::uint16_t mapLength = 0;
    std::uint8_t entrySize = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t pixelSize = 0;
    std::uint8_t descriptor = 0;
};

std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

void PutLe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

THeader ParseHeader(const std::uint8_t* b) {
    THeader h;
    h.idLength = b[0];
    h.mapType = b[1];
    h.imageType = b[2];
    h.mapLength = Le16(b + 5);
    h.entrySize = b[7];
    h.width = Le16(b + 12);
    h.height = Le16(b + 14);
    h.pixelSize = b[16];
    h.descriptor = b[17];
    return h;
}

THeader ReadHeader(qz::TStream& Stream) {
    std::uint8_t b[kHeaderSize];
    Stream.ReadBuffer(b, kHeaderSize);
    return ParseHeader(b);
}

// Bytes of one pixel; 0 for a size the format does not have.
int PixelBytes(int pixelSize) {
    return static_cast<int>(TTargaRLEDecoder::PixelBytes(static_cast<std::uint32_t>(pixelSize)));
}

bool IsGrey(int imageType) {
    return imageType == 3 || imageType == 11;
}

bool IsKnownImageType(int imageType) {
    return imageType <= 3 || (imageType >= 9 && imageType <= 11);
}

[[noreturn]] void RaiseReadError() {
    throw qz::EReadError(qz::msg::ReadError);
}

}  // namespace

TTargaGraphic::TTargaGraphic() = default;
TTargaGraphic::~TTargaGraphic() = default;

const TGraphicClass* TTargaGraphic::StaticClass() {
    static const TGraphicClass cls{"TTargaGraphic", TImageFileGraphic::StaticClass(),
                                   &qz::CreateGraphic<TTargaGraphic>,
                                   static_cast<bool (*)(qz::TStream&)>(&TTargaGraphic::CanLoad)};
    return &cls;
}

const TGraphicClass* TTargaGraphic::ClassType() const {
    return StaticClass();
}

bool TTargaGraphic::CanLoad(qz::TStream& Stream) {
    return imageio::Probe(Stream, [&] {
        bool ok = false;
        if (Stream.Size() - Stream.Position() > kHeaderSize) {
            const THeader h = ReadHeader(Stream);
            const int e = h.entrySize;
            ok = IsKnownImageType(h.imageType) && h.mapType < 2 &&
                 (e == 15 || e == 16 || e == 24 || e == 32) && PixelBytes(h.pixelSize) != 0;
        }
        return ok;
    });
}

bool TTargaGraphic::ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) {
    TImageFileGraphic::ReadImageProperties(Stream, ImageIndex);
    const THeader h = ReadHeader(Stream);
    TImageProperties& P = imageProperties_;
    P.Width = h.width;
    P.Height = h.height;
    P.BitsPerSample = 8;
    switch (h.pixelSize) {
        case 8:
            P.ColorScheme = IsGrey(h.imageType) ? csG : csIndexed;
            P.SamplesPerPixel = 1;
            break;
        case 15:
        case 16:
            P.ColorScheme = csRGB;
            P.BitsPerSample = 5;
            P.SamplesPerPixel = 3;
            break;
        case 24:
            P.ColorScheme = csRGB;
            P.SamplesPerPixel = 3;
            break;
        case 32:
            P.ColorScheme = csRGBA;
            P.SamplesPerPixel = 4;
            break;
        default:
            P.ColorScheme = csUnknown;
            P.SamplesPerPixel = 0;
    }
    P.BitsPerPixel = static_cast<std::uint8_t>(P.SamplesPerPixel * P.BitsPerSample);
    P.Compression = h.imageType >= 9 && h.imageType <= 11 ? ctRLE : ctNone;
    P.HasAlpha = h.pixelSize == 32;
    return true;
}

void TTargaGraphic::LoadFromStream(qz::TStream& Stream) {
    // The bitmap counts against the caller's decode budget.
    qz::TDecodeBudget load(Stream);
    Clear();
    ColorManager() = TColorManager();
    const std::int64_t base = Stream.Position();
    if (!ReadImageProperties(Stream, 0))
        return;
    Stream.SetPosition(base);
    const TImageProperties& P = imageProperties_;
    qz::TRect progressRect = qz::Rect(0, 0, static_cast<int>(P.Width), 1);
    Progress(qz::psStarting, 0, false, progressRect, LoadImageString(SPreparing));
    struct TEndProgress {
        TTargaGraphic& g;
        qz::TRect& rect;
        ~TEndProgress() { g.Progress(qz::psEnding, 0, false, rect, ""); }
    } endProgress{*this, progressRect};

    const THeader h = ReadHeader(Stream);
    // Everything about the picture is checked before anything is allocated.
    if (!IsKnownImageType(h.imageType) || h.width == 0 || h.height == 0)
        RaiseImageErrorFmt(LoadImageString(SInvalidImage), {kTGA});
    const int bytes = PixelBytes(h.pixelSize);
    if (bytes == 0 && h.imageType != 0)
        RaiseImageErrorFmt(LoadImageString(SInvalidColorFormat), {kTGA});
    const bool topDown = (h.descriptor & 0x20) != 0;
    Stream.Seek(h.idLength, qz::soCurrent);

    TColorManager& cm = ColorManager();
    qz::HPALETTE palette;
    qz::TPixelFormat format = qz::pf24bit;  // a blank picture of an unknown depth
    if (bytes != 0) {
        cm.SetSourceSamplesPerPixel(P.SamplesPerPixel);
        cm.SetTargetSamplesPerPixel(P.SamplesPerPixel);
        cm.SetSourceColorScheme(P.ColorScheme);
        cm.SetTargetColorScheme(csBGR);
        cm.SetSourceBitsPerSample(P.BitsPerSample);
        cm.SetTargetBitsPerSample(P.BitsPerSample);
        format = cm.GetPixelFormat(1);
    }
    // The colour map is read for 8-bit colour-mapped pixels and skipped by
    // every other kind, which would otherwise take its bytes for pixels.
    const bool mapped = bytes == 1 && !IsGrey(h.imageType);
    if (h.mapType == 1) {
        const int entryBytes = h.entrySize == 15 ? 2 : (h.entrySize + 7) / 8;
        const std::int64_t mapBytes = static_cast<std::int64_t>(h.mapLength) * entryBytes;
        if (mapped) {
            if (h.mapLength > qz::MaxPaletteEntries ||
                (h.entrySize != 15 && h.entrySize != 16 && h.entrySize != 24 && h.entrySize != 32))
                RaiseImageErrorFmt(LoadImageString(SInvalidPalette), {kTGA});
            qz::TBudgetBuffer<std::uint8_t> map(static_cast<std::uint64_t>(mapBytes));
            Stream.ReadBuffer(map.Data(), mapBytes);
            if (entryBytes == 2) {
                qz::TMaxLogPalette log;
                log.palNumEntries = h.mapLength;
                for (int i = 0; i < h.mapLength; ++i) {
                    const std::uint16_t v = Le16(map.Data() + 2 * i);
                    log.palPalEntry[i] = {static_cast<std::uint8_t>((v & 0x7C00) >> 7),
                                          static_cast<std::uint8_t>((v & 0x03E0) >> 2),
                                          static_cast<std::uint8_t>((v & 0x001F) << 3), 0};
                }
                palette = qz::CreatePalette(log);
            } else if (h.mapLength > 0) {
                palette = cm.CreateColorPalette(
                    {map.Data()}, entryBytes == 3 ? pfInterlaced8Triple : pfInterlaced8Quad,
                    h.mapLength, true);
            }
        } else {
            Stream.Seek(mapBytes, qz::soCurrent);
        }
    }
    if (bytes == 1 && IsGrey(h.imageType))
        palette = cm.CreateGrayscalePalette(false);

    SetPixelFormat(format);
    if (palette)
        SetPalette(palette);
    // Raises before allocating when the bitmap would exceed the limit. A
    // picture with pixels has every row written below, so the bitmap is not
    // cleared first, unless a progress handler may look at it while it loads;
    // whatever a stopped decode leaves is cleared then.
    if (h.imageType == 0 || OnProgress)
        SetSize(h.width, h.height);
    else
        SetSizeForOverwrite(h.width, h.height);
    if (h.pixelSize == 32)
        SetAlphaFormat(qz::afDefined);
    if (h.imageType == 0)
        return;

    Progress(qz::psEnding, 0, false, progressRect, "");
    Progress(qz::psStarting, 0, false, progressRect, LoadImageString(STransfering));
    const int height = h.height;
    const std::int64_t rowSize = static_cast<std::int64_t>(h.width) * bytes;
    auto nextRow = [&](int i) {
        Progress(qz::psRunning, static_cast<std::uint8_t>(qz::MulDiv(i, 100, height)), true,
                 progressRect, "");
        ++progressRect.Top;
        ++progressRect.Bottom;
    };

    // Where the decode stands: file row i, of which `written` bytes are in.
    int i = 0;
    std::int64_t written = 0;
    auto clearRest = [&] {
        if (i >= height)
            return;
        if (topDown) {
            ZeroFrom(i, written);
            return;
        }
        // Bottom-up files are in the bitmap's memory order (ScanLine(height -
        // 1) lies lowest): all after this row's written part is left.
        auto* first = static_cast<std::uint8_t*>(ScanLine(height - 1));
        const std::int64_t from = std::int64_t{i} * ScanLineSize() + written;
        std::memset(first + from, 0,
                    static_cast<std::size_t>(std::int64_t{height} * ScanLineSize() - from));
    };
    bool complete = true;
    try {
        if (h.imageType <= 3) {
            for (; i < height; ++i) {
                void* row = ScanLine(topDown ? i : height - 1 - i);
                written = 0;  // should the read raise
                written = std::max<std::int64_t>(Stream.Read(row, rowSize), 0);
                if (written != rowSize) {
                    complete = false;
                    break;
                }
                nextRow(i);
            }
        } else {
            // Run-length rows: packets may cross row ends (the decoder carries
            // them over), so the packed bytes are read in chunks and each row
            // continues where the previous one stopped. A row never needs more
            // than 2 x row size packed bytes.
            TTargaRLEDecoder decoder(h.pixelSize);
            const std::int64_t left = std::max<std::int64_t>(Stream.Size() - Stream.Position(), 0);
            const std::int64_t need = 2 * rowSize;
            qz::TBudgetBuffer<std::uint8_t> buffer(static_cast<std::uint64_t>(
                std::min(std::max(need, kReadChunk), std::max<std::int64_t>(left, 1))));
            std::int64_t at = 0, end = 0;
            bool streamEnded = false;
            auto refill = [&] {
                std::memmove(buffer.Data(), buffer.Data() + at, static_cast<std::size_t>(end - at));
                end -= at;
                at = 0;
                const auto room = static_cast<std::int64_t>(buffer.Size()) - end;
                const std::int64_t n = room > 0 ? Stream.Read(buffer.Data() + end, room) : 0;
                end += n;
                streamEnded = n == 0 || n < room;
            };
            for (; i < height; ++i) {
                auto* row = static_cast<std::uint8_t*>(ScanLine(topDown ? i : height - 1 - i));
                std::int64_t done = 0;
                written = 0;
                while (done < h.width) {
                    if (end - at < need && !streamEnded)
                        refill();
                    const void* source = buffer.Data() + at;
                    void* target = row + done * bytes;
                    decoder.Decode(source, target, static_cast<std::int32_t>(end - at),
                                   static_cast<std::int32_t>(h.width - done));
                    at += decoder.PackedConsumed();
                    done += decoder.UnpackedProduced();
                    written = done * bytes;
                    if (done < h.width) {
                        if (streamEnded) {
                            complete = false;
                            break;
                        }
                        if (decoder.PackedConsumed() == 0 && decoder.UnpackedProduced() == 0)
                            refill();
                    }
                }
                nextRow(i);
                if (!complete)
                    break;
            }
            // The stream is left behind the packed data that was used.
            Stream.Seek(at - end, qz::soCurrent);
        }
    } catch (...) {
        clearRest();
        throw;
    }
    if (!complete) {
        clearRest();
        RaiseReadError();
    }
}

void TTargaGraphic::SaveToStream(qz::TStream& Stream) {
    SaveToStream(Stream, true);
}

void TTargaGraphic::SaveToStream(qz::TStream& Stream, bool Compressed) {
    if (Empty())
        return;
    if (Width() > 0xFFFF || Height() > 0xFFFF)
        throw qz::EInvalidGraphic(qz::msg::InvalidBitmapSize);
    qz::TRect progressRect = qz::Rect(0, 0, Width(), 1);
    Progress(qz::psStarting, 0, false, progressRect, LoadImageString(SPreparing));

    // Formats without a Targa pixel of their own are converted on a copy, so
    // saving leaves the picture as it is.
    const qz::TBitmap* source = this;
    qz::TBitmap copy;
    int bytes = 0;
    switch (PixelFormat()) {
        case qz::pf1bit:
        case qz::pf4bit:
            copy.Assign(this);
            copy.SetPixelFormat(qz::pf8bit);
            source = &copy;
            bytes = 1;
            break;
        case qz::pf8bit:
            bytes = 1;
            break;
        case qz::pf15bit:
            bytes = 2;
            break;
        case qz::pf16bit:
            // Targa's 16-bit pixels are 5-5-5.
            copy.Assign(this);
            copy.SetPixelFormat(qz::pf24bit);
            source = &copy;
            bytes = 3;
            break;
        case qz::pf24bit:
            bytes = 3;
            break;
        default:  // pf32bit, and pfDevice, whose pixels are kept in 32 bits
            bytes = 4;
    }

    std::uint8_t header[kHeaderSize] = {};
    header[1] = bytes == 1 ? 1 : 0;
    header[2] =
        static_cast<std::uint8_t>(Compressed ? (bytes == 1 ? 9 : 10) : (bytes == 1 ? 1 : 2));
    // Readers ignore the map fields without a map; they are written alike.
    PutLe16(header + 5, 256);
    header[7] = 24;
    PutLe16(header + 12, static_cast<std::uint32_t>(Width()));
    PutLe16(header + 14, static_cast<std::uint32_t>(Height()));
    header[16] = static_cast<std::uint8_t>(8 * bytes);
    // A 32-bit pixel's fourth byte is alpha to every reader. Unless the
    // bitmap's alpha is defined, the byte is unused (0 in an everyday
    // bitmap), so it goes out as 255 with 8 alpha bits declared: the
    // picture reads back opaque instead of fully transparent.
    const bool opaque =
        bytes == 4 && !(PixelFormat() == qz::pf32bit && AlphaFormat() == qz::afDefined);
    header[17] = 0x20;  // rows go out top first
    if (opaque)
        header[17] |= 8;
    Stream.WriteBuffer(header, kHeaderSize);

    if (bytes == 1) {
        // Entries the palette does not have are black.
        std::uint8_t map[256 * 3] = {};
        const qz::HPALETTE palette = source->Palette();
        const auto entries = palette.Entries();
        for (std::size_t i = 0; i < entries.size() && i < 256; ++i) {
            map[3 * i] = entries[i].peBlue;
            map[3 * i + 1] = entries[i].peGreen;
            map[3 * i + 2] = entries[i].peRed;
        }
        Stream.WriteBuffer(map, sizeof map);
    }

    Progress(qz::psEnding, 0, false, progressRect, "");
    Progress(qz::psStarting, 0, false, progressRect, LoadImageString(STransfering));
    const auto width = static_cast<std::uint32_t>(Width());
    const std::int64_t rowSize = static_cast<std::int64_t>(width) * bytes;
    std::vector<std::uint8_t> packed;
    TTargaRLEDecoder encoder(static_cast<std::uint32_t>(8 * bytes));
    if (Compressed)
        packed.resize(static_cast<std::size_t>(rowSize + width));
    std::vector<std::uint8_t> opaqueRow;
    if (opaque)
        opaqueRow.resize(static_cast<std::size_t>(rowSize));
    for (int y = 0; y < Height(); ++y) {
        const void* row = source->ScanLine(y);
        if (opaque) {
            std::memcpy(opaqueRow.data(), row, opaqueRow.size());
            for (std::size_t i = 3; i < opaqueRow.size(); i += 4)
                opaqueRow[i] = 255;
            row = opaqueRow.data();
        }
        if (Compressed) {
            std::uint32_t stored = 0;
            encoder.Encode(row, packed.data(), width, stored);
            Stream.WriteBuffer(packed.data(), stored);
        } else {
            Stream.WriteBuffer(row, rowSize);
        }
        Progress(qz::psRunning, 0, false, progressRect, "");
        ++progressRect.Top;
        ++progressRect.Bottom;
    }
    Progress(qz::psEnding, 0, false, progressRect, "");
}
