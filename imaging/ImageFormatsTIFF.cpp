// The TIFF and EPS readers of ImageFormats.
#include "imaging/ImageFormatsTIFF.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <set>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include "platform/graphics/budget.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/strings.h"

// SwapIFD swaps the words of an "MM" file and leaves an "II" file's words as read, so this is the
// only host byte order the directory code handles.
static_assert(std::endian::native == std::endian::little,
              "the directory is read into host words as a little-endian file");

using qz::TGraphicClass;

namespace {

constexpr const char* kTIFF = "TIF/TIFF";
// Its three arguments are the strip index, the whole rows the decoder produced, and the rows the
// strip should hold.
constexpr const char* kShortStrip =
    "Damaged TIF/TIFF file: the data of strip %u ends after %u of its %u rows.";
constexpr const char* kWarning = "Warning";
constexpr const char* kEPS = "EPS";
constexpr std::uint32_t kEPSMagic = 0xC6D3D0C5;
// The EPS header read here: a magic word at byte 0, the embedded TIFF's offset at byte 20 and its
// length at byte 24, all read little-endian by ParseEPSHeader.
constexpr std::int64_t kEPSHeaderSize = 30;
// Bytes of room past a strip for the inflater's fast loop, whose copies may
// write a little beyond the bytes they produce.
constexpr std::size_t kInflateSlack = 1024;

// Tags.
constexpr std::uint32_t kImageWidth = 256;
constexpr std::uint32_t kImageLength = 257;
constexpr std::uint32_t kBitsPerSample = 258;
constexpr std::uint32_t kCompression = 259;
constexpr std::uint32_t kPhotometric = 262;
constexpr std::uint32_t kFillOrder = 266;
constexpr std::uint32_t kStripOffsets = 273;
constexpr std::uint32_t kSamplesPerPixel = 277;
constexpr std::uint32_t kRowsPerStrip = 278;
constexpr std::uint32_t kStripByteCounts = 279;
constexpr std::uint32_t kXResolution = 282;
constexpr std::uint32_t kYResolution = 283;
constexpr std::uint32_t kPlanarConfig = 284;
constexpr std::uint32_t kT4Options = 292;
constexpr std::uint32_t kResolutionUnit = 296;
constexpr std::uint32_t kPredictor = 317;
constexpr std::uint32_t kColorMap = 320;
constexpr std::uint32_t kTileWidth = 322;
constexpr std::uint32_t kTileLength = 323;
constexpr std::uint32_t kExtraSamples = 338;
constexpr std::uint32_t kJPEGTables = 347;
constexpr std::uint32_t kYCbCrCoefficients = 529;
constexpr std::uint32_t kYCbCrSubSampling = 530;
constexpr std::uint32_t kYCbCrPositioning = 531;

// Field types.
enum : std::uint16_t {
    // Numbered from 1 as they appear in directory entries; TIFFTypeSize indexes its size table by
    // these values.
    fldByte = 1,
    fldAscii,
    fldShort,
    fldLong,
    fldRational,
    fldSByte,
    fldUndefined,
    fldSShort,
    fldSLong,
    fldSRational,
    fldFloat,
    fldDouble,
    fldIFD,
};

// EPS errors pass kEPS so the message names that format; every TIFF error uses the default.
[[noreturn]] void RaiseInvalidFormat(const char* format = kTIFF) {
    RaiseImageErrorFmt(LoadImageString(SInvalidImage), {format});
}

[[noreturn]] void RaiseColorFormat() {
    RaiseImageErrorFmt(LoadImageString(SInvalidColorFormat), {kTIFF});
}

// Raised for compression schemes and predictor or T4 options that CreateDecoder has no decoder
// for.
[[noreturn]] void RaiseNotSupported() {
    RaiseImageErrorFmt(LoadImageString(SNotSupported),
                       {LoadImageString(SCompressionScheme), kTIFF});
}

[[noreturn]] void RaisePalette() {
    RaiseImageErrorFmt(LoadImageString(SInvalidPalette), {kTIFF});
}

std::uint16_t Swap16(std::uint16_t v) {
    return static_cast<std::uint16_t>(v << 8 | v >> 8);
}

// An unsigned number of `size` bytes in the file's byte order.
std::uint64_t Load(const std::uint8_t* p, std::uint32_t size, bool bigEndian) {
    // Bytes are taken most significant first, so a big-endian file reads p in order and a
    // little-endian one from the end: for the bytes 12 34, big-endian gives 0x1234 and
    // little-endian 0x3412.
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint32_t k = bigEndian ? i : size - 1 - i;
        v = v << 8 | p[k];
    }
    return v;
}

// The inverse of Load: byte i of v, counted from the least significant, goes to the front for
// little-endian and to the back for big-endian, so Load(p, size, bigEndian) gives v again.
void Store(std::uint8_t* p, std::uint32_t size, bool bigEndian, std::uint64_t v) {
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint32_t k = bigEndian ? size - 1 - i : i;
        p[k] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Photometric 2 becomes RGBA once there are four or more samples. Any value not listed gives
// csUnknown, which CheckColorLayout refuses.
TColorScheme SchemeOfPhotometric(std::uint32_t photometric, std::uint32_t samples) {
    switch (photometric) {
        case 0:
        case 1:
            return csG;
        case 2:
            return samples < 4 ? csRGB : csRGBA;
        case 3:
            return csIndexed;
        case 5:
            return csCMYK;
        case 6:
            return csYCbCr;
        case 8:
            return csCIELab;
        default:
            return csUnknown;
    }
}

// Two numbers map to ctLZ77. Any number not listed, including the 0 that GetValue returns when the
// tag is missing, gives ctUnknown, and CreateDecoder refuses it.
TCompressionType CompressionOfTag(std::uint32_t tag) {
    switch (tag) {
        case 1:
            return ctNone;
        case 2:
            return ctFaxRLE;
        case 3:
            return ctFax3;
        case 4:
            return ctFax4;
        case 5:
            return ctLZW;
        case 6:
            return ctOJPEG;
        case 7:
            return ctJPEG;
        case 8:
        case 32946:
            return ctLZ77;
        case 32766:
            return ctNext;
        case 32771:
            return ctFaxRLEW;
        case 32773:
            return ctPackedBits;
        case 32809:
            return ctThunderscan;
        case 32895:
            return ctIT8CTPAD;
        case 32896:
            return ctIT8LW;
        case 32897:
            return ctIT8MP;
        case 32898:
            return ctIT8BL;
        case 32908:
            return ctPixarFilm;
        case 32909:
            return ctPixarLog;
        case 32947:
            return ctDCS;
        case 34661:
            return ctJBIG;
        default:
            return ctUnknown;
    }
}

#if defined(__x86_64__)
// Horizontal differencing undone on vectors of 16 bytes, samples of Bytes
// bytes (1, or 2 in either order) and Stride samples to a pixel: a prefix
// sum of every Stride-th sample within the vector by shifted adds, then the
// vector's last pixel before it, spread over a whole vector, added.
template <unsigned Bytes, unsigned Stride, bool BigEndian>
struct PredictorStep {
    // pixel is the byte distance between a sample and its predictor. samples is how many samples
    // one 16-byte vector covers: 16 for 8-bit data and 8 for 16-bit data.
    static constexpr int pixel = static_cast<int>(Bytes * Stride);
    static constexpr std::uint64_t samples = 16 / Bytes;

    // For big-endian 16-bit data the two bytes of each lane are exchanged, so that the lane adds
    // work on host-order numbers. Store exchanges them back.
    static __m128i Order(__m128i v) {
        return BigEndian ? _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)) : v;
    }
    static __m128i Add(__m128i a, __m128i b) {
        return Bytes == 1 ? _mm_add_epi8(a, b) : _mm_add_epi16(a, b);
    }
    // The vector at p with each pixel summed into all after it: itself
    // added moved on by 1, 2, 4 and 8 pixels, as far as a vector reaches.
    static __m128i Load(const std::uint8_t* p) {
        __m128i v = Order(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        // This is a log-step prefix sum. With 16-bit samples and stride 1 (pixel 2), the shifts
        // are 2, 4 and 8 bytes, and after them each lane holds the sum of itself and every earlier
        // lane. A fourth shift would move the vector by 16 bytes, so the if constexpr drops it.
        v = Add(v, _mm_slli_si128(v, pixel));
        if constexpr (2 * pixel < 16)
            v = Add(v, _mm_slli_si128(v, 2 * pixel));
        if constexpr (4 * pixel < 16)
            v = Add(v, _mm_slli_si128(v, 4 * pixel));
        if constexpr (8 * pixel < 16)
            v = Add(v, _mm_slli_si128(v, 8 * pixel));
        return v;
    }
    static void Store(std::uint8_t* p, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), Order(v));
    }
    // Byte j of the spread pixel is byte 16 - pixel + j mod pixel of the vector.
    static constexpr std::array<std::uint8_t, 16> Spread() {
        // For pixel 3 the pattern is 13, 14, 15, 13, 14, 15, and so on. Byte j of the next vector
        // is at stream position 16 + j, and the last earlier byte in its own chain of predictors
        // is at 13 + j mod 3, even where the 16 bytes do not hold a whole number of pixels.
        std::array<std::uint8_t, 16> m{};
        for (int j = 0; j < 16; ++j)
            m[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(16 - pixel + j % pixel);
        return m;
    }
};

// Returns the samples done; the rest is left to the portable loop. The
// last pixel is spread by one byte shuffle, the only step that waits on the
// vector before.
template <unsigned Bytes, unsigned Stride, bool BigEndian>
__attribute__((target("ssse3"))) std::uint64_t UndoPredictorShuffled(std::uint8_t* row,
                                                                     std::uint64_t samples) {
    using Step = PredictorStep<Bytes, Stride, BigEndian>;
    alignas(16) static constexpr std::array<std::uint8_t, 16> spread = Step::Spread();
    // The pattern is built at compile time, once for each template instance, and is aligned so
    // that an aligned load can fetch it.
    const __m128i pattern = _mm_load_si128(reinterpret_cast<const __m128i*>(spread.data()));
    // The first vector has nothing before it, so zero is added, and the first pixel keeps its
    // stored value.
    __m128i carry = _mm_setzero_si128();
    std::uint64_t i = 0;
    // Only whole vectors are processed. A tail shorter than one vector is left for the portable
    // loop, which starts at the returned index.
    for (; i + Step::samples <= samples; i += Step::samples) {
        const __m128i v = Step::Add(Step::Load(row + Bytes * i), carry);
        Step::Store(row + Bytes * i, v);
        // The decoded vector's last chain values are spread across all 16 bytes, ready to be added
        // to every lane of the next vector.
        carry = _mm_shuffle_epi8(v, pattern);
    }
    return i;
}

// Vectors where the CPU has the byte shuffle; the portable loop otherwise.
template <unsigned Bytes, bool BigEndian = false>
std::uint64_t UndoPredictorVectors(std::uint8_t* row, std::uint64_t samples, std::uint32_t stride) {
    // This is a runtime check. Returning 0 hands the whole row to the portable loop.
    if (!HasByteShuffle())
        return 0;
    auto run = [&]<unsigned Stride>() {
        return UndoPredictorShuffled<Bytes, Stride, BigEndian>(row, samples);
    };
    // Only strides 1 to 4 have template instances. Any other stride returns 0, which leaves the
    // whole row to the portable loop.
    switch (stride) {
        case 1:
            return run.template operator()<1>();
        case 2:
            return run.template operator()<2>();
        case 3:
            return run.template operator()<3>();
        case 4:
            return run.template operator()<4>();
        default:
            return 0;
    }
}
#endif

// Horizontal differencing undone on one row: each sample gets the sample
// `stride` samples before it added, in the samples' own width and byte order.
void UndoPredictor(std::uint8_t* row, std::uint64_t samples, std::uint32_t stride,
                   std::uint32_t bits, bool bigEndian) {
    // samples is Width × SamplesPerPixel and stride is SamplesPerPixel. For an 8-bit RGB row 10
    // pixels wide, that is 30 samples: one vector covers 0–15, and the loop below does 16–29, each
    // using row[i - 3].
    std::uint64_t i = 0;
#if defined(__x86_64__)
    // PortableLoopsForced turns the vector path off so that only the scalar loops below run.
    if (!PortableLoopsForced()) {
        i = bits == 8   ? UndoPredictorVectors<1>(row, samples, stride)
            : bigEndian ? UndoPredictorVectors<2, true>(row, samples, stride)
                        : UndoPredictorVectors<2>(row, samples, stride);
    }
#endif
    // The vectors' last samples are the loop's first predictors.
    i = std::max<std::uint64_t>(i, stride);
    // For 8-bit samples, wrapping unsigned byte addition undoes the difference. If samples is less
    // than stride, nothing is added.
    if (bits == 8) {
        for (; i < samples; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - stride]);
        return;
    }
    // memcpy reads and writes unaligned 16-bit words. Big-endian words are turned to host order to
    // be added and then turned back, so the row stays in the file's byte order for the colour
    // manager.
    for (; i < samples; ++i) {
        std::uint16_t a, b;
        std::memcpy(&a, row + 2 * i, 2);
        std::memcpy(&b, row + 2 * (i - stride), 2);
        if (bigEndian)
            a = Swap16(static_cast<std::uint16_t>(Swap16(a) + Swap16(b)));
        else
            a = static_cast<std::uint16_t>(a + b);
        std::memcpy(row + 2 * i, &a, 2);
    }
}

}  // namespace

// This is the byte size of one value of each field type, indexed by type number. Type 0 and any
// number of 14 or more give 0, and Entry treats that as an unknown type.
std::uint32_t TIFFTypeSize(std::uint32_t DataType) {
    static constexpr std::uint8_t kSizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return DataType < 14 ? kSizes[DataType] : 0;
}

// The state of one load; the decoder and the strip buffers live only here.
struct TTIFFGraphic::TLoad {
    // Holds the per-load state for one call of LoadFromStream. It is destroyed when that call
    // returns or raises.
    qz::TStream* stream = nullptr;
    qz::TMemoryStream* memory = nullptr;  // stream, when it is held in memory
    std::int64_t size = 0;
    bool bigEndian = false;
    TCardinalArray offsets;
    TCardinalArray counts;
    // Keeps the two strip lists counted against the decode budget for as long as the load lasts.
    qz::TBudgetReservation listsCounted;  // of the two lists above
    TColorScheme source = csUnknown;
    TColorScheme target = csUnknown;
    // This is the bit depth and sample count of the bitmap rows the colour manager produces.
    // CheckColorLayout sets both.
    std::uint8_t targetBits = 8;
    std::uint8_t targetSamples = 1;
    std::uint32_t predictorBits = 0;  // 0: no differencing to undo
    bool reverseBits = false;         // strips stored least significant bit first
    std::unique_ptr<TDecoder> decoder;
    // Not owned: it points into decoder, and is set only for deflate strips. Its LastResult tells
    // LoadStrips whether a short strip ended in an error.
    TLZ77Decoder* lz77 = nullptr;
    // Deflate strips of known size in one call; a strip it cannot decode
    // whole goes through `lz77`, which says where it fails.
    libdeflate_decompressor* inflater = nullptr;
    // True for decoders whose output before UnpackedProduced is all written, so only the part
    // after it needs clearing.
    bool frontToBack = false;  // the decoder writes its output in order, from the start
    qz::TRect progressRect;
};

TTIFFGraphic::TTIFFGraphic() = default;
TTIFFGraphic::~TTIFFGraphic() = default;

const TGraphicClass* TTIFFGraphic::StaticClass() {
    // Built once, on first use. It links the class to its parent class, to its factory and to the
    // one-argument CanLoad overload, which the cast picks out.
    static const TGraphicClass cls{"TTIFFGraphic", TImageFileGraphic::StaticClass(),
                                   &qz::CreateGraphic<TTIFFGraphic>,
                                   static_cast<bool (*)(qz::TStream&)>(&TTIFFGraphic::CanLoad)};
    return &cls;
}

const TGraphicClass* TTIFFGraphic::ClassType() const {
    return StaticClass();
}

// Leaves the stream where it was, whether it returns or raises.
bool TTIFFGraphic::CanLoad(qz::TStream& Stream) {
    const std::int64_t at = Stream.Position();
    bool ok = false;
    try {
        const std::int64_t left = Stream.Size() - at;
        std::uint8_t h[8];
        // Needs more than 8 bytes, then two equal first bytes, "II" or "MM", which give the byte
        // order for the rest of the header.
        if (left > 8 && Stream.Read(h, 8) == 8 && h[0] == h[1] && (h[0] == 'I' || h[0] == 'M')) {
            const bool big = h[0] == 'M';
            const auto version = Load(h + 2, 2, big);
            const auto first = static_cast<std::int32_t>(Load(h + 4, 4, big));
            // The version must be 42 and the first directory must begin before the end of the
            // stream. For example, "II" followed by 2A 00 reads as 42.
            ok = version == 42 && first < left;
        }
    } catch (...) {
        Stream.SetPosition(at);
        throw;
    }
    Stream.SetPosition(at);
    return ok;
}

// Only loading is supported; every save raises.
void TTIFFGraphic::SaveToStream(qz::TStream&) {
    throw qz::EInvalidGraphicOperation(FormatImageString(SSaveNotSupported, {"TIFF"}));
}

// ---------------------------------------------------------------------------
// The directory.

void TTIFFGraphic::SwapIFD() {
    // Runs once after the raw read, and before SortIFD, so that tags are compared as host numbers.
    for (TIFFDirectoryEntry& e : ifd_) {
        e.Tag = Swap16(e.Tag);
        e.DataType = Swap16(e.DataType);
        e.DataLength = SwapLong(e.DataLength);
        // Uses the type just swapped. Reading the size from the unswapped type would give the
        // wrong size.
        const std::uint32_t size = TIFFTypeSize(e.DataType);
        const std::uint64_t total = static_cast<std::uint64_t>(size) * e.DataLength;
        // With one big-endian short, the field bytes 00 05 00 00 read as the host word 0x00000500.
        // Swapping each half gives 5 in the low half and 0 in the high half, so the first value
        // sits in the lowest bits, as in a little-endian file. Up to four one-byte values already
        // sit in that order, so they are left alone.
        if (size == 2 && total <= 4) {
            // Two words packed in the field: each swapped, the first kept lowest.
            const std::uint32_t v = e.Offset;
            e.Offset = Swap16(static_cast<std::uint16_t>(v)) |
                       static_cast<std::uint32_t>(Swap16(static_cast<std::uint16_t>(v >> 16)))
                           << 16;
        } else if (size != 1 || total > 4) {
            e.Offset = SwapLong(e.Offset);
        }
    }
}

void TTIFFGraphic::SortIFD() {
    // A stable sort keeps entries with the same tag in file order, and FindTag's lower_bound then
    // always finds the first of them.
    std::stable_sort(
        ifd_.begin(), ifd_.end(),
        [](const TIFFDirectoryEntry& a, const TIFFDirectoryEntry& b) { return a.Tag < b.Tag; });
}

bool TTIFFGraphic::FindTag(std::uint32_t Tag, std::uint32_t& Index) const {
    // Tags are stored in 16 bits, so a larger number can never match an entry.
    if (Tag > 0xFFFF)
        return false;
    // Binary search; it relies on SortIFD having run.
    const auto at = std::lower_bound(
        ifd_.begin(), ifd_.end(), Tag,
        [](const TIFFDirectoryEntry& e, std::uint32_t tag) { return e.Tag < tag; });
    if (at == ifd_.end() || at->Tag != Tag)
        return false;
    Index = static_cast<std::uint32_t>(at - ifd_.begin());
    return true;
}

const TIFFDirectoryEntry* TTIFFGraphic::Entry(std::uint32_t Tag) const {
    std::uint32_t i = 0;
    // An entry of unknown type counts as missing, so every reader that goes through Entry skips
    // it.
    if (!FindTag(Tag, i) || TIFFTypeSize(ifd_[i].DataType) == 0)
        return nullptr;
    return &ifd_[i];
}

// For a single value held in the entry's field.
std::uint32_t TTIFFGraphic::GetValue(std::uint32_t Tag, std::uint32_t Default) const {
    std::uint32_t size = 0;
    return GetValue(Tag, size, Default);
}

std::uint32_t TTIFFGraphic::GetValue(std::uint32_t Tag, std::uint32_t& Size,
                                     std::uint32_t Default) const {
    const TIFFDirectoryEntry* e = Entry(Tag);
    if (!e) {
        Size = 0;
        return Default;
    }
    Size = e->DataLength;
    // With any count but 1, the field is returned raw: it is either values packed into it, lowest
    // first, or the offset of a list.
    if (e->DataLength != 1)
        return e->Offset;
    // Any other single-valued type, a rational among them, gives Default; the float overload reads
    // those.
    switch (e->DataType) {
        case fldByte:
            return e->Offset & 0xFF;
        case fldShort:
        case fldSShort:
            return e->Offset & 0xFFFF;
        case fldLong:
        case fldSLong:
            return e->Offset;
        default:
            return Default;
    }
}

std::int64_t TTIFFGraphic::ValuesAt(qz::TStream& Stream, const TIFFDirectoryEntry& E) const {
    const std::uint64_t bytes = static_cast<std::uint64_t>(TIFFTypeSize(E.DataType)) * E.DataLength;
    // -1 means the values fit in the entry's four-byte field, and there is no position to read.
    if (bytes <= 4)
        return -1;
    // Offsets count from the start of the TIFF header, basePosition_, which is not the start of
    // the stream when the TIFF is embedded in an EPS file.
    const std::int64_t at = basePosition_ + E.Offset;
    if (at + static_cast<std::int64_t>(bytes) > Stream.Size())
        RaiseInvalidFormat();
    return at;
}

TByteArray TTIFFGraphic::RawValues(qz::TStream& Stream, const TIFFDirectoryEntry& E) const {
    const std::uint32_t size = TIFFTypeSize(E.DataType);
    const std::uint64_t bytes = static_cast<std::uint64_t>(size) * E.DataLength;
    const bool big = imageProperties_.Options.Contains(ioBigEndian);
    const std::int64_t at = ValuesAt(Stream, E);
    // Within the stream (ValuesAt), but counted: a list is read whole.
    const qz::TBudgetReservation counted(bytes);
    // Allocated only after ValuesAt has checked that a list outside the field lies within the
    // stream, and after the budget has counted it.
    TByteArray raw(static_cast<std::size_t>(bytes));
    // A list outside the field is copied as it lies, in the file's byte order.
    if (at >= 0) {
        Stream.SetPosition(at);
        Stream.ReadBuffer(raw.data(), static_cast<std::int64_t>(bytes));
    } else {
        // Packed in the field, first value lowest: back to the file's order.
        for (std::uint32_t i = 0; i < E.DataLength; ++i)
            Store(raw.data() + i * size, size, big,
                  (E.Offset >> (8 * size * i)) & ((std::uint64_t{1} << (8 * size)) - 1));
    }
    return raw;
}

void TTIFFGraphic::GetValueList(qz::TStream& Stream, std::uint32_t Tag, TByteArray& Values) {
    // Byte-wide types are returned raw. Shorts and longs are cut down to their low byte each. Any
    // other type, or a missing or empty entry, gives an empty list.
    Values.clear();
    const TIFFDirectoryEntry* e = Entry(Tag);
    if (!e || e->DataLength == 0)
        return;
    switch (e->DataType) {
        case fldByte:
        case fldAscii:
        case fldSByte:
        case fldUndefined:
            Values = RawValues(Stream, *e);
            return;
        case fldShort:
        case fldSShort:
        case fldLong:
        case fldSLong: {
            const std::uint32_t size = TIFFTypeSize(e->DataType);
            const bool big = imageProperties_.Options.Contains(ioBigEndian);
            const TByteArray raw = RawValues(Stream, *e);
            const qz::TBudgetReservation counted(e->DataLength);
            Values.resize(e->DataLength);
            // Each value is decoded in the file's byte order and only its low 8 bits are kept. For
            // example, a short of 300 becomes 44.
            for (std::size_t i = 0; i < Values.size(); ++i)
                Values[i] = static_cast<std::uint8_t>(Load(raw.data() + i * size, size, big));
            return;
        }
        default:
            return;
    }
}

void TTIFFGraphic::GetValueList(qz::TStream& Stream, std::uint32_t Tag, TCardinalArray& Values) {
    Values.clear();
    const TIFFDirectoryEntry* e = Entry(Tag);
    if (!e || e->DataLength == 0)
        return;
    const std::uint32_t size = TIFFTypeSize(e->DataType);
    const bool big = imageProperties_.Options.Contains(ioBigEndian);
    // Only signed shorts are sign-extended, so -1 becomes 0xFFFFFFFF. A signed long keeps its bit
    // pattern, which gives the same result.
    const bool isSigned = e->DataType == fldSShort;
    switch (e->DataType) {
        case fldByte:
        case fldShort:
        case fldSShort:
        case fldLong:
        case fldSLong:
            break;
        default:
            return;
    }
    const TByteArray raw = RawValues(Stream, *e);
    // Counted against the budget before resize, so a huge count raises before anything is
    // allocated.
    const qz::TBudgetReservation counted(std::uint64_t{e->DataLength} * sizeof(std::uint32_t));
    Values.resize(e->DataLength);
    for (std::size_t i = 0; i < Values.size(); ++i) {
        const auto v = static_cast<std::uint32_t>(Load(raw.data() + i * size, size, big));
        Values[i] = isSigned ? static_cast<std::uint32_t>(static_cast<std::int16_t>(v)) : v;
    }
}

void TTIFFGraphic::GetValueList(qz::TStream& Stream, std::uint32_t Tag, TFloatArray& Values) {
    Values.clear();
    const TIFFDirectoryEntry* e = Entry(Tag);
    if (!e || e->DataLength == 0)
        return;
    const std::uint32_t size = TIFFTypeSize(e->DataType);
    const bool big = imageProperties_.Options.Contains(ioBigEndian);
    switch (e->DataType) {
        case fldByte:
        case fldShort:
        case fldSShort:
        case fldLong:
        case fldSLong:
        case fldRational:
        case fldSRational:
        case fldFloat:
        case fldDouble:
            break;
        default:
            return;
    }
    const TByteArray raw = RawValues(Stream, *e);
    const qz::TBudgetReservation counted(std::uint64_t{e->DataLength} * sizeof(float));
    Values.resize(e->DataLength);
    for (std::size_t i = 0; i < Values.size(); ++i) {
        const std::uint8_t* p = raw.data() + i * size;
        const std::uint64_t v = Load(p, size, big);
        switch (e->DataType) {
            case fldSShort:
                Values[i] = static_cast<std::int16_t>(v);
                break;
            case fldSLong:
                Values[i] = static_cast<float>(static_cast<std::int32_t>(v));
                break;
            case fldRational:
            case fldSRational: {
                // Each rational is two 4-byte words, numerator and then denominator. TIFFTypeSize
                // gives it 8 bytes, so p moves 8 bytes from one value to the next. For example,
                // 72/1 gives 72.0.
                const std::uint64_t n = Load(p, 4, big), d = Load(p + 4, 4, big);
                // A zero denominator gives 0 rather than a division by zero.
                if (d == 0)
                    Values[i] = 0;
                else if (e->DataType == fldRational)
                    Values[i] = static_cast<float>(static_cast<double>(n) / static_cast<double>(d));
                else
                    Values[i] =
                        static_cast<float>(static_cast<double>(static_cast<std::int32_t>(n)) /
                                           static_cast<double>(static_cast<std::int32_t>(d)));
                break;
            }
            case fldFloat:
                // The 32-bit pattern is reinterpreted as an IEEE float, not converted as an
                // integer.
                Values[i] = std::bit_cast<float>(static_cast<std::uint32_t>(v));
                break;
            case fldDouble:
                Values[i] = static_cast<float>(std::bit_cast<double>(v));
                break;
            default:
                Values[i] = static_cast<float>(v);
        }
    }
}

float TTIFFGraphic::GetValue(qz::TStream& Stream, std::uint32_t Tag, float Default) {
    const TIFFDirectoryEntry* e = Entry(Tag);
    // Only single values are read. Types up to 4 bytes are taken straight from the field, which
    // SwapIFD has already put in host order.
    if (!e || e->DataLength != 1)
        return Default;
    switch (e->DataType) {
        case fldByte:
            return static_cast<float>(e->Offset & 0xFF);
        case fldShort:
            return static_cast<float>(e->Offset & 0xFFFF);
        case fldSShort:
            return static_cast<std::int16_t>(e->Offset);
        case fldLong:
            return static_cast<float>(e->Offset);
        case fldSLong:
            return static_cast<float>(static_cast<std::int32_t>(e->Offset));
        case fldFloat:
            return std::bit_cast<float>(e->Offset);
        // A rational is 8 bytes, so it always lies outside the field and has to be read from the
        // stream.
        case fldRational:
        case fldSRational: {
            // A zero denominator has no value.
            TFloatArray v;
            const TByteArray raw = RawValues(Stream, *e);
            const bool big = imageProperties_.Options.Contains(ioBigEndian);
            // Bytes 4 to 7 are the denominator. If it is 0, Default is returned; otherwise the
            // list reader converts the value.
            if (Load(raw.data() + 4, 4, big) == 0)
                return Default;
            GetValueList(Stream, Tag, v);
            return v[0];
        }
        default:
            return Default;
    }
}

// ---------------------------------------------------------------------------
// Properties.

bool TTIFFGraphic::ReadImageProperties(qz::TStream& Stream, std::uint32_t ImageIndex) {
    // EInvalidGraphic comes from ValuesAt, when a value list lies beyond the end of the stream.
    // Such a file counts as not readable rather than as an error. Other exceptions pass through.
    try {
        return ReadProperties(Stream, ImageIndex);
    } catch (const qz::EInvalidGraphic&) {
        // Values outside the stream.
        return false;
    }
}

bool TTIFFGraphic::ReadProperties(qz::TStream& Stream, std::uint32_t ImageIndex) {
    // The base class reads its part first. ifd_ is cleared so that a failed read leaves no entries
    // from an earlier directory.
    TImageFileGraphic::ReadImageProperties(Stream, ImageIndex);
    ifd_.clear();
    TImageProperties& P = imageProperties_;
    const std::int64_t base = basePosition_;
    const std::int64_t size = Stream.Size();
    Stream.SetPosition(base);
    std::uint8_t h[8];
    // The header is read again here, because this call may come without CanLoad having been called
    // first.
    Stream.ReadBuffer(h, 8);
    if (h[0] != h[1] || (h[0] != 'I' && h[0] != 'M'))
        return false;
    const bool big = h[0] == 'M';
    // Every later value reader takes the byte order from this option.
    if (big)
        P.Options.Include(ioBigEndian);
    P.Version = static_cast<std::uint32_t>(Load(h + 2, 2, big));
    P.FirstIFD = static_cast<std::uint32_t>(Load(h + 4, 4, big));
    if (P.Version != 42)
        return false;

    // Walk the chain to the directory asked for; a chain that comes back to a
    // directory already seen would never end.
    std::set<std::uint32_t> seen;
    // offset counts from base. The loop reads the entry count of each directory in turn and
    // follows its next pointer until ImageIndex directories have been skipped. For ImageIndex 0,
    // it reads the first directory's count and stops.
    std::uint32_t offset = P.FirstIFD;
    std::uint64_t count = 0;
    for (std::uint32_t left = ImageIndex;; --left) {
        // A directory offset seen before means the chain loops, and the read fails rather than
        // running forever.
        if (!seen.insert(offset).second)
            return false;
        const std::int64_t at = base + offset;
        if (at + 2 > size)
            return false;
        std::uint8_t c[2];
        Stream.SetPosition(at);
        Stream.ReadBuffer(c, 2);
        count = Load(c, 2, big);
        // Only the count of the wanted directory is kept. Its entries are read from the position
        // just after the count.
        if (left == 0)
            break;
        // The next pointer follows the entries, which are 12 bytes each. For example, 10 entries
        // put it at at + 122.
        const std::int64_t next = at + 2 + static_cast<std::int64_t>(count) * 12;
        if (next + 4 > size)
            return false;
        std::uint8_t n[4];
        Stream.SetPosition(next);
        Stream.ReadBuffer(n, 4);
        offset = static_cast<std::uint32_t>(Load(n, 4, big));
        // A zero next pointer ends the chain, so asking for an index past the last directory gives
        // false.
        if (offset == 0)
            return false;
    }
    // The stream stands just after the wanted directory's count, so this checks that all of its
    // entries lie within the stream.
    if (Stream.Position() + static_cast<std::int64_t>(count) * 12 > size)
        return false;
    ifd_.resize(count);
    // The entries are read straight into host words, which is what the static_assert above about
    // byte order relies on.
    Stream.ReadBuffer(ifd_.data(), static_cast<std::int64_t>(count) * 12);
    if (big)
        SwapIFD();
    SortIFD();

    P.Width = GetValue(kImageWidth, 0);
    P.Height = GetValue(kImageLength, 0);
    // A missing size tag reads as 0 and rejects the file.
    if (P.Width == 0 || P.Height == 0)
        return false;

    GetValueList(Stream, kRowsPerStrip, P.RowsPerStrip);
    // A missing list or a first value of 0xFFFFFFFF means the whole picture is one strip.
    if (P.RowsPerStrip.empty() || P.RowsPerStrip[0] == 0xFFFFFFFF)
        P.RowsPerStrip = {P.Height};
    // Values too big for their one-byte fields become 0, which no layout
    // takes.
    const std::uint32_t samples = GetValue(kSamplesPerPixel, 1);
    TCardinalArray list;
    GetValueList(Stream, kBitsPerSample, list);
    // Only the first BitsPerSample value is used. Without the tag, a sample is 1 bit.
    const std::uint32_t bits = list.empty() ? 1 : list[0];
    P.SamplesPerPixel = samples > 255 ? 0 : static_cast<std::uint8_t>(samples);
    P.BitsPerSample = bits > 255 ? 0 : static_cast<std::uint8_t>(bits);
    // For example, 4 samples × 16 bits gives 64 bits a pixel. Any product over 255, or a field
    // that was set to 0 above, leaves 0, which CheckColorLayout refuses.
    const std::uint32_t bitsPerPixel = P.SamplesPerPixel * P.BitsPerSample;
    P.BitsPerPixel = bitsPerPixel > 255 ? 0 : static_cast<std::uint8_t>(bitsPerPixel);
    P.TileWidth = GetValue(kTileWidth, 0);
    P.TileLength = GetValue(kTileLength, 0);
    // Both tile sizes must be present; LoadFromStream then refuses the file.
    if (P.TileWidth != 0 && P.TileLength != 0)
        P.Options.Include(ioTiled);
    const std::uint32_t photometric = GetValue(kPhotometric, 0);
    GetValueList(Stream, kExtraSamples, list);
    // An ExtraSamples list counts as alpha only when it is not empty and every entry is 0, 1 or 2.
    P.HasAlpha = !list.empty() &&
                 std::all_of(list.begin(), list.end(), [](std::uint32_t v) { return v <= 2; });
    P.Compression = CompressionOfTag(GetValue(kCompression, 0));
    // The YCbCr tags are read only for photometric 6. Without them the defaults are 2 × 2
    // subsampling, positioning 1 and the coefficients below.
    if (photometric == 6) {
        GetValueList(Stream, kYCbCrSubSampling, P.YCbCrSubSampling);
        if (P.YCbCrSubSampling.size() < 2)
            P.YCbCrSubSampling = {2, 2};
        YCbCrPositioning = GetValue(kYCbCrPositioning, 1);
        GetValueList(Stream, kYCbCrCoefficients, YCbCrCoefficients);
        if (YCbCrCoefficients.empty())
            YCbCrCoefficients = {0.299f, 0.587f, 0.114f};
    }
    P.PlanarConfig = GetValue(kPlanarConfig, 1);
    P.XResolution = GetValue(Stream, kXResolution, 0.0f);
    P.YResolution = GetValue(Stream, kYResolution, 0.0f);
    // The default unit is 2. Unit 3 makes both resolutions 2.54 times larger, as when centimetres
    // are turned into inches.
    if (GetValue(kResolutionUnit, 2) == 3) {
        P.XResolution *= 2.54f;
        P.YResolution *= 2.54f;
    }
    P.Predictor = GetValue(kPredictor, 0);
    // Fill order 2 sets ioReversed, and CreateDecoder uses that to decide which strips have their
    // bits reversed.
    if (GetValue(kFillOrder, 1) == 2)
        P.Options.Include(ioReversed);
    P.JPEGColorMode = 0;
    P.JPEGTablesMode = 3;
    P.ColorScheme = SchemeOfPhotometric(photometric, P.SamplesPerPixel);
    // Photometric 0 also maps to csG; this option makes LoadPalette build an inverted grey ramp.
    if (photometric == 0)
        P.Options.Include(ioMinIsWhite);
    return true;
}

// ---------------------------------------------------------------------------
// Loading.

// What the reader decodes: refused here, before anything is allocated.
void TTIFFGraphic::CheckColorLayout(TLoad& L) {
    // Sets L.source, L.target, L.targetBits and L.targetSamples. It raises for any layout the
    // colour manager is not given, before SetSize allocates the bitmap.
    const TImageProperties& P = imageProperties_;
    const unsigned bits = P.BitsPerSample, samples = P.SamplesPerPixel;
    if ((bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) || samples == 0 ||
        samples > 4 || P.BitsPerPixel == 0)
        RaiseColorFormat();
    // Planar configuration 2 is accepted only for one sample, where a separate plane is the same
    // as an interleaved one.
    if (P.PlanarConfig != 1 && !(P.PlanarConfig == 2 && samples == 1))
        RaiseColorFormat();
    // Colour schemes other than grey and indexed need whole 8-bit or 16-bit samples.
    const bool deep = bits == 8 || bits == 16;
    TCardinalArray extra;
    GetValueList(*L.stream, kExtraSamples, extra);
    switch (P.ColorScheme) {
        case csG:
            // Two grey samples are accepted only when the second is alpha and the depth is 8 or 16
            // bits; one sample of any accepted depth is plain grey.
            if (samples == 2 && P.HasAlpha && deep)
                L.source = csGA;
            else if (samples == 1)
                L.source = csG;
            else
                RaiseColorFormat();
            break;
        case csIndexed:
            // Indexed pictures must have one sample and no ExtraSamples list at all.
            if (samples != 1 || !extra.empty())
                RaiseColorFormat();
            L.source = csIndexed;
            break;
        case csRGB:
        case csRGBA:
            if (samples < 3 || !deep)
                RaiseColorFormat();
            L.source = P.ColorScheme;
            break;
        case csCMYK:
            if (samples != 4 || !deep)
                RaiseColorFormat();
            L.source = csCMYK;
            break;
        case csCIELab:
        case csYCbCr:
            if (samples != 3 || !deep)
                RaiseColorFormat();
            L.source = P.ColorScheme;
            break;
        default:
            RaiseColorFormat();
    }

    // Each compression narrows the accepted layouts further, because each decoder produces only
    // certain layouts.
    switch (P.Compression) {
        case ctJPEG:
        case ctOJPEG:
            // The decoder gives grey, or blue, green, red.
            if (bits != 8 || !((samples == 1 && L.source == csG) ||
                               (samples == 3 && (L.source == csRGB || L.source == csYCbCr))))
                RaiseColorFormat();
            // JPEG output replaces the file's scheme: grey stays grey, and RGB or YCbCr become
            // blue, green, red.
            L.source = samples == 1 ? csG : csBGR;
            break;
        case ctFaxRLE:
        case ctFax3:
        case ctFaxRLEW:
            // The fax decoders produce only 1-bit data, and the Thunderscan decoder only 4-bit
            // grey.
            if (bits != 1 || (L.source != csG && L.source != csIndexed))
                RaiseColorFormat();
            break;
        case ctThunderscan:
            if (bits != 4 || L.source != csG)
                RaiseColorFormat();
            break;
        default:
            // The converters take one Y, Cb and Cr a pixel.
            if (L.source == csYCbCr && (P.YCbCrSubSampling[0] != 1 || P.YCbCrSubSampling[1] != 1))
                RaiseColorFormat();
    }

    // The target is what the bitmap holds. Colour schemes become BGR, or BGRA when there is alpha,
    // and grey with alpha becomes plain grey.
    switch (L.source) {
        case csIndexed:
            L.target = csIndexed;
            break;
        case csG:
        case csGA:
            L.target = csG;
            break;
        case csRGB:
        case csCMYK:
        case csCIELab:
        case csYCbCr:
            L.target = csBGR;
            break;
        case csRGBA:
            L.target = csBGRA;
            break;
        default:
            L.target = L.source;
    }
    // 2-bit samples become 4-bit pixels, 16-bit ones 8-bit.
    L.targetBits = bits == 16 ? 8 : bits == 2 ? 4 : static_cast<std::uint8_t>(bits);
    // For example, 16-bit CMYK reads 4 samples of 16 bits and produces 3 samples of 8 bits,
    // because CMYK becomes BGR.
    L.targetSamples = L.source == csCMYK ? 3 : static_cast<std::uint8_t>(samples);
}

void TTIFFGraphic::CreateDecoder(TLoad& L) {
    TImageProperties& P = imageProperties_;
    // The predictor is applied only to compressed strips. For uncompressed data predictorBits
    // stays 0, so ConvertRows never undoes differencing there. A predictor of 0 or 1 means none.
    if (P.Compression != ctNone) {
        if (P.Predictor == 2) {
            if (P.BitsPerSample != 8 && P.BitsPerSample != 16)
                RaiseNotSupported();
            L.predictorBits = P.BitsPerSample;
        } else if (P.Predictor > 1) {
            RaiseNotSupported();
        }
    }
    const bool reversed = P.Options.Contains(ioReversed);
    // Fill order 2 is the strip data's bit order whatever codes it: the fax
    // decoders read such bytes themselves; JPEG data is a byte stream, which
    // the tag does not concern; every other strip is turned round first.
    L.reverseBits = reversed && P.Compression != ctFaxRLE && P.Compression != ctFaxRLEW &&
                    P.Compression != ctFax3 && P.Compression != ctJPEG;
    // T4Options is read for every scheme. Only the fax decoders use it.
    const auto options = static_cast<std::int32_t>(GetValue(kT4Options, 0));
    switch (P.Compression) {
        case ctNone:
            break;
        case ctFaxRLE:
            L.decoder = std::make_unique<TCCITTMHDecoder>(options, reversed, false, P.Width);
            break;
        case ctFaxRLEW:
            L.decoder = std::make_unique<TCCITTMHDecoder>(options, reversed, true, P.Width);
            break;
        case ctFax3:
            // 2-D coding and uncompressed mode are beyond the 1-D decoder.
            if (options & 3)
                RaiseNotSupported();
            L.decoder = std::make_unique<TCCITTFax3Decoder>(options, reversed, false, P.Width);
            break;
        case ctJPEG:
            GetValueList(*L.stream, kJPEGTables, P.JPEGTables);
            L.decoder = std::make_unique<TTIFFJPEGDecoder>(P);
            break;
        case ctLZ77: {
            // The partial-flush decoder is kept for strips that libdeflate cannot decode whole. It
            // reports how far the data went and where it failed.
            auto d = std::make_unique<TLZ77Decoder>(Z_PARTIAL_FLUSH, true);
            L.lz77 = d.get();
            L.decoder = std::move(d);
            // Taken from ThreadInflater; TLoad never frees it.
            L.inflater = ThreadInflater();
            L.frontToBack = true;
            break;
        }
        case ctPackedBits:
            L.decoder = std::make_unique<TPackbitsRLEDecoder>();
            L.frontToBack = true;
            break;
        case ctThunderscan:
            L.decoder = std::make_unique<TThunderDecoder>(static_cast<std::int32_t>(P.Width));
            break;
        // Every scheme without a case here is refused, including LZW and old-style JPEG, which
        // CheckColorLayout accepts.
        default:
            RaiseNotSupported();
    }
}

void TTIFFGraphic::SetupColorManager(TLoad& L) {
    const TImageProperties& P = imageProperties_;
    TColorManager& cm = ColorManager();
    // Big-endian 16-bit samples have their bytes swapped by the colour manager. This replaces any
    // option of an earlier load.
    cm.SourceOptions = L.bigEndian ? TConvertOptions{coNeedByteSwap} : TConvertOptions{};
    if (L.source == csCIELab)
        cm.SourceOptions.Include(coLabByteRange);
    cm.SetSourceBitsPerSample(P.BitsPerSample);
    cm.SetTargetBitsPerSample(L.targetBits);
    cm.SetSourceColorScheme(L.source);
    cm.SetTargetColorScheme(L.target);
    cm.SetSourceSamplesPerPixel(P.SamplesPerPixel);
    cm.SetTargetSamplesPerPixel(L.targetSamples);
    // Grey with alpha is forced to an 8-bit bitmap, so the alpha is dropped. For every other
    // layout the colour manager picks the pixel format, and pfCustom, which means no plain format
    // fits, is refused.
    const qz::TPixelFormat format = L.source == csGA ? qz::pf8bit : cm.GetPixelFormat(1);
    if (format == qz::pfCustom)
        RaiseColorFormat();
    SetPixelFormat(format);
    // Alpha is marked as defined only when the bitmap has four channels and the file's extra
    // samples passed the HasAlpha test.
    if (L.target == csBGRA && P.HasAlpha)
        SetAlphaFormat(qz::afDefined);
}

void TTIFFGraphic::LoadPalette(TLoad& L) {
    const TImageProperties& P = imageProperties_;
    TColorManager& cm = ColorManager();
    if (L.target == csIndexed) {
        // Three planes of 16-bit words, at most 256 colours.
        const TIFFDirectoryEntry* e = Entry(kColorMap);
        // The map must be shorts, a non-zero multiple of 3, and no longer than ColorMapBuffer. At
        // least three words make 6 bytes, so the map never sits in the field, and ValuesAt always
        // gives a position.
        if (!e || e->DataType != fldShort || e->DataLength == 0 || e->DataLength % 3 != 0 ||
            e->DataLength > ColorMapBuffer.size())
            RaisePalette();
        const std::int64_t at = ValuesAt(*L.stream, *e);
        L.stream->SetPosition(at);
        L.stream->ReadBuffer(ColorMapBuffer.data(), static_cast<std::int64_t>(e->DataLength) * 2);
        const std::uint32_t colors = e->DataLength / 3;
        // The map is stored as all reds, then all greens, then all blues. A 4-bit map of 48 words
        // gives 16 colours, with planes starting at words 0, 16 and 32.
        SetPalette(cm.CreateColorPalette(
            {&ColorMapBuffer[0], &ColorMapBuffer[colors], &ColorMapBuffer[2 * colors]},
            pfPlane16Triple, colors, false));
    } else if (L.target == csG) {
        SetPalette(cm.CreateGrayscalePalette(P.Options.Contains(ioMinIsWhite)));
    }
    if (L.source == csYCbCr)
        cm.SetYCbCrParameters(YCbCrCoefficients, P.YCbCrSubSampling[0], P.YCbCrSubSampling[1]);
}

void TTIFFGraphic::ConvertRows(TLoad& L, std::uint8_t* Data, std::uint64_t Rows, bool Undone) {
    TImageProperties& P = imageProperties_;
    TColorManager& cm = ColorManager();
    const auto height = static_cast<int>(P.Height);
    for (std::uint64_t r = 0; r < Rows; ++r) {
        std::uint8_t* row = Data + r * P.BytesPerLine;
        // Differencing is undone in place in Data, one row at a time. Rows that are reused from
        // LoadStrips' cached strip have already been undone, and undoing them again would add the
        // predictor twice.
        if (L.predictorBits && !Undone)
            UndoPredictor(row, static_cast<std::uint64_t>(P.Width) * P.SamplesPerPixel,
                          P.SamplesPerPixel, L.predictorBits, L.bigEndian);
        // Each source row becomes the next bitmap row, so rows must come in order from top to
        // bottom. CurrentRow also tells the error path where to start clearing.
        cm.ConvertRow({row}, ScanLine(static_cast<int>(P.CurrentRow)), P.Width, 0xFF);
        ++P.CurrentRow;
        // The percentage is the number of rows done over the height; 100 of 400 rows gives 25.
        Progress(qz::psRunning,
                 static_cast<std::uint8_t>(qz::MulDiv(static_cast<int>(P.CurrentRow), 100, height)),
                 true, L.progressRect, "");
        ++L.progressRect.Top;
        ++L.progressRect.Bottom;
    }
}

void TTIFFGraphic::LoadStrips(TLoad& L) {
    TImageProperties& P = imageProperties_;
    qz::TStream& stream = *L.stream;
    P.CurrentRow = 0;
    P.CurrentStrip = 0;
    // Each entry of the offsets list is one strip.
    P.StripCount = static_cast<std::uint32_t>(L.offsets.size());
    // Both sized from the file: the packed strip, and its rows decoded in
    // the file's layout (16-bit CMYK: 8 bytes a pixel).
    qz::TBudgetBuffer<std::uint8_t> packed, decoded;
    // The strip `decoded` holds: a strip on the same bytes, of as many rows
    // and checked against the same rows (JPEG), decodes to the same rows, so
    // they are taken again rather than decoded again. Strips that all point
    // at one piece of a file cost it once.
    struct TDecoded {
        std::int64_t at = -1;
        std::uint32_t count = 0;
        std::uint64_t size = 0;
        std::uint32_t expected = 0;
    } last;
    while (P.CurrentStrip < P.StripCount && P.CurrentRow < P.Height) {
        const std::uint32_t strip = P.CurrentStrip;
        // Strips past the end of the RowsPerStrip list use its last value.
        const std::uint64_t perStrip =
            strip < P.RowsPerStrip.size() ? P.RowsPerStrip[strip] : P.RowsPerStrip.back();
        // A strip of zero rows would never move CurrentRow on, so the loop could not end.
        if (perStrip == 0)
            RaiseInvalidFormat();
        // A strip never holds more than the rows still missing.
        const std::uint64_t rows = std::min<std::uint64_t>(perStrip, P.Height - P.CurrentRow);
        // For example, with a height of 100 and 32 rows a strip, the strips hold 32, 32, 32 and 4
        // rows. The last one is cut so that the picture is never overrun.
        const std::uint64_t size = rows * P.BytesPerLine;
        const std::int64_t at = basePosition_ + L.offsets[strip];
        // Uncompressed strips are read straight into decoded at their full row size. Their byte
        // counts are not consulted.
        if (!L.decoder) {
            if (at + static_cast<std::int64_t>(size) > L.size)
                RaiseInvalidFormat();
            decoded.Resize(size);
            stream.SetPosition(at);
            stream.ReadBuffer(decoded.Data(), static_cast<std::int64_t>(size));
            if (L.reverseBits)
                ReverseBits(decoded.Data(), decoded.Size());
            ConvertRows(L, decoded.Data(), rows);
            ++P.CurrentStrip;
            continue;
        }
        // Compressed strips have a byte count for each strip; LoadFromStream has already checked
        // that there are enough counts.
        const std::uint32_t count = L.counts[strip];
        if (at + static_cast<std::int64_t>(count) > L.size)
            RaiseInvalidFormat();
        // Decoders take int32 sizes, so a larger strip raises rather than being cut short.
        if (size > INT32_MAX || count > INT32_MAX)
            throw qz::EOutOfResources(qz::msg::OutOfResources);
        // The rows a JPEG strip's header must have (the decoder's check).
        const std::uint32_t expected = std::min(P.RowsPerStrip.front(), P.Height - P.CurrentRow);
        // The cache matches only when offset, byte count, row size and JPEG row check all agree.
        // For example, a file whose strips all point at one block decodes it only once.
        if (at == last.at && count == last.count && size == last.size &&
            expected == last.expected) {
            // ConvertRows has already undone the differencing inside decoded, so it is told not to
            // do it again.
            ConvertRows(L, decoded.Data(), rows, true);
            ++P.CurrentStrip;
            continue;
        }
        // decoded is about to be overwritten, so the cache must not describe it until the decode
        // has finished.
        last = {};
        // Strips of a stream in memory are decoded where they lie, unless
        // their bits are to be turned round first.
        const std::uint8_t* data = nullptr;
        // A stream held in memory is decoded from its own bytes without a copy, because the bounds
        // check above keeps the strip inside it.
        if (L.memory && !L.reverseBits) {
            data = L.memory->Memory() + at;
        } else {
            // Only bytes that are actually copied are charged here. A strip decoded in place is
            // charged below.
            qz::TDecodeBudget::Work(count);
            packed.Resize(count);
            stream.SetPosition(at);
            stream.ReadBuffer(packed.Data(), count);
            if (L.reverseBits)
                ReverseBits(packed.Data(), packed.Size());
            data = packed.Data();
        }
        // Room past the strip lets the inflater's fast loop run on to the
        // strip's end.
        const std::size_t room = size + (L.inflater ? kInflateSlack : 0);
        decoded.Resize(room);
        // A strip whose stream fills it exactly, checksum and all; every
        // byte is written, so the buffer needs no clearing first.
        std::size_t whole = 0;
        // Fast path: libdeflate decodes the strip in one call, and is accepted only when it
        // succeeds and fills the strip exactly. Otherwise the streaming decoder decodes the strip
        // again from the start.
        if (L.inflater &&
            libdeflate_zlib_decompress(L.inflater, data, count, decoded.Data(), room, &whole) ==
                LIBDEFLATE_SUCCESS &&
            whole == size) {
            // The fast path writes every byte of the strip, so it needs no clearing, and its work
            // is charged here.
            qz::TDecodeBudget::Work(std::uint64_t{count} + size);
        } else {
            // What the packed data does not reach stays 0: cleared after the
            // decode for decoders that write front to back, before it for
            // the others.
            if (!L.frontToBack)
                std::fill(decoded.begin(), decoded.end(), std::uint8_t{0});
            const void* source = data;
            void* target = decoded.Data();
            L.decoder->Decode(source, target, static_cast<std::int32_t>(count),
                              static_cast<std::int32_t>(size));
            // The decoder's report is clamped to 0 to size, so that an odd value can neither move
            // the fill outside decoded nor count rows that are not there.
            const auto produced = static_cast<std::uint64_t>(std::clamp<std::int64_t>(
                L.decoder->UnpackedProduced(), 0, static_cast<std::int64_t>(size)));
            if (L.frontToBack)
                std::fill(decoded.begin() + produced, decoded.end(), std::uint8_t{0});
            // A deflate error that leaves the strip short converts only the whole rows produced,
            // then raises. For example, 1000 bytes with 300-byte rows give 3 rows.
            if (L.lz77 && L.lz77->LastResult() < 0 && produced < size) {
                ConvertRows(L, decoded.Data(), produced / P.BytesPerLine);
                RaiseImageErrorFmt(LoadImageString(SCompression), {kTIFF});
            }
            // Data that ends before its rows: the picture shows what it holds,
            // and says it is damaged.
            if (produced < size) {
                // A short strip that ended without an error still loads, with its missing rows
                // left at 0, and gives a warning.
                ImageWarning(qz::Format(kShortStrip, {strip, produced / P.BytesPerLine, rows}),
                             kWarning);
            }
        }
        // Set only after a decode that did not raise, so the cache always describes what decoded
        // holds.
        last = {at, count, size, expected};
        ConvertRows(L, decoded.Data(), rows);
        ++P.CurrentStrip;
    }
    // The strips ended before the picture did.
    if (P.CurrentRow < P.Height)
        RaiseInvalidFormat();
}

void TTIFFGraphic::LoadFromStream(qz::TStream& Stream) {
    // The bitmap counts against the caller's decode budget.
    qz::TDecodeBudget load(Stream);
    // Collects the warnings raised during the load. The first of them becomes warning_ only when
    // the load succeeds.
    TImageWarningCatcher warnings;
    warning_.clear();
    Clear();
    // Nothing of an earlier load (options, depths, YCbCr tables) carries over.
    ColorManager() = TColorManager();
    // All directory and strip offsets count from here, which is the header of the embedded TIFF
    // when TEPSGraphic calls this.
    basePosition_ = Stream.Position();
    TLoad L;
    L.stream = &Stream;
    // Null for other kinds of stream; LoadStrips then copies every packed strip.
    L.memory = dynamic_cast<qz::TMemoryStream*>(&Stream);
    L.size = Stream.Size();
    // Directory 0 is the only one loaded.
    if (!ReadImageProperties(Stream, 0))
        RaiseInvalidFormat();
    TImageProperties& P = imageProperties_;
    // Tiles are not decoded: an empty picture would pass for a loaded one.
    if (P.Options.Contains(ioTiled))
        RaiseInvalidFormat();
    L.bigEndian = P.Options.Contains(ioBigEndian);
    // Width and height are later passed as int to SetSize, ScanLine and the progress numbers.
    if (P.Width > INT_MAX || P.Height > INT_MAX)
        RaiseInvalidFormat();
    L.progressRect = qz::Rect(0, 0, 0, 1);
    Progress(qz::psStarting, 0, false, L.progressRect, LoadImageString(SPreparing));
    try {
        // A list that is missing or of the wrong type gives an empty list, and the check below
        // refuses the file.
        GetValueList(Stream, kStripOffsets, L.offsets);
        GetValueList(Stream, kStripByteCounts, L.counts);
        // Each list was counted while it was made; they stay for the load.
        L.listsCounted.Resize(sizeof(std::uint32_t) * (L.offsets.size() + L.counts.size()));
        CheckColorLayout(L);
        CreateDecoder(L);
        // Uncompressed strips do not use the counts list, so only decoders need one count for each
        // offset.
        if (L.offsets.empty() || (L.decoder && L.counts.size() < L.offsets.size()))
            RaiseInvalidFormat();
        // Rows are rounded up to whole bytes: a 1-bit row 10 pixels wide is 2 bytes, and a 24-bit
        // row 1000 pixels wide is 3000 bytes.
        const std::uint64_t bytesPerLine =
            (static_cast<std::uint64_t>(P.BitsPerPixel) * P.Width + 7) / 8;
        if (bytesPerLine > UINT32_MAX)
            throw qz::EOutOfResources(qz::msg::OutOfResources);
        P.BytesPerLine = static_cast<std::uint32_t>(bytesPerLine);
        SetupColorManager(L);
        LoadPalette(L);
        // Raises before allocating when the bitmap would exceed the limit.
        // Rows of whole-byte pixels are written in order, each whole; a load
        // that stops clears the rest below, unless a progress handler may
        // look at them meanwhile.
        P.CurrentRow = 0;
        // A cleared bitmap is needed when a progress handler may look at rows not yet written, or
        // when pixels are smaller than a byte.
        if (OnProgress || L.targetBits < 8)
            SetSize(static_cast<int>(P.Width), static_cast<int>(P.Height));
        else
            SetSizeForOverwrite(static_cast<int>(P.Width), static_cast<int>(P.Height));
        L.progressRect.Right = static_cast<int>(P.Width);
        // DecodeInit runs only once the bitmap exists. Both the success path and the error path
        // call DecodeEnd.
        if (L.decoder)
            L.decoder->DecodeInit();
        Progress(qz::psEnding, 0, false, L.progressRect, "");
        Progress(qz::psStarting, 0, false, L.progressRect, LoadImageString(STransfering));
        LoadStrips(L);
    } catch (...) {
        // Clears every row from the first one not converted, so a failed load leaves no leftover
        // memory in the bitmap.
        ZeroFrom(static_cast<int>(P.CurrentRow), 0);
        Progress(qz::psEnding, 0, false, L.progressRect, "");
        if (L.decoder) {
            try {
                // An error from DecodeEnd is swallowed so that the exception being handled is the
                // one rethrown.
                L.decoder->DecodeEnd();
            } catch (...) {
                // The first error is the one to report.
            }
        }
        throw;
    }
    Progress(qz::psEnding, 100, false, L.progressRect, "");
    // Unlike the error path, an error from DecodeEnd here does propagate.
    if (L.decoder)
        L.decoder->DecodeEnd();
    // Only reached when the load succeeds.
    warning_ = warnings.First();
}

// ---------------------------------------------------------------------------
// EPS.

TEPSGraphic::TEPSGraphic() = default;
TEPSGraphic::~TEPSGraphic() = default;

// Registered as a child of the TIFF class, because the picture itself is decoded by TTIFFGraphic.
const TGraphicClass* TEPSGraphic::StaticClass() {
    static const TGraphicClass cls{"TEPSGraphic", TTIFFGraphic::StaticClass(),
                                   &qz::CreateGraphic<TEPSGraphic>,
                                   static_cast<bool (*)(qz::TStream&)>(&TEPSGraphic::CanLoad)};
    return &cls;
}

const TGraphicClass* TEPSGraphic::ClassType() const {
    return StaticClass();
}

namespace {

// The three fields are read from the EPS header. The rest of it is not used.
struct TEPSHeader {
    std::uint32_t magic;
    std::uint32_t tiffOffset;
    std::uint32_t tiffLength;
};

// All three fields are little-endian, whatever byte order the embedded TIFF uses.
TEPSHeader ParseEPSHeader(const std::uint8_t* h) {
    return {static_cast<std::uint32_t>(Load(h, 4, false)),
            static_cast<std::uint32_t>(Load(h + 20, 4, false)),
            static_cast<std::uint32_t>(Load(h + 24, 4, false))};
}

}  // namespace

bool TEPSGraphic::CanLoad(qz::TStream& Stream) {
    const std::int64_t at = Stream.Position();
    bool ok = false;
    try {
        std::uint8_t h[kEPSHeaderSize];
        // Needs more than the 30 header bytes, so that at least one byte of embedded data can
        // follow.
        if (Stream.Size() - at > kEPSHeaderSize &&
            Stream.Read(h, kEPSHeaderSize) == kEPSHeaderSize) {
            const TEPSHeader e = ParseEPSHeader(h);
            // The embedded TIFF must start after the header and must not be empty. Whether it lies
            // within the stream is checked only when loading.
            ok = e.magic == kEPSMagic && e.tiffOffset >= kEPSHeaderSize && e.tiffLength > 0;
        }
    } catch (...) {
        Stream.SetPosition(at);
        throw;
    }
    Stream.SetPosition(at);
    return ok;
}

void TEPSGraphic::LoadFromStream(qz::TStream& Stream) {
    // The bitmap counts against the caller's decode budget.
    qz::TDecodeBudget load(Stream);
    const std::int64_t start = Stream.Position();
    // Same checks as CanLoad, and also that the embedded TIFF ends within the stream.
    if (Stream.Size() - start < kEPSHeaderSize)
        RaiseInvalidFormat(kEPS);
    std::uint8_t h[kEPSHeaderSize];
    Stream.ReadBuffer(h, kEPSHeaderSize);
    const TEPSHeader e = ParseEPSHeader(h);
    if (e.magic != kEPSMagic || e.tiffOffset < kEPSHeaderSize || e.tiffLength == 0 ||
        start + e.tiffOffset + e.tiffLength > Stream.Size())
        RaiseInvalidFormat(kEPS);
    // The TIFF loader takes this position as its basePosition_, so all of the TIFF's own offsets
    // count from start + tiffOffset.
    Stream.SetPosition(start + e.tiffOffset);
    TTIFFGraphic::LoadFromStream(Stream);
}
