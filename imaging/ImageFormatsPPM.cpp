// The portable map, Dr. Halo and Autodesk readers of ImageFormats.
#include "imaging/ImageFormatsPPM.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "imaging/ImageReading.h"
#include "platform/graphics/budget.h"
#include "platform/graphics/exceptions.h"

using qz::TGraphicClass;

namespace {

// Names passed to the error messages: kPPM for read and colour-format errors, kPNM for pictures
// that are invalid.
constexpr const char* kPPM = "PPM";
constexpr const char* kPNM = "PBM, PGM or PPM";
constexpr const char* kCUT = "CUT";
constexpr const char* kAutodesk = "Autodesk";
// Largest width or height accepted, since both are later cast to int; ReadImageProperties clamps
// to one past it, so a larger value still fits 32 bits and still shows as too large.
constexpr std::uint64_t kMaxDimension = 0x7FFFFFFF;
// Pixel bytes beyond which a picture's rows are stored past the caches.
constexpr std::int64_t kCachedPicture = std::int64_t{4} << 20;
// Numbers are not accumulated beyond this: anything larger is refused anyway.
constexpr std::uint64_t kNumberCap = std::uint64_t{1} << 40;

// Low byte first: the bytes 0x34, 0x12 give 0x1234.
std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}

[[noreturn]] void RaiseStreamReadError() {
    RaiseImageErrorFmt(LoadImageString(SStreamReadError), {kPPM});
}

}  // namespace

// ---------------------------------------------------------------------------
// Portable maps

TPPMGraphic::TPPMGraphic() = default;
TPPMGraphic::~TPPMGraphic() = default;

const TGraphicClass* TPPMGraphic::StaticClass() {
    // The cast selects the stream overload of the overloaded CanLoad for the registration record.
    static const TGraphicClass cls{"TPPMGraphic", TImageFileGraphic::StaticClass(),
                                   &qz::CreateGraphic<TPPMGraphic>,
                                   static_cast<bool (*)(qz::TStream&)>(&TPPMGraphic::CanLoad)};
    return &cls;
}

const TGraphicClass* TPPMGraphic::ClassType() const {
    return StaticClass();
}

bool TPPMGraphic::CanLoad(qz::TStream& Stream) {
    // Accepts when more than 10 bytes remain and they start with 'P' and a digit from 1 to 6; the
    // other eight bytes read are not looked at.
    return imageio::Probe(Stream, [&] {
        bool ok = false;
        std::uint8_t b[10];
        if (Stream.Size() - Stream.Position() > 10) {
            Stream.ReadBuffer(b, 10);
            ok = b[0] == 'P' && b[1] >= '1' && b[1] <= '6';
        }
        return ok;
    });
}

// Must follow every SetPosition on the stream, because buffered bytes belong to the old position;
// memory_ is non-null only for a memory stream, which BorrowUpTo needs.
void TPPMGraphic::ResetBuffer(qz::TStream& Stream) {
    stream_ = &Stream;
    memory_ = dynamic_cast<qz::TMemoryStream*>(&Stream);
    index_ = count_ = 0;
}

// Returns the next byte as 0..255, or -1 at the end of data; count_ is reset to 0 after a failed
// read, so the next call tries the stream again instead of reading stale bytes.
int TPPMGraphic::NextChar() {
    if (index_ >= count_) {
        // Only the bytes the read got are used.
        count_ = stream_->Read(buffer_, sizeof buffer_);
        index_ = 0;
        if (count_ <= 0) {
            count_ = 0;
            return -1;
        }
    }
    return buffer_[index_++];
}

// Used by header and ASCII parsing, so they never see -1: the end of data raises the read error
// instead.
std::uint8_t TPPMGraphic::GetChar() {
    const int c = NextChar();
    if (c < 0)
        RaiseStreamReadError();
    return static_cast<std::uint8_t>(c);
}

// Every non-digit byte is skipped, not rejected, and '#' skips to the end of its line. For "#
// x\n12" the comment is passed, the '\n' is dropped by the read after it, and '1' is returned.
std::uint8_t TPPMGraphic::NextDigit() {
    std::uint8_t c = GetChar();
    while (!IsDigit(c)) {
        if (c == '#') {
            while (c != '\n' && c != '\r')
                c = GetChar();
        }
        c = GetChar();
    }
    return c;
}

// The byte after the last digit is consumed. Once value reaches kNumberCap, later digits are read
// but not added, so it stays below 2^44 and still fails the size checks.
std::uint64_t TPPMGraphic::GetNumber() {
    int c = NextDigit();
    std::uint64_t value = 0;
    while (IsDigit(c)) {
        if (value < kNumberCap)
            value = value * 10 + static_cast<unsigned>(c - '0');
        // The end of the data ends the last number too.
        c = NextChar();
    }
    return value;
}

// One digit per pixel, low bit only, so a P1 row may be written "0101" with no separators.
int TPPMGraphic::GetBit() {
    return (NextDigit() - '0') & 1;
}

// Returns fewer than Count bytes only when the stream ends or a read fails.
std::int64_t TPPMGraphic::ReadBytes(std::uint8_t* Target, std::int64_t Count) {
    std::int64_t done = std::min(Count, count_ - index_);
    std::memcpy(Target, buffer_ + index_, static_cast<std::size_t>(done));
    index_ += done;
    if (done == Count)
        return done;
    // Large reads go straight to the stream; small ones through the buffer.
    if (Count - done >= static_cast<std::int64_t>(sizeof buffer_) / 4) {
        while (done < Count) {
            const std::int64_t n = stream_->Read(Target + done, Count - done);
            if (n <= 0)
                break;
            done += n;
        }
        return done;
    }
    while (done < Count) {
        count_ = stream_->Read(buffer_, sizeof buffer_);
        index_ = 0;
        if (count_ <= 0) {
            count_ = 0;
            break;
        }
        const std::int64_t n = std::min(Count - done, count_);
        std::memcpy(Target + done, buffer_, static_cast<std::size_t>(n));
        // Only the copied bytes count as consumed; the rest of this fill stays for the next
        // NextChar or ReadBytes.
        index_ = n;
        done += n;
    }
    return done;
}

// For a memory stream, returns a pointer to the next bytes in its memory, with Held set to how
// many exist up to Count; the stream moves past them and the buffer is emptied. For other streams
// it returns null with Held 0.
const std::uint8_t* TPPMGraphic::BorrowUpTo(std::int64_t Count, std::int64_t& Held) {
    Held = 0;
    if (!memory_)
        return nullptr;
    // The buffer has read ahead of where the data stands.
    const std::int64_t at = memory_->Position() - (count_ - index_);
    // Example: a stream at 100 with 30 unread buffered bytes puts the data at 70; with Size 1070
    // and Count 2000, Held becomes 1000.
    Held = std::clamp<std::int64_t>(memory_->Size() - at, 0, Count);
    memory_->SetPosition(at + Held);
    index_ = count_ = 0;
    return memory_->Memory() + at;
}

// Returns false only for a wrong magic; a header cut short raises through GetChar. P1 and P4 read
// no maxval and use 1. Afterwards one byte past the last number has been consumed, which is where
// raw P4 to P6 pixels begin.
bool TPPMGraphic::ReadHeader(THeader& Header) {
    // The numbers may follow the magic on the same line ("P5 3 1 255").
    if (GetChar() != 'P')
        return false;
    const std::uint8_t t = GetChar();
    if (t < '1' || t > '6')
        return false;
    Header.type = t - '0';
    Header.width = GetNumber();
    Header.height = GetNumber();
    Header.maxval = Header.type == 1 || Header.type == 4 ? 1 : GetNumber();
    return true;
}

// Sizes are not validated here. P1 and P4 give 1-bit indexed, P2 and P5 give 8-bit indexed, and P3
// and P6 give three 8-bit samples, even when maxval needs 16 bits.
bool TPPMGraphic::ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) {
    TImageFileGraphic::ReadImageProperties(Stream, ImageIndex);
    ResetBuffer(Stream);
    THeader h;
    if (!ReadHeader(h))
        return false;
    TImageProperties& P = imageProperties_;
    P.Compression = ctNone;
    P.Width = static_cast<std::uint32_t>(std::min(h.width, kMaxDimension + 1));
    P.Height = static_cast<std::uint32_t>(std::min(h.height, kMaxDimension + 1));
    switch (h.type) {
        case 1:
        case 4:
            P.SamplesPerPixel = 1;
            P.BitsPerSample = 1;
            P.ColorScheme = csIndexed;
            break;
        case 2:
        case 5:
            P.SamplesPerPixel = 1;
            P.BitsPerSample = 8;
            P.ColorScheme = csIndexed;
            break;
        default:
            P.SamplesPerPixel = 3;
            P.BitsPerSample = 8;
            P.ColorScheme = csRGB;
    }
    P.BitsPerPixel = static_cast<std::uint8_t>(P.SamplesPerPixel * P.BitsPerSample);
    return true;
}

void TPPMGraphic::LoadFromStream(qz::TStream& Stream) {
    // The bitmap counts against the caller's decode budget.
    qz::TDecodeBudget load(Stream);
    Clear();
    ColorManager() = TColorManager();
    const std::int64_t base = Stream.Position();
    if (!ReadImageProperties(Stream, 0))
        RaiseImageErrorFmt(LoadImageString(SInvalidImage), {kPNM});
    // The first pass read ahead in the buffer, so the header is read again from its start to get
    // the unclamped numbers.
    Stream.SetPosition(base);
    ResetBuffer(Stream);
    THeader h;
    ReadHeader(h);
    // Everything about the picture is checked before anything is allocated.
    if (h.width == 0 || h.height == 0 || h.width > kMaxDimension || h.height > kMaxDimension ||
        h.maxval == 0 || h.maxval > 65535)
        RaiseImageErrorFmt(LoadImageString(SInvalidImage), {kPNM});
    // Well-formed 16-bit samples (maxval 256 to 65535) are refused as an unsupported colour
    // format, not as damaged.
    if (h.maxval > 255)
        RaiseImageErrorFmt(LoadImageString(SInvalidColorFormat), {kPPM});
    const auto width = static_cast<int>(h.width);
    const auto height = static_cast<int>(h.height);
    // One row high; it moves down a row for each line decoded.
    qz::TRect progressRect = qz::Rect(0, 0, width, 1);
    Progress(qz::psStarting, 0, false, progressRect, LoadImageString(STransfering));

    TColorManager& cm = ColorManager();
    // Within this method the colour manager only builds the grey palettes below; RGB pixels are
    // written directly.
    cm.SetSourceSamplesPerPixel(1);
    cm.SetTargetSamplesPerPixel(1);
    cm.SetSourceColorScheme(csG);
    cm.SetTargetColorScheme(csG);
    const bool bilevel = h.type == 1 || h.type == 4;
    const bool grey = h.type == 2 || h.type == 5;
    if (bilevel) {
        cm.SetTargetBitsPerSample(1);
        SetPixelFormat(qz::pf1bit);
        SetPalette(cm.CreateGrayscalePalette(true));
    } else if (grey) {
        cm.SetTargetBitsPerSample(8);
        SetPixelFormat(qz::pf8bit);
        SetPalette(cm.CreateGrayscalePalette(false));
    } else {
        SetPixelFormat(qz::pf24bit);
    }
    // Raises before allocating when the bitmap would exceed the limit. Every
    // row is written below, so the pixels are not cleared first, unless a
    // progress handler may look at the picture while it loads.
    if (OnProgress)
        SetSize(width, height);
    else
        SetSizeForOverwrite(width, height);

    // Samples scaled to 0..255, rounded; values above the maximum count as it.
    std::array<std::uint8_t, 256> scale{};
    // Rounded rescale: with maxval 15, v = 7 gives (1785 + 7) / 15 = 119.
    for (unsigned v = 0; v < 256; ++v)
        scale[v] = static_cast<std::uint8_t>(
            v >= h.maxval ? 255 : (v * 255 + static_cast<unsigned>(h.maxval) / 2) / h.maxval);
    // ASCII values may exceed the table; any value at or above maxval gives 255 without indexing
    // scale, so 300 with maxval 255 gives 255.
    auto sample = [&](std::uint64_t v) { return v >= h.maxval ? std::uint8_t{255} : scale[v]; };

    // In 64 bits: a 1-bit row of 2^31 - 1 pixels is past an int's reach.
    const std::int64_t rowBytes = h.type == 4   ? (std::int64_t{width} + 7) / 8
                                  : h.type == 5 ? width
                                                : std::int64_t{width} * 3;
    // Where the decode stands: bytes of row y written so far. Whatever lies
    // beyond is cleared when the decode stops there.
    int y = 0;
    // ASCII rows set this to the full line size after clearing it, so nothing of such a row lies
    // beyond written.
    std::int64_t written = 0;
    bool complete = true;
    // Raw rows of a memory stream are converted from where they lie, all
    // taken at once; the others are read into the row and converted there.
    std::int64_t held = 0;
    // Only raw types borrow. The whole pixel area is asked for, and held shows how many of its
    // bytes the data really has.
    const std::uint8_t* block = h.type >= 4 ? BorrowUpTo(rowBytes * height, held) : nullptr;
    // Rows lie bottom-up, one line size apart, below the first.
    auto* const first = static_cast<std::uint8_t*>(ScanLine(0));
    const std::int64_t stride = ScanLineSize();
    // A picture well past what the caches hold is written around them: its
    // first lines would be gone from them by the end anyway.
    const bool pastCaches = rowBytes * height > kCachedPicture;
    try {
        // A short raw row stops the loop after y has moved past it, which is why the end-of-data
        // path uses y - 1.
        for (; y < height && complete; ++y) {
            // A progress handler may have changed the bitmap.
            std::uint8_t* row = OnProgress ? static_cast<std::uint8_t*>(ScanLine(y))
                                           : first - std::int64_t{y} * stride;
            written = 0;
            if (h.type <= 3) {
                // Plain rows: cleared first, so that a row cut short is too.
                std::memset(row, 0, static_cast<std::size_t>(ScanLineSize()));
                written = ScanLineSize();
            }
            switch (h.type) {
                case 1:
                    // Bits fill each byte from the top: pixel 9 sets bit 6 of byte 1.
                    for (std::int64_t x = 0; x < width; ++x)
                        row[x / 8] |= static_cast<std::uint8_t>(GetBit() << (7 - x % 8));
                    break;
                case 2:
                    for (std::int64_t x = 0; x < width; ++x)
                        row[x] = sample(GetNumber());
                    break;
                case 3:
                    for (std::int64_t x = 0; x < width; ++x) {
                        // Values arrive as R, G, B and are stored as B, G, R; reading them in
                        // separate steps keeps their order from the stream fixed.
                        const std::uint8_t r = sample(GetNumber()), g = sample(GetNumber());
                        row[3 * x] = sample(GetNumber());
                        row[3 * x + 1] = g;
                        row[3 * x + 2] = r;
                    }
                    break;
                default: {
                    const std::uint8_t* src = row;
                    std::int64_t n = 0;
                    // Row y of the block starts at y * rowBytes. With rowBytes 30 and held 75, row
                    // 2 gets 15 bytes and row 3 gets none.
                    if (block) {
                        src = block + std::int64_t{y} * rowBytes;
                        n = std::clamp<std::int64_t>(held - std::int64_t{y} * rowBytes, 0,
                                                     rowBytes);
                    } else {
                        // Read straight into the row and converted there, so src and row are the
                        // same bytes.
                        n = ReadBytes(row, rowBytes);
                    }
                    const auto bytes = static_cast<std::size_t>(n);
                    if (h.type == 6) {
                        // A pixel cut short keeps no bytes of it.
                        const std::size_t pixels = bytes / 3;
                        if (h.maxval == 255) {
                            // Used when no rescale is needed; pastCaches makes SwapRedBlue24 write
                            // around the caches, and FenceStoresPastCaches follows the loop on
                            // both ways out.
                            SwapRedBlue24(src, row, pixels, pastCaches);
                        } else {
                            // red is kept in r before row[x] takes blue, since src and row may be
                            // the same bytes.
                            for (std::size_t x = 0; x < 3 * pixels; x += 3) {
                                const std::uint8_t r = src[x];
                                row[x] = scale[src[x + 2]];
                                row[x + 1] = scale[src[x + 1]];
                                row[x + 2] = scale[r];
                            }
                        }
                        written = static_cast<std::int64_t>(3 * pixels);
                    } else {
                        // P5 rescales unless maxval is 255. Bytes already final are copied only
                        // when they came from a borrowed block.
                        if (h.type == 5 && h.maxval != 255) {
                            for (std::size_t x = 0; x < bytes; ++x)
                                row[x] = scale[src[x]];
                        } else if (src != row) {
                            std::memcpy(row, src, bytes);
                        }
                        written = n;
                    }
                    // A short raw row ends the loop; the part of it past written is then cleared.
                    complete = n == rowBytes;
                }
            }
            // The percent is of rows begun: row 50 of 200 reports 25.
            if (OnProgress) {
                Progress(qz::psRunning, static_cast<std::uint8_t>(qz::MulDiv(y, 100, height)), true,
                         progressRect, "");
            }
            ++progressRect.Top;
            ++progressRect.Bottom;
        }
    } catch (...) {
        FenceStoresPastCaches();
        ZeroFrom(y, written);
        throw;
    }
    FenceStoresPastCaches();
    if (!complete)
        ZeroFrom(y - 1, written);
    // The ending progress is reported before the read error, so a picture that was cut off still
    // ends its progress.
    Progress(qz::psEnding, 0, false, progressRect, "");
    if (!complete)
        RaiseStreamReadError();
}

// ---------------------------------------------------------------------------
// Dr. Halo

namespace {

// Directories and failed stat calls count as absent.
bool FileExists(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

[[noreturn]] void RaiseInvalidPalette() {
    RaiseImageErrorFmt(LoadImageString(SInvalidPalette), {kCUT});
}

}  // namespace

TCUTGraphic::TCUTGraphic() = default;
TCUTGraphic::~TCUTGraphic() = default;

const TGraphicClass* TCUTGraphic::StaticClass() {
    static const TGraphicClass cls{"TCUTGraphic", TImageFileGraphic::StaticClass(),
                                   &qz::CreateGraphic<TCUTGraphic>,
                                   static_cast<bool (*)(qz::TStream&)>(&TCUTGraphic::CanLoad)};
    return &cls;
}

const TGraphicClass* TCUTGraphic::ClassType() const {
    return StaticClass();
}

// No stream is ever recognised as this format by its content.
bool TCUTGraphic::CanLoad(qz::TStream&) {
    return false;
}

// Picks the palette file before loading: the same stem with ".PAL" when the extension has capitals
// and no lower-case letters, else ".pal". The other spelling is used only when the first is
// missing and it exists. "a.Cut" has lower-case letters, so "a.pal" is tried first.
void TCUTGraphic::LoadFromFile(const std::string& FileName) {
    // File names are case-sensitive here: PICTURE.CUT has PICTURE.PAL.
    const auto slash = FileName.find_last_of('/');
    auto dot = FileName.find_last_of('.');
    // A dot in a directory name does not start an extension, so "d.x/pic" gets an empty one.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        dot = FileName.size();
    const std::string stem = FileName.substr(0, dot), extension = FileName.substr(dot);
    const bool upper = std::any_of(extension.begin(), extension.end(),
                                   [](char c) { return c >= 'A' && c <= 'Z'; }) &&
                       std::none_of(extension.begin(), extension.end(),
                                    [](char c) { return c >= 'a' && c <= 'z'; });
    const std::string first = stem + (upper ? ".PAL" : ".pal");
    const std::string second = stem + (upper ? ".pal" : ".PAL");
    paletteFile_ = !FileExists(first) && FileExists(second) ? second : first;
    TImageFileGraphic::LoadFromFile(FileName);
}

// Reads only the 4-byte little-endian width and height, leaving the stream after them. It always
// reports 8-bit indexed RLE and returns true, whatever the bytes hold.
bool TCUTGraphic::ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) {
    TImageFileGraphic::ReadImageProperties(Stream, ImageIndex);
    SetPixelFormat(qz::pf8bit);
    std::uint8_t b[4];
    Stream.ReadBuffer(b, 4);
    TImageProperties& P = imageProperties_;
    P.Width = Le16(b);
    P.Height = Le16(b + 2);
    P.ColorScheme = csIndexed;
    P.BitsPerSample = 8;
    P.SamplesPerPixel = 1;
    P.BitsPerPixel = 8;
    P.Compression = ctRLE;
    return true;
}

// Without a palette file: a 256-level grey ramp. With one: byte 12 holds count - 1 and entries
// start at byte 40, six bytes each, with red, green and blue taken from the first, third and fifth
// byte.
void TCUTGraphic::LoadPalette() {
    std::array<qz::TPaletteEntry, 256> entries{};
    int count = 256;
    if (!paletteFile_.empty() && FileExists(paletteFile_)) {
        qz::TFileStream f(paletteFile_, qz::fmOpenRead | qz::fmShareDenyNone);
        // 256 entries with their block breaks fit in the first 2 KiB.
        std::vector<std::uint8_t> data(2048);
        data.resize(static_cast<std::size_t>(std::max<std::int64_t>(f.Read(data.data(), 2048), 0)));
        // Fewer than 14 bytes cannot hold the count.
        if (data.size() < 14)
            RaiseInvalidPalette();
        count = Le16(data.data() + 12) + 1;
        if (count > 256)
            RaiseInvalidPalette();
        std::size_t block = 0, offset = 40;
        for (int i = 0; i < count; ++i) {
            // Entries never cross a 512-byte block. From 40 the first block holds 78 entries (the
            // last at 502), later blocks 85 each, so 256 entries end in the fourth block, inside
            // 2048 bytes.
            if (offset > 506) {
                block += 512;
                offset = 0;
            }
            const std::size_t at = block + offset;
            if (at + 6 > data.size())
                RaiseInvalidPalette();
            entries[static_cast<std::size_t>(i)] = {data[at], data[at + 2], data[at + 4], 0};
            offset += 6;
        }
    } else {
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<std::uint8_t>(i);
            entries[static_cast<std::size_t>(i)] = {v, v, v, 0};
        }
    }
    // Only count entries are passed, so a short palette file gives fewer than 256 colours.
    SetPalette(qz::CreatePalette(
        std::span<const qz::TPaletteEntry>(entries.data(), static_cast<std::size_t>(count))));
}

void TCUTGraphic::LoadFromStream(qz::TStream& Stream) {
    // The bitmap counts against the caller's decode budget.
    qz::TDecodeBudget load(Stream);
    Clear();
    ColorManager() = TColorManager();
    const std::int64_t base = Stream.Position();
    ReadImageProperties(Stream, 0);
    // Row data starts 6 bytes in; the two bytes after the size are not read.
    Stream.SetPosition(base + 6);
    const auto width = static_cast<int>(imageProperties_.Width);
    const auto height = static_cast<int>(imageProperties_.Height);
    if (width == 0 || height == 0)
        RaiseImageErrorFmt(LoadImageString(SInvalidImage), {kCUT});
    qz::TRect progressRect = qz::Rect(0, 0, width, 0);
    Progress(qz::psStarting, 0, false, progressRect, LoadImageString(STransfering));
    SetPixelFormat(qz::pf8bit);
    // Uses the file LoadFromFile last chose; an empty name gives the grey ramp.
    LoadPalette();
    // Raises before allocating when the bitmap would exceed the limit.
    SetSize(width, height);

    // The rest of the stream is read at once, counted against the decode budget by a reservation
    // made before the vector is allocated.
    const std::int64_t size = std::max<std::int64_t>(Stream.Size() - Stream.Position(), 0);
    const qz::TBudgetReservation dataCounted(static_cast<std::uint64_t>(size));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    Stream.ReadBuffer(data.data(), size);
    TCUTRLEDecoder decoder;
    std::int64_t at = 0;
    bool complete = true;
    for (int r = 0; r < height; ++r) {
        if (at >= size) {
            complete = false;
            break;
        }
        const void* source = data.data() + at;
        void* target = ScanLine(r);
        // At most INT32_MAX bytes are offered, since the count is 32-bit; the decoder reports the
        // packed bytes it used and the pixels it produced.
        decoder.Decode(source, target,
                       static_cast<std::int32_t>(std::min<std::int64_t>(size - at, INT32_MAX)),
                       width);
        at += decoder.PackedConsumed();
        // A row that runs into the end of the data without its end mark and
        // short of pixels was cut off.
        if (decoder.UnpackedProduced() < width && at >= size &&
            (decoder.PackedConsumed() <= 2 || data[static_cast<std::size_t>(at - 1)] != 0)) {
            complete = false;
            break;
        }
        Progress(qz::psRunning, static_cast<std::uint8_t>(qz::MulDiv(r, 100, height)), true,
                 progressRect, "");
        ++progressRect.Top;
        ++progressRect.Bottom;
    }
    Progress(qz::psEnding, 0, false, progressRect, "");
    if (!complete)
        throw qz::EReadError(qz::msg::ReadError);
}

// ---------------------------------------------------------------------------
// Autodesk

namespace {

// Header size; the 768-byte colour map follows it, then width * height pixel bytes, one row after
// another.
constexpr int kAutodeskHeader = 32;
constexpr std::uint16_t kAutodeskMagic = 0x9119;

}  // namespace

TAutodeskGraphic::TAutodeskGraphic() = default;
TAutodeskGraphic::~TAutodeskGraphic() = default;

const TGraphicClass* TAutodeskGraphic::StaticClass() {
    static const TGraphicClass cls{"TAutodeskGraphic", TImageFileGraphic::StaticClass(),
                                   &qz::CreateGraphic<TAutodeskGraphic>,
                                   static_cast<bool (*)(qz::TStream&)>(&TAutodeskGraphic::CanLoad)};
    return &cls;
}

const TGraphicClass* TAutodeskGraphic::ClassType() const {
    return StaticClass();
}

// Needs more than 32 bytes left, the magic in the first two, and bytes 10 and 11 equal to 8 and 0.
bool TAutodeskGraphic::CanLoad(qz::TStream& Stream) {
    return imageio::Probe(Stream, [&] {
        bool ok = false;
        if (Stream.Size() - Stream.Position() > kAutodeskHeader) {
            std::uint8_t b[kAutodeskHeader];
            Stream.ReadBuffer(b, 2);
            if (Le16(b) == kAutodeskMagic) {
                Stream.ReadBuffer(b + 2, kAutodeskHeader - 2);
                ok = b[10] == 8 && b[11] == 0;
            }
        }
        return ok;
    });
}

// Reads from the current position: width at byte 2, height at byte 4, both little-endian. On false
// the stream is left partway through the header.
bool TAutodeskGraphic::ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) {
    TImageFileGraphic::ReadImageProperties(Stream, ImageIndex);
    std::uint8_t b[kAutodeskHeader];
    Stream.ReadBuffer(b, 2);
    if (Le16(b) != kAutodeskMagic)
        return false;
    Stream.ReadBuffer(b + 2, kAutodeskHeader - 2);
    // Only 8-bit uncompressed cels exist; anything else would be misread.
    if (b[10] != 8 || b[11] != 0)
        return false;
    TImageProperties& P = imageProperties_;
    P.ColorScheme = csIndexed;
    P.Width = Le16(b + 2);
    P.Height = Le16(b + 4);
    P.BitsPerSample = 8;
    P.SamplesPerPixel = 1;
    P.BitsPerPixel = 8;
    P.Compression = ctNone;
    return true;
}

void TAutodeskGraphic::LoadFromStream(qz::TStream& Stream) {
    // The bitmap counts against the caller's decode budget.
    qz::TDecodeBudget load(Stream);
    Clear();
    ColorManager() = TColorManager();
    const std::int64_t base = Stream.Position();
    if (!ReadImageProperties(Stream, 0))
        RaiseImageErrorFmt(LoadImageString(SInvalidImage), {kAutodesk});
    // Rewound after the check; the header is then skipped by the Seek below.
    Stream.SetPosition(base);
    const auto width = static_cast<int>(imageProperties_.Width);
    const auto height = static_cast<int>(imageProperties_.Height);
    if (width == 0 || height == 0)
        RaiseImageErrorFmt(LoadImageString(SInvalidImage), {kAutodesk});
    qz::TRect progressRect = qz::Rect(0, 0, Width(), 1);
    Progress(qz::psStarting, 0, false, progressRect, LoadImageString(STransfering));
    Stream.Seek(kAutodeskHeader, qz::soCurrent);
    std::uint8_t map[256 * 3];
    Stream.ReadBuffer(map, sizeof map);
    qz::TMaxLogPalette log;
    log.palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        // Map values are shifted up two bits: 63 becomes 252, so no channel reaches 255.
        log.palPalEntry[i] = {static_cast<std::uint8_t>(map[3 * i] << 2),
                              static_cast<std::uint8_t>(map[3 * i + 1] << 2),
                              static_cast<std::uint8_t>(map[3 * i + 2] << 2), 0};
    }
    SetPixelFormat(qz::pf8bit);
    SetPalette(qz::CreatePalette(log));
    // Raises before allocating when the bitmap would exceed the limit.
    SetSize(width, height);
    bool complete = true;
    // Each row is read straight into its scan line; a short read stops the loop, and the rows
    // after it are not read.
    for (int r = 0; r < height && complete; ++r) {
        complete = Stream.Read(ScanLine(r), width) == width;
        Progress(qz::psRunning, static_cast<std::uint8_t>(qz::MulDiv(r, 100, height)), true,
                 progressRect, "");
        ++progressRect.Top;
        ++progressRect.Bottom;
    }
    Progress(qz::psEnding, 0, false, progressRect, "");
    if (!complete)
        throw qz::EReadError(qz::msg::ReadError);
}
