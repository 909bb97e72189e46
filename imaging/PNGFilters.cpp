#include "imaging/PNGFilters.h"

#include <algorithm>
#include <cstring>

#include "imaging/ImageColor.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace png {

namespace {

void Sub(std::uint8_t* row, std::size_t length, std::size_t bpp) {
    for (std::size_t i = bpp; i < length; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
}

void Up(std::uint8_t* row, std::size_t length, const std::uint8_t* previous) {
    for (std::size_t i = 0; i < length; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + previous[i]);
}

void Average(std::uint8_t* row, std::size_t length, std::size_t bpp, const std::uint8_t* previous) {
    const std::size_t head = std::min(bpp, length);
    for (std::size_t i = 0; i < head; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + (previous[i] >> 1));
    for (std::size_t i = bpp; i < length; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - bpp] + previous[i]) >> 1));
}

void Paeth(std::uint8_t* row, std::size_t length, std::size_t bpp, const std::uint8_t* previous) {
    const std::size_t head = std::min(bpp, length);
    // With nothing to the left the predictor is the byte above.
    for (std::size_t i = 0; i < head; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + previous[i]);
    for (std::size_t i = bpp; i < length; ++i) {
        row[i] = static_cast<std::uint8_t>(
            row[i] + PaethPredictor(row[i - bpp], previous[i], previous[i - bpp]));
    }
}

#if defined(__SSE2__) && defined(__x86_64__)

// Sub, Average and Paeth depend on the pixel to the left, so they run one
// pixel at a time, all bytes of a pixel at once. BPP is 3, 4, 6 or 8.
//
// A pixel of 3 or 6 bytes is loaded with one wider load where the row has
// room after it: narrow loads through memory would stall on the stores just
// made.
template <std::size_t BPP, bool Wide>
__m128i LoadPixel(const std::uint8_t* p) {
    if constexpr (BPP == 4 || (BPP == 3 && Wide)) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        if constexpr (BPP == 3)
            v &= 0xFFFFFFu;
        return _mm_cvtsi32_si128(static_cast<int>(v));
    } else if constexpr (BPP == 8 || Wide) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        if constexpr (BPP == 6)
            v &= 0xFFFFFFFFFFFFull;
        return _mm_cvtsi64_si128(static_cast<long long>(v));
    } else {
        std::uint64_t v = 0;
        std::memcpy(&v, p, BPP);
        return _mm_cvtsi64_si128(static_cast<long long>(v));
    }
}

template <std::size_t BPP>
void StorePixel(std::uint8_t* p, __m128i v) {
    if constexpr (BPP <= 4) {
        const auto bits = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
        std::memcpy(p, &bits, BPP);
    } else {
        const auto bits = static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
        std::memcpy(p, &bits, BPP);
    }
}

// Runs step(i) for every pixel: with wide loads while 8 bytes are left.
template <std::size_t BPP, class Step>
void ForEachPixel(std::size_t length, Step step) {
    std::size_t i = 0;
    for (; i + 8 <= length; i += BPP)
        step.template operator()<true>(i);
    for (; i + BPP <= length; i += BPP)
        step.template operator()<false>(i);
}

template <std::size_t BPP>
void SubPixels(std::uint8_t* row, std::size_t length) {
    __m128i a = _mm_setzero_si128();
    ForEachPixel<BPP>(length, [&]<bool Wide>(std::size_t i) {
        a = _mm_add_epi8(LoadPixel<BPP, Wide>(row + i), a);
        StorePixel<BPP>(row + i, a);
    });
}

template <std::size_t BPP>
void AveragePixels(std::uint8_t* row, std::size_t length, const std::uint8_t* previous) {
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = _mm_setzero_si128();
    ForEachPixel<BPP>(length, [&]<bool Wide>(std::size_t i) {
        const __m128i b = LoadPixel<BPP, Wide>(previous + i);
        // (a + b) div 2: the rounded-up mean less the lost odd bit.
        const __m128i mean =
            _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(LoadPixel<BPP, Wide>(row + i), mean);
        StorePixel<BPP>(row + i, a);
    });
}

__m128i Abs16(__m128i v) {
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

template <std::size_t BPP>
void PaethPixels(std::uint8_t* row, std::size_t length, const std::uint8_t* previous) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;  // left and upper left, as 16-bit lanes
    ForEachPixel<BPP>(length, [&]<bool Wide>(std::size_t i) {
        const __m128i b = _mm_unpacklo_epi8(LoadPixel<BPP, Wide>(previous + i), zero);
        // p - a = b - c, p - b = a - c, p - c = (b - c) + (a - c).
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        const __m128i pa = Abs16(bc), pb = Abs16(ac), pc = Abs16(_mm_add_epi16(bc, ac));
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        // a where pa is smallest, else b where pb is, else c.
        const __m128i useA = _mm_cmpeq_epi16(pa, smallest);
        const __m128i useB = _mm_andnot_si128(useA, _mm_cmpeq_epi16(pb, smallest));
        const __m128i useC = _mm_andnot_si128(_mm_or_si128(useA, useB), _mm_set1_epi16(-1));
        const __m128i predictor = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(useA, a), _mm_and_si128(useB, b)), _mm_and_si128(useC, c));
        const __m128i x =
            _mm_add_epi8(LoadPixel<BPP, Wide>(row + i), _mm_packus_epi16(predictor, zero));
        StorePixel<BPP>(row + i, x);
        a = _mm_unpacklo_epi8(x, zero);
        c = b;
    });
}

void UpVector(std::uint8_t* row, std::size_t length, const std::uint8_t* previous) {
    std::size_t i = 0;
    for (; i + 16 <= length; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(x, b));
    }
    Up(row + i, length - i, previous + i);
}

// Sub of 4-byte pixels four at a time: a running sum across the lanes.
void Sub4Vector(std::uint8_t* row, std::size_t length) {
    __m128i a = _mm_setzero_si128();  // the last pixel done, in every lane
    std::size_t i = 0;
    for (; i + 16 <= length; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
        x = _mm_add_epi8(x, a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), x);
        a = _mm_shuffle_epi32(x, 0xFF);
    }
    for (i = std::max<std::size_t>(i, 4); i < length; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - 4]);
}

// The whole-pixel versions, where there is one for bpp.
bool ApplyFast(int type, std::uint8_t* row, std::size_t length, std::size_t bpp,
               const std::uint8_t* previous) {
    if (type == 2) {
        UpVector(row, length, previous);
        return true;
    }
    if (length % bpp != 0)
        return false;
    if (type == 1 && bpp == 4) {
        Sub4Vector(row, length);
        return true;
    }
    switch (bpp * 8 + static_cast<std::size_t>(type)) {
#define QZ_PNG_FILTERS(N)                        \
    case N * 8 + 1:                              \
        SubPixels<N>(row, length);               \
        return true;                             \
    case N * 8 + 3:                              \
        AveragePixels<N>(row, length, previous); \
        return true;                             \
    case N * 8 + 4:                              \
        PaethPixels<N>(row, length, previous);   \
        return true;
        QZ_PNG_FILTERS(3)
        QZ_PNG_FILTERS(4)
        QZ_PNG_FILTERS(6)
        QZ_PNG_FILTERS(8)
#undef QZ_PNG_FILTERS
        default:
            return false;
    }
}

#else

bool ApplyFast(int, std::uint8_t*, std::size_t, std::size_t, const std::uint8_t*) {
    return false;
}

#endif

}  // namespace

void ApplyFilter(int type, std::uint8_t* row, std::size_t length, std::size_t bpp,
                 const std::uint8_t* previous) {
    if (type == 0 || type > 4)
        return;
    if (!PortableLoopsForced() && ApplyFast(type, row, length, bpp, previous)) {
        return;
    }
    switch (type) {
        case 1:
            Sub(row, length, bpp);
            break;
        case 2:
            Up(row, length, previous);
            break;
        case 3:
            Average(row, length, bpp, previous);
            break;
        default:
            Paeth(row, length, bpp, previous);
            break;
    }
}

}  // namespace png
