/*
 * Converts rows of image samples between colour schemes and depths for the picture readers, and
 * builds their palettes. TColorManager collects a description of source and target: schemes, bits
 * and samples per pixel, gamma and YCbCr parameters. Each setter marks the description as changed,
 * and ConvertRow then runs PrepareConversion once to pick a member converter before calling it for
 * the row. Converters read only the pixels a mask selects, packed one after another in the source,
 * and write each at its own place in the full-width target. Free helpers swap, weave and narrow
 * bytes with SSE2, SSSE3 or AVX-512 loops when the processor has them and two global switches do
 * not force plainer loops.
 */
#include "imaging/ImageColor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#include <tmmintrin.h>
#endif

#include "imaging/ImageStrings.h"
#include "platform/graphics/budget.h"

using qz::HPALETTE;
using qz::TPaletteEntry;
using qz::TPixelFormat;

// Saturates to 0..255: -7 gives 0 and 300 gives 255.
std::uint8_t ClampByte(std::int32_t value) {
    return static_cast<std::uint8_t>(std::clamp<std::int32_t>(value, 0, 255));
}

// The product is formed in 32 bits, which holds 65535 * 65535, and the quotient truncates:
// MulDiv16(1000, 255, 65535) is 3. A zero divisor yields 0 instead of failing.
std::uint16_t MulDiv16(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    if (c == 0)
        return 0;
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(a) * b / c);
}

namespace {

// Switches read on every call with relaxed order, as each is a lone flag. The first turns off
// every vector loop; the second turns off only the 64-byte AVX-512 one.
std::atomic<bool> g_portableLoops{false};
std::atomic<bool> g_narrowVectors{false};

#if defined(__x86_64__)

// Byte k of the shuffle that puts into 16-byte piece `out` of 48 swapped
// bytes those of source piece `in` (0x80, a zero, for the others).
constexpr std::int8_t SwapIndex(int out, int in, int k) {
    // j is the byte's place in the 48 output bytes and from is the source byte it takes. Within
    // each 3-byte pixel, bytes 0 and 2 trade places and byte 1 stays. So j = 16 takes byte 16 and
    // j = 17 takes byte 15, and output piece 1 draws on all three source pieces.
    const int j = 16 * out + k, from = j - j % 3 + 2 - j % 3;
    return static_cast<std::int8_t>(from / 16 == in ? from % 16 : 0x80);
}

template <int Out, int In, std::size_t... K>
__m128i SwapMask(std::index_sequence<K...>) {
    // Expands the sixteen indexes at compile time into one shuffle control vector.
    return _mm_setr_epi8(SwapIndex(Out, In, static_cast<int>(K))...);
}

// Sixteen pixels a step: three pieces in, each piece out gathered from the
// two or three it draws on. All loads of a step come before its stores, so
// it works in place too. Returns the bytes done.
__attribute__((target("ssse3"))) std::size_t SwapRedBlue24Shuffled(const std::uint8_t* src,
                                                                   std::uint8_t* dst,
                                                                   std::size_t n) {
    using Bytes16 = std::make_index_sequence<16>;
    // Only the source pieces each output piece draws on get a mask: piece 0 needs pieces 0 and 1,
    // piece 1 needs all three, and piece 2 needs pieces 1 and 2.
    const __m128i m00 = SwapMask<0, 0>(Bytes16{}), m01 = SwapMask<0, 1>(Bytes16{});
    const __m128i m10 = SwapMask<1, 0>(Bytes16{}), m11 = SwapMask<1, 1>(Bytes16{});
    const __m128i m12 = SwapMask<1, 2>(Bytes16{});
    const __m128i m21 = SwapMask<2, 1>(Bytes16{}), m22 = SwapMask<2, 2>(Bytes16{});
    std::size_t i = 0;
    // 48 bytes are sixteen 3-byte pixels. A tail of fewer than 48 bytes is left to the caller,
    // which gets back a multiple of 48.
    for (; i + 48 <= n; i += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_or_si128(_mm_shuffle_epi8(a, m00), _mm_shuffle_epi8(b, m01)));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(dst + i + 16),
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m10), _mm_shuffle_epi8(b, m11)),
                         _mm_shuffle_epi8(c, m12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 32),
                         _mm_or_si128(_mm_shuffle_epi8(b, m21), _mm_shuffle_epi8(c, m22)));
    }
    return i;
}

// Piece k (64 bytes) of 192 swapped bytes, as indexes into the 128 source
// bytes starting at 0, 62 and 64 for the three pieces.
constexpr std::array<std::array<std::uint8_t, 64>, 3> PermuteIndexes() {
    // Output byte j of piece k takes source byte j - j % 3 + 2 - j % 3, counted from base[k].
    // Because 64 is not a multiple of 3, pixels straddle pieces, and piece 1's sources run from 63
    // to 128, hence its window starting at 62. For example, j = 65 takes source byte 63, which is
    // index 1 in that window.
    constexpr int base[3] = {0, 62, 64};
    std::array<std::array<std::uint8_t, 64>, 3> index{};
    for (int k = 0; k < 3; ++k) {
        for (int b = 0; b < 64; ++b) {
            const int j = 64 * k + b;
            index[k][b] = static_cast<std::uint8_t>(j - j % 3 + 2 - j % 3 - base[k]);
        }
    }
    return index;
}

bool HasBytePermute() {
    // Both features are needed for the byte permute; the answer is worked out on first use and
    // cached.
    static const bool has =
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
    return has;
}

// Sixty-four pixels a step, whole 64-byte pieces: the fewer and wider the
// stores, the more of them can wait on the memory at once. Each piece out is
// one two-table permute of the 128 source bytes around it; all loads of a
// step come before its stores, so it works in place too. Streamed stores
// (dst on a 64-byte line) go past the caches, sparing the read of each line
// before it is written over; they are fenced by the caller once for all rows,
// as a fence per row holds the loop until each row has landed. Returns the
// bytes done.
template <bool Streamed>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t SwapRedBlue24Permuted(
    const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
    // The tables are aligned to 64 bytes for the aligned loads below.
    alignas(64) static constexpr auto index = PermuteIndexes();
    const __m512i x0 = _mm512_load_si512(index[0].data()), x1 = _mm512_load_si512(index[1].data());
    const __m512i x2 = _mm512_load_si512(index[2].data());
    std::size_t i = 0;
    // 192 bytes are sixty-four pixels: three 64-byte pieces out of five overlapping loads, with d
    // and e forming the window from byte 62 for the middle piece.
    for (; i + 192 <= n; i += 192) {
        const std::uint8_t* s = src + i;
        const __m512i a = _mm512_loadu_si512(s), b = _mm512_loadu_si512(s + 64);
        const __m512i c = _mm512_loadu_si512(s + 128);
        const __m512i d = _mm512_loadu_si512(s + 62), e = _mm512_loadu_si512(s + 126);
        const __m512i out[3] = {_mm512_permutex2var_epi8(a, x0, b),
                                _mm512_permutex2var_epi8(d, x1, e),
                                _mm512_permutex2var_epi8(b, x2, c)};
        for (std::size_t k = 0; k < 3; ++k) {
            // The streamed store needs dst + i + 64k on a 64-byte boundary, which the caller
            // arranges before choosing this form.
            if constexpr (Streamed)
                _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + i + 64 * k), out[k]);
            else
                _mm512_storeu_si512(dst + i + 64 * k, out[k]);
        }
    }
    return i;
}

// Three planes into 3-byte pixels, 16 pixels a step: each 16-byte store
// gathers its bytes from the three planes' vectors by byte shuffles.
// Returns the pixels done.
__attribute__((target("ssse3"))) std::size_t WeaveThreePlanesShuffled(const std::uint8_t* a,
                                                                      const std::uint8_t* b,
                                                                      const std::uint8_t* c,
                                                                      std::uint8_t* dst,
                                                                      std::size_t count) {
    // Byte j of store k is sample (16k + j) mod 3 of pixel (16k + j) div 3;
    // -128 clears the byte.
    alignas(16) static constexpr auto masks = [] {
        std::array<std::array<std::array<std::int8_t, 16>, 3>, 3> m{};
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 16; ++j) {
                for (int plane = 0; plane < 3; ++plane) {
                    // With k = 1 and j = 0, at is 16: sample 1 of pixel 5, so plane 1's byte 5. at
                    // / 3 never passes 15, so it stays within the 16 loaded bytes.
                    const int at = 16 * k + j;
                    m[static_cast<std::size_t>(k)][static_cast<std::size_t>(plane)]
                     [static_cast<std::size_t>(j)] =
                         static_cast<std::int8_t>(at % 3 == plane ? at / 3 : -128);
                }
            }
        }
        return m;
    }();
    std::size_t i = 0;
    // Each step weaves 16 pixels into 48 bytes; the rest is left to the caller, which gets back
    // the count of pixels done.
    for (; i + 16 <= count; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i vc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
        for (std::size_t k = 0; k < 3; ++k) {
            auto mask = [&](std::size_t plane) {
                return _mm_load_si128(reinterpret_cast<const __m128i*>(masks[k][plane].data()));
            };
            const __m128i v = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(va, mask(0)), _mm_shuffle_epi8(vb, mask(1))),
                _mm_shuffle_epi8(vc, mask(2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i + 16 * k), v);
        }
    }
    return i;
}
#endif

// Planes of 8-bit samples, given in the order of the target pixel's bytes,
// woven into pixels of as many bytes (3 or 4).
void WeavePlanes(const std::uint8_t* const* planes, unsigned n, std::uint8_t* dst,
                 std::size_t count) {
    // n is 4 or 3; with 3, planes[3] is never read.
    const std::uint8_t *a = planes[0], *b = planes[1], *c = planes[2];
    std::size_t i = 0;
    if (n == 4) {
        const std::uint8_t* d = planes[3];
#if defined(__SSE2__)
        if (!PortableLoopsForced()) {
            for (; i + 16 <= count; i += 16) {
                const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
                const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
                const __m128i vc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
                const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
                // Interleaving the bytes of a with b and of c with d, then the 16-bit pairs, puts
                // a, b, c and d side by side for each of 16 pixels, 64 bytes a step.
                const __m128i abLow = _mm_unpacklo_epi8(va, vb), abHigh = _mm_unpackhi_epi8(va, vb);
                const __m128i cdLow = _mm_unpacklo_epi8(vc, vd), cdHigh = _mm_unpackhi_epi8(vc, vd);
                auto* out = reinterpret_cast<__m128i*>(dst + 4 * i);
                _mm_storeu_si128(out, _mm_unpacklo_epi16(abLow, cdLow));
                _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(abLow, cdLow));
                _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(abHigh, cdHigh));
                _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(abHigh, cdHigh));
            }
        }
#endif
        // Handles the pixels left after the vector steps, or all of them when vectors are off.
        for (; i < count; ++i) {
            dst[4 * i] = a[i];
            dst[4 * i + 1] = b[i];
            dst[4 * i + 2] = c[i];
            dst[4 * i + 3] = d[i];
        }
        return;
    }
#if defined(__x86_64__)
    // Three planes need the byte shuffle; without SSSE3 the plain loop below does every pixel.
    if (!PortableLoopsForced() && HasByteShuffle())
        i = WeaveThreePlanesShuffled(a, b, c, dst, count);
#endif
    for (; i < count; ++i) {
        dst[3 * i] = a[i];
        dst[3 * i + 1] = b[i];
        dst[3 * i + 2] = c[i];
    }
}

}  // namespace

bool HasByteShuffle() {
#if defined(__x86_64__)
    // Checked once and cached; off x86-64 there is no shuffle loop to use.
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
#else
    return false;
#endif
}

void ForcePortableLoops(bool portable) {
    // Relaxed order suffices, since the flag orders no other data.
    g_portableLoops.store(portable, std::memory_order_relaxed);
}

bool PortableLoopsForced() {
    return g_portableLoops.load(std::memory_order_relaxed);
}

void ForceNarrowVectorLoops(bool narrow) {
    g_narrowVectors.store(narrow, std::memory_order_relaxed);
}

bool NarrowVectorLoopsForced() {
    return g_narrowVectors.load(std::memory_order_relaxed);
}

// Orders the streamed stores of SwapRedBlue24 before what follows. A caller passing pastCaches
// calls this once after all its rows; off x86-64 there is nothing to fence.
void FenceStoresPastCaches() {
#if defined(__x86_64__)
    _mm_sfence();
#endif
}

void SwapRedBlue24(std::uint8_t* p, std::size_t pixels) {
    // In place: source and target are the same pixels.
    SwapRedBlue24(p, p, pixels);
}

namespace {

// Bytes [from, to) of SwapRedBlue24, whole pixels, on 16-byte vectors where
// there are.
void SwapRedBlue24Range(const std::uint8_t* src, std::uint8_t* p, std::size_t from,
                        std::size_t to) {
    // from and to must fall on pixel boundaries. The shuffle loop takes as many 48-byte steps as
    // fit, and the plain loop finishes the pixels after them.
    std::size_t i = from;
#if defined(__x86_64__)
    if (!PortableLoopsForced() && HasByteShuffle())
        i += SwapRedBlue24Shuffled(src + i, p + i, to - i);
#endif
    for (; i + 3 <= to; i += 3) {
        // Red is saved before the stores, which lets src and p be the same row.
        const std::uint8_t red = src[i];
        p[i] = src[i + 2];
        p[i + 1] = src[i + 1];
        p[i + 2] = red;
    }
}

}  // namespace

void SwapRedBlue24(const std::uint8_t* src, std::uint8_t* p, std::size_t pixels, bool pastCaches) {
    const std::size_t n = pixels * 3;
    // Each pixel is swapped on its own: the parts may go in any order, in
    // place too.
    std::size_t head = n, wide = 0;
#if defined(__x86_64__)
    if (!PortableLoopsForced() && !NarrowVectorLoopsForced() && HasBytePermute()) {
        // Whole-line stores from the first pixel that starts a 64-byte line
        // of the target (the k-th, k < 64: 43 x 3 = 1 modulo 64).
        const std::size_t k = (0 - reinterpret_cast<std::uintptr_t>(p)) % 64 * 43 % 64;
        // A row shorter than k pixels is all head, and the wide loop then gets nothing.
        head = 3 * std::min(pixels, k);
        // Streamed stores are used only when asked for and when the target is a different buffer
        // from the source.
        wide = pastCaches && src != p
                   ? SwapRedBlue24Permuted<true>(src + head, p + head, n - head)
                   : SwapRedBlue24Permuted<false>(src + head, p + head, n - head);
    }
#endif
    // The head before the aligned part, and the tail after the whole 192-byte steps, go through
    // the narrower loops.
    SwapRedBlue24Range(src, p, 0, head);
    SwapRedBlue24Range(src, p, head + wide, n);
}

void Samples16To8(const std::uint8_t* src, std::uint8_t* dst, std::size_t samples, bool bigEndian) {
    // (hi * 256 + lo) div 257 is hi, or hi - 1 where lo < hi.
    const std::size_t hi = bigEndian ? 0 : 1, lo = 1 - hi;
    std::size_t i = 0;
#if defined(__SSE2__)
    if (!PortableLoopsForced()) {
        const __m128i low = _mm_set1_epi16(0xFF), one = _mm_set1_epi16(1);
        auto narrow = [&](__m128i v) {
            const __m128i first = _mm_and_si128(v, low), second = _mm_srli_epi16(v, 8);
            const __m128i h = bigEndian ? first : second, l = bigEndian ? second : first;
            // Subtracts 1 where the high byte exceeds the low one. Both are 0..255, so the signed
            // 16-bit compare is exact and the pack below never saturates. For example, 0x1205 is
            // 4613, and 4613 div 257 is 17, which is the high byte 0x12 minus 1.
            return _mm_sub_epi16(h, _mm_and_si128(_mm_cmpgt_epi16(h, l), one));
        };
        // Each step narrows 16 samples, 32 source bytes, into 16 bytes.
        for (; i + 16 <= samples; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                             _mm_packus_epi16(narrow(a), narrow(b)));
        }
    }
#endif
    for (; i < samples; ++i) {
        const std::uint8_t h = src[2 * i + hi], l = src[2 * i + lo];
        dst[i] = static_cast<std::uint8_t>(h - (l < h ? 1 : 0));
    }
}

namespace {

std::uint16_t Swap16(std::uint16_t v) {
    return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}

template <class T>
T Load(const std::uint8_t* p) {
    T v;
    // Loading through memcpy allows any alignment of p.
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void Store(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

bool Selected(std::uint8_t mask, std::uint32_t i) {
    // The mask's bits, high bit first, select pixels by i modulo 8: 0xAA selects pixels 0, 2, 4
    // and 6 of every eight.
    return (mask & (0x80u >> (i & 7))) != 0;
}

bool IsPackedDepth(unsigned bits) {
    // Depths that pack whole values into a byte.
    return bits == 1 || bits == 2 || bits == 4 || bits == 8;
}
bool IsWholeDepth(unsigned bits) {
    // Depths of whole bytes per sample.
    return bits == 8 || bits == 16;
}

// Where the successive values of one source sample lie: the first one and
// the distance from one selected pixel to the next, in bytes.
struct SampleRun {
    // j counts selected pixels, so At(j) is the j-th value in the compact source, not pixel j of
    // the row.
    const std::uint8_t* base = nullptr;
    std::ptrdiff_t step = 0;
    const std::uint8_t* At(std::uint32_t j) const {
        return base + static_cast<std::ptrdiff_t>(j) * step;
    }
};

// Round half to even, as the original's rounding does.
std::int64_t RoundEven(long double v) {
    // nearbyint follows the current floating-point rounding mode, ties to even unless a caller has
    // changed it: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<std::int64_t>(std::nearbyint(v));
}

// A floating value rounded and clamped to 0..max without overflowing.
std::int64_t RoundClamp(long double v, long double max) {
    // Negative values, zero and NaN all fail v > 0 and give 0.
    if (!(v > 0))
        return 0;  // also NaN
    // Values at or above max are cut here, so no huge value reaches the integer cast.
    if (v >= max)
        return static_cast<std::int64_t>(max);
    return RoundEven(v);
}

}  // namespace

namespace {

// The gamma table from m-level to n-level values.
std::array<std::uint8_t, 256> MakeGammaTable(float mainGamma, float displayGamma, int m, int n) {
    std::array<std::uint8_t, 256> table;
    // Each entry is (x ^ exponent) * n rounded, where x is the level as a fraction of m. With
    // gammas 1 and 2.2 and m = n = 255, entry 128 is 0.502 ^ 0.4545 * 255, about 186.
    const double exponent = 1.0 / (static_cast<double>(mainGamma) * displayGamma);
    for (int i = 0; i < 256; ++i) {
        // Values above the source maximum cannot come from the source, but
        // the 8-bit users of the table (grey palettes, scaled 16-bit samples)
        // index all of it: they map like the maximum.
        const double x = std::min(i, m) / static_cast<double>(m);
        table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(
            std::clamp<double>(std::nearbyint(std::pow(x, exponent) * n), 0, 255));
    }
    return table;
}

}  // namespace

// The default table is built from the members' initial gammas at 8 bits each way, on the first
// construction only.
TColorManager::TColorManager() {
    // Every reader makes a manager per load: the default table is made once.
    static const std::array<std::uint8_t, 256> table =
        MakeGammaTable(mainGamma_, displayGamma_, 255, 255);
    // Each manager starts with its own copy of the shared table, which SetGamma may later replace.
    gamma_ = table;
}

void TColorManager::Error(const std::string& message) const {
    // Throws; every caller relies on Error never returning.
    throw EColorConversionError(message);
}

namespace {

// Stores a description value and notes whether it changed.
template <class T>
void Update(T& field, T value, bool& changed) {
    // Equal values leave changed_ alone, so setting the same description again does not make the
    // next row prepare the conversion anew.
    if (field != value) {
        field = value;
        changed = true;
    }
}

}  // namespace

void TColorManager::SetSourceBitsPerSample(std::uint8_t bits) {
    // Depths outside 1..16 throw before anything is stored.
    if (bits == 0 || bits > 16)
        Error(LoadImageString(SColorDepthInvalid));
    Update(sourceBPS_, bits, changed_);
}

void TColorManager::SetTargetBitsPerSample(std::uint8_t bits) {
    if (bits == 0 || bits > 16)
        Error(LoadImageString(SColorDepthInvalid));
    Update(targetBPS_, bits, changed_);
}

void TColorManager::SetSourceSamplesPerPixel(std::uint8_t samples) {
    // Sample counts outside 1..4 throw before anything is stored.
    if (samples == 0 || samples > 4)
        Error(LoadImageString(SSampleCountInvalid));
    Update(sourceSPP_, samples, changed_);
}

void TColorManager::SetTargetSamplesPerPixel(std::uint8_t samples) {
    if (samples == 0 || samples > 4)
        Error(LoadImageString(SSampleCountInvalid));
    Update(targetSPP_, samples, changed_);
}

void TColorManager::SetSourceColorScheme(TColorScheme scheme) {
    Update(sourceScheme_, scheme, changed_);
}

void TColorManager::SetTargetColorScheme(TColorScheme scheme) {
    Update(targetScheme_, scheme, changed_);
}

void TColorManager::SetGamma(float mainGamma, float displayGamma) {
    // A table written: work of a load, which a file may ask for again and
    // again.
    qz::TDecodeBudget::Work(gamma_.size());
    // Non-positive gammas, NaN included, fall back to 1.0 and 2.2.
    mainGamma_ = mainGamma > 0 ? mainGamma : 1.0f;
    displayGamma_ = displayGamma > 0 ? displayGamma : 2.2f;
    // The levels come from the depths already set, so SetGamma must follow the depth setters.
    // Depths below 8 use 2^bits - 1 levels, so a 4-bit source gives 15; deeper ones use 255, as
    // 16-bit samples are scaled to 8 bits before lookup. SetGamma does not mark the description as
    // changed.
    gamma_ = MakeGammaTable(mainGamma_, displayGamma_, sourceBPS_ < 8 ? (1 << sourceBPS_) - 1 : 255,
                            targetBPS_ < 8 ? (1 << targetBPS_) - 1 : 255);
}

void TColorManager::SetYCbCrParameters(std::span<const float> coefficients, std::uint8_t horizontal,
                                       std::uint8_t vertical) {
    // Fewer than three coefficients leave the rest as they were. They are stored before the
    // subsampling checks, so they stay set even when a check throws.
    for (std::size_t k = 0; k < coefficients.size() && k < 3; ++k)
        ycbcrCoefficients_[k] = coefficients[k];
    auto valid = [](std::uint8_t v) { return v == 1 || v == 2 || v == 4; };
    if (!valid(horizontal) || !valid(vertical))
        Error(LoadImageString(SSubsamplingInvalid));
    // Each factor must be 1, 2 or 4, and vertical may not exceed horizontal: 2 and 1 pass, while 1
    // and 2 throw.
    if (vertical > horizontal)
        Error(LoadImageString(SVerticalSubsampling));
    hSubsampling_ = horizontal;
    vSubsampling_ = vertical;
}

// Fills four signed tables of 256 entries each, one entry per chroma value, from the stored
// coefficients and the current source scheme.
void TColorManager::CreateYCbCrLookup() {
    const double kr = ycbcrCoefficients_[0], kg = ycbcrCoefficients_[1], kb = ycbcrCoefficients_[2];
    // With coefficients 0.299, 0.587 and 0.114, f1 is 1.402, f2 about 0.714, f3 1.772 and f4 about
    // 0.344.
    const double f1 = 2 - 2 * kr;                  // Cr to red
    const double f2 = kg != 0 ? kr * f1 / kg : 0;  // Cr to green
    const double f3 = 2 - 2 * kb;                  // Cb to blue
    const double f4 = kg != 0 ? kb * f3 / kg : 0;  // Cb to green
    // YCbCr centres both chroma samples on 128; PhotoYCC uses its own offsets.
    const int oCr = sourceScheme_ == csYCbCr ? 128 : 137;
    const int oCb = sourceScheme_ == csYCbCr ? 128 : 156;
    crToRed_.assign(256, 0);
    cbToBlue_.assign(256, 0);
    crToGreen_.assign(256, 0);
    cbToGreen_.assign(256, 0);
    for (int i = 0; i < 256; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Each table holds a chroma sample's signed contribution in whole levels. With f1 = 1.402,
        // Cr = 255 adds 127 * 1.402 = 178.05, rounded to 178, to red.
        crToRed_[k] = static_cast<std::int32_t>(RoundEven(static_cast<long double>(i - oCr) * f1));
        cbToBlue_[k] = static_cast<std::int32_t>(RoundEven(static_cast<long double>(i - oCb) * f3));
        // The green contributions are stored negated, so the converter only ever adds.
        crToGreen_[k] =
            -static_cast<std::int32_t>(RoundEven(static_cast<long double>(i - oCr) * f2));
        cbToGreen_[k] =
            -static_cast<std::int32_t>(RoundEven(static_cast<long double>(i - oCb) * f4));
    }
}

// Checks the schemes, sets the alpha options from them, and picks one member converter from the
// source scheme, the target's blue-first order and the depths.
void TColorManager::PrepareConversion() {
    converter_ = nullptr;
    // Grey with alpha counts as indexed on the source side only. Such a source needs an indexed or
    // grey target, and a mismatch in either direction throws.
    const bool sourceIndexed =
        sourceScheme_ == csIndexed || sourceScheme_ == csG || sourceScheme_ == csGA;
    const bool targetIndexed = targetScheme_ == csIndexed || targetScheme_ == csG;
    if (sourceIndexed != targetIndexed)
        Error(LoadImageString(SIndexedNotSupported));

    // Alpha in the options follows the schemes, overwriting any earlier setting.
    auto alphaOf = [](TColorScheme s) { return s == csGA || s == csRGBA || s == csBGRA; };
    if (alphaOf(sourceScheme_))
        SourceOptions.Include(coAlpha);
    else
        SourceOptions.Exclude(coAlpha);
    if (alphaOf(targetScheme_))
        TargetOptions.Include(coAlpha);
    else
        TargetOptions.Exclude(coAlpha);

    // s and t are the source and target bits per sample.
    const unsigned s = sourceBPS_, t = targetBPS_;
    const bool rgbLike = targetScheme_ == csRGB || targetScheme_ == csRGBA;
    const bool bgrLike = targetScheme_ == csBGR || targetScheme_ == csBGRA;
    // The converter for an RGB-like or a BGR-like target, none for others.
    auto pick = [rgbLike, bgrLike](TConversionMethod toRGB, TConversionMethod toBGR) {
        return rgbLike ? toRGB : bgrLike ? toBGR : nullptr;
    };
    TConversionMethod m = nullptr;
    switch (sourceScheme_) {
        // Chosen by which of the two depths is 16.
        case csIndexed:
            if (s == 16 && t == 16)
                m = &TColorManager::RowConvertIndexedBoth16;
            else if (s == 16)
                m = &TColorManager::RowConvertIndexedSource16;
            else if (t == 16)
                m = &TColorManager::RowConvertIndexedTarget16;
            else
                m = &TColorManager::RowConvertIndexed8;
            break;
        case csG:
            // Grey with no 16-bit depth goes the packed way, scaled like indexes; with 16 bits,
            // both depths must be at least 8.
            if (s != 16 && t != 16)
                m = &TColorManager::RowConvertIndexed8;
            else if (s >= 8 && t >= 8)
                m = &TColorManager::RowConvertGray;
            break;
        case csGA:
            // Grey with alpha has only the whole-byte converter.
            if (IsWholeDepth(s) && IsWholeDepth(t))
                m = &TColorManager::RowConvertGray;
            break;
        case csRGB:
        case csRGBA:
            m = pick(&TColorManager::RowConvertRGB2RGB, &TColorManager::RowConvertRGB2BGR);
            break;
        case csBGR:
        case csBGRA:
            m = pick(&TColorManager::RowConvertBGR2RGB, &TColorManager::RowConvertBGR2BGR);
            break;
        case csCMYK:
            m = pick(&TColorManager::RowConvertCMYK2RGB, &TColorManager::RowConvertCMYK2BGR);
            break;
        case csCIELab:
            m = pick(&TColorManager::RowConvertCIELAB2RGB, &TColorManager::RowConvertCIELAB2BGR);
            break;
        case csYCbCr:
            // The lookup tables are rebuilt here, with the coefficients and offsets of the current
            // source scheme.
            CreateYCbCrLookup();
            m = pick(&TColorManager::RowConvertYCbCr2RGB, &TColorManager::RowConvertYCbCr2BGR);
            break;
        case csPhotoYCC:
            CreateYCbCrLookup();
            m = pick(&TColorManager::RowConvertPhotoYCC2RGB,
                     &TColorManager::RowConvertPhotoYCC2BGR);
            break;
        // Other source schemes get no converter.
        default:
            break;
    }
    // Depths the chosen converter cannot handle would divide by zero, pack
    // wrongly or leave the row unwritten: no converter fits them.
    if (m == &TColorManager::RowConvertIndexed8) {
        // For example, an indexed source of 4 bits to 8 keeps RowConvertIndexed8, but one of 12
        // bits loses it, and ConvertRow will then throw.
        if (!IsPackedDepth(s) || !IsPackedDepth(t))
            m = nullptr;
    } else if (m == &TColorManager::RowConvertIndexedSource16) {
        if (!IsPackedDepth(t))
            m = nullptr;
    } else if (m == &TColorManager::RowConvertIndexedTarget16) {
        if (!IsPackedDepth(s))
            m = nullptr;
    } else if (m && m != &TColorManager::RowConvertIndexedBoth16) {
        // The colour converters handle only 8- and 16-bit samples.
        if (!IsWholeDepth(s) || !IsWholeDepth(t))
            m = nullptr;
    }
    converter_ = m;
    // changed_ is cleared even when no converter fits, so every row throws until a setter changes
    // the description.
    changed_ = false;
}

void TColorManager::ConvertRow(TRowSource Source, void* Target, std::uint32_t Count,
                               std::uint8_t Mask) {
    // Preparation is deferred to the first row after any change.
    if (changed_)
        PrepareConversion();
    if (!converter_)
        Error(LoadImageString(SConversionFailed));
    // Every converter requires at least one source pointer, and a non-null first one.
    if (Source.empty() || !Source[0])
        Error(LoadImageString(SSampleCountInvalid));
    (this->*converter_)(Source, Target, Count, Mask);
}

// ---------------------------------------------------------------------------
// Component functions.

std::uint8_t TColorManager::ComponentScaleConvert(std::uint16_t value) const {
    // Truncates: 65535 gives 255, 65534 gives 254 and 257 gives 1.
    return static_cast<std::uint8_t>(MulDiv16(value, 255, 65535));
}

std::uint8_t TColorManager::ComponentScaleGammaConvert(std::uint16_t value) const {
    // Scaled to 8 bits first and then looked up, so the 256-entry table covers 16-bit samples.
    return gamma_[MulDiv16(value, 255, 65535)];
}

std::uint16_t TColorManager::ComponentSwapConvert(std::uint16_t value) const {
    return Swap16(value);
}

std::uint8_t TColorManager::ComponentSwapScaleConvert(std::uint16_t value) const {
    // Byte-swapped to host order before scaling.
    return static_cast<std::uint8_t>(MulDiv16(Swap16(value), 255, 65535));
}

std::uint8_t TColorManager::ComponentSwapScaleGammaConvert(std::uint16_t value) const {
    return gamma_[MulDiv16(Swap16(value), 255, 65535)];
}

// ---------------------------------------------------------------------------
// RGB family.

void TColorManager::RowConvertRGB2RGB(TRowSource S, void* T, std::uint32_t C, std::uint8_t M) {
    // The four RGB-family entry points differ only in which side is blue-first.
    ConvertRGBFamily(S, T, C, M, false, false);
}
void TColorManager::RowConvertRGB2BGR(TRowSource S, void* T, std::uint32_t C, std::uint8_t M) {
    ConvertRGBFamily(S, T, C, M, false, true);
}
void TColorManager::RowConvertBGR2RGB(TRowSource S, void* T, std::uint32_t C, std::uint8_t M) {
    ConvertRGBFamily(S, T, C, M, true, false);
}
void TColorManager::RowConvertBGR2BGR(TRowSource S, void* T, std::uint32_t C, std::uint8_t M) {
    ConvertRGBFamily(S, T, C, M, true, true);
}

namespace {

// Runs `colour` over the three colour samples and `alpha` over the alpha
// sample (when copyAlpha) of every selected pixel. in[0..2] are red, green
// and blue, in[3] alpha; out[] the byte offsets of the same in a target
// pixel of targetStep bytes.
template <class S, class D, class ColourFn, class AlphaFn>
void RunPixels(const SampleRun in[4], bool copyAlpha, std::uint8_t* target, std::size_t targetStep,
               const std::size_t out[4], std::uint32_t count, std::uint8_t mask, ColourFn colour,
               AlphaFn alpha) {
    // j counts selected pixels and is the source's own index, while i places each one in the
    // full-width target. With mask 0x55, pixel 1 takes source value 0 and pixel 3 takes value 1.
    std::uint32_t j = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!Selected(mask, i))
            continue;
        std::uint8_t* t = target + static_cast<std::size_t>(i) * targetStep;
        for (int c = 0; c < 3; ++c)
            Store<D>(t + out[c], colour(Load<S>(in[c].At(j))));
        // Without copyAlpha, the target's alpha bytes, if any, are left as they were.
        if (copyAlpha)
            Store<D>(t + out[3], alpha(Load<S>(in[3].At(j))));
        ++j;
    }
}

// Whether the pixels a mask selects are every step-th from start (all the
// masks of interlaced images are).
bool RegularMask(std::uint8_t mask, unsigned& start, unsigned& step) {
    // Tries steps 1, 2, 4 and 8 with every start below the step. 0x22 matches step 4 from 2
    // (pixels 2 and 6), and 0xFF matches step 1 from 0. No pattern is empty, so mask 0 returns
    // false; start and step mean something only when it returns true.
    for (step = 1; step <= 8; step *= 2) {
        for (start = 0; start < step; ++start) {
            unsigned expected = 0;
            for (unsigned i = start; i < 8; i += step)
                expected |= 0x80u >> i;
            if (expected == mask)
                return true;
        }
    }
    return false;
}

// Interleaved pixels of 3 or 4 samples to 8-bit pixels of as many samples:
// 8-bit samples as they are or through the gamma table, 16-bit ones scaled
// (x * 255 div 65535 = x div 257), alpha never through the gamma table. The
// hot path of the picture readers, kept free of per-sample calls.
template <unsigned Channels, bool Wide, bool Gamma>
void FastRGBRow(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t count, unsigned start,
                unsigned step, bool reverse, bool bigEndian, const std::uint8_t* gamma) {
    // Bytes per source sample.
    constexpr unsigned bytes = Wide ? 2 : 1;
    if constexpr (Channels == 4 && !Wide && !Gamma) {
        // RegularMask gives start 0 with step 1, so this branch does the whole row.
        if (step == 1 && reverse) {
            // RGBA to BGRA: red and blue trade places in every 32-bit word.
            std::uint8_t* d = dst + static_cast<std::size_t>(start) * 4;
            const std::size_t n = count - start;
            std::size_t k = 0;
#if defined(__SSE2__)
            // In each little-endian 32-bit pixel, green and alpha (bytes 1 and 3) stay, byte 2
            // moves to byte 0, and byte 0 moves to byte 2.
            const __m128i ag = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
            const __m128i low = _mm_set1_epi32(0xFF);
            for (; k + 4 <= n; k += 4) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * k));
                const __m128i rb = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                                _mm_slli_epi32(_mm_and_si128(v, low), 16));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * k),
                                 _mm_or_si128(_mm_and_si128(v, ag), rb));
            }
#endif
            // Read before written, so that source and target may be one row.
            for (; k < n; ++k) {
                const std::uint8_t r = src[4 * k], g = src[4 * k + 1], b = src[4 * k + 2],
                                   a = src[4 * k + 3];
                d[4 * k] = b;
                d[4 * k + 1] = g;
                d[4 * k + 2] = r;
                d[4 * k + 3] = a;
            }
            return;
        }
    }
    if constexpr (!Gamma) {
        // Gamma rows take the general loop below, since the table has to be applied per sample.
        if (step == 1 && reverse && (Channels == 3 || Wide)) {
            // On vectors: 8-bit RGB swapped to BGR straight from the source;
            // 16-bit RGB and RGBA narrowed whole, then swapped in place.
            std::uint8_t* d = dst + static_cast<std::size_t>(start) * Channels;
            // A start past the row leaves nothing to do.
            const std::size_t n = count > start ? count - start : 0;
            if constexpr (!Wide) {
                SwapRedBlue24(src, d, n);
            } else {
                // The 16-bit samples are narrowed into the target first, which then serves as both
                // source and target of the swap.
                Samples16To8(src, d, Channels * n, bigEndian);
                // Three channels swap in place; four reuse the RGBA-to-BGRA branch above on the
                // pixels, which are now 8-bit.
                if constexpr (Channels == 3)
                    SwapRedBlue24(d, n);
                else
                    FastRGBRow<4, false, false>(d, d, static_cast<std::uint32_t>(n), 0, 1, true,
                                                false, nullptr);
            }
            return;
        }
    }
    // Alpha bypasses this, so gamma never touches it.
    auto colour = [&](std::uint8_t v) { return Gamma ? gamma[v] : v; };
    // Channel order and byte order fixed per loop, not chosen per sample.
    auto run = [&]<unsigned First, unsigned Hi>() {
        // First is the source sample written to target byte 0 (2 when red and blue are reversed).
        // Hi is the high byte's place in a 16-bit sample (0 when big-endian).
        constexpr unsigned Last = 2 - First, Lo = 1 - Hi;
        auto sample = [](const std::uint8_t* p, unsigned c) -> std::uint8_t {
            if constexpr (Wide) {
                // (hi * 256 + lo) div 257 is hi, or hi - 1 where lo < hi.
                const std::uint8_t h = p[2 * c + Hi], l = p[2 * c + Lo];
                return static_cast<std::uint8_t>(h - (l < h ? 1 : 0));
            } else {
                return p[c];
            }
        };
        // The source is compact: it moves on one pixel per selected target pixel, while i steps
        // through the target.
        for (std::uint32_t i = start; i < count; i += step) {
            std::uint8_t* d = dst + static_cast<std::size_t>(i) * Channels;
            d[0] = colour(sample(src, First));
            d[1] = colour(sample(src, 1));
            d[2] = colour(sample(src, Last));
            if constexpr (Channels == 4)
                d[3] = sample(src, 3);
            src += Channels * bytes;
        }
    };
    // Four instantiations, so neither the channel order nor the byte order is tested per sample.
    if (reverse)
        bigEndian ? run.template operator()<2, 0>() : run.template operator()<2, 1>();
    else
        bigEndian ? run.template operator()<0, 0>() : run.template operator()<0, 1>();
}

}  // namespace

// Serves all four RGB-family converters. The path is chosen per row, from the fastest that fits
// down to the per-pixel loops.
void TColorManager::ConvertRGBFamily(TRowSource Source, void* Target, std::uint32_t Count,
                                     std::uint8_t Mask, bool sourceBGR, bool targetBGR) {
    const bool sourceAlpha = SourceOptions.Contains(coAlpha);
    const bool targetAlpha = TargetOptions.Contains(coAlpha);
    const bool copyAlpha = sourceAlpha && targetAlpha;
    // PrepareConversion allows only 8- and 16-bit samples here, so these are 1 or 2.
    const std::size_t sb = sourceBPS_ / 8, tb = targetBPS_ / 8;
    // Positions of red, green, blue, alpha within a pixel, in samples.
    const std::size_t srcPos[4] = {sourceBGR ? 2u : 0u, 1, sourceBGR ? 0u : 2u, 3};
    // Sample places of red, green, blue and alpha: a blue-first pixel has blue at 0 and red at 2,
    // and alpha is always at 3.
    const std::size_t dstPos[4] = {targetBGR ? 2u : 0u, 1, targetBGR ? 0u : 2u, 3};

    SampleRun in[4];
    // More than one pointer means one plane per sample, in the source's own sample order.
    const bool planar = Source.size() > 1;
    // Three planes are needed, or four when alpha is copied.
    if (planar && Source.size() < (copyAlpha ? 4u : 3u))
        Error(LoadImageString(SSampleCountInvalid));
    // An interleaved source pixel holds 3 or 4 samples whether or not alpha is copied: for 16-bit
    // RGBA, 8 bytes.
    const std::size_t sourceStep = (sourceAlpha ? 4 : 3) * sb;
    for (int c = 0; c < 4; ++c) {
        // There is no alpha run unless both sides have alpha.
        if (c == 3 && !copyAlpha)
            break;
        if (planar) {
            in[c] = {static_cast<const std::uint8_t*>(Source[srcPos[c]]),
                     static_cast<std::ptrdiff_t>(sb)};
        } else {
            in[c] = {static_cast<const std::uint8_t*>(Source[0]) + srcPos[c] * sb,
                     static_cast<std::ptrdiff_t>(sourceStep)};
        }
    }
    // Byte offsets of each colour in a target pixel: red in a 16-bit BGR target sits at byte 4.
    const std::size_t out[4] = {dstPos[0] * tb, dstPos[1] * tb, dstPos[2] * tb, dstPos[3] * tb};
    const std::size_t targetStep = (targetAlpha ? 4 : 3) * tb;
    auto* target = static_cast<std::uint8_t*>(Target);
    // Source samples are in the opposite byte order to the host's; 8-bit samples are unaffected.
    const bool swap = SourceOptions.Contains(coNeedByteSwap);
    const bool gamma = TargetOptions.Contains(coApplyGamma);

    // Full rows of 8-bit planes without gamma, with alpha on both sides or neither.
    if (planar && sb == 1 && tb == 1 && !gamma && Mask == 0xFF && sourceAlpha == targetAlpha) {
        // Whole rows of 8-bit planes: woven straight into the target.
        const std::uint8_t* planes[4];
        // Planes are placed in target byte order, so the weave needs no reordering.
        for (int c = 0; c < (copyAlpha ? 4 : 3); ++c)
            planes[dstPos[c]] = in[c].base;
        WeavePlanes(planes, copyAlpha ? 4 : 3, target, Count);
        return;
    }

    unsigned start, step;
    // Interleaved sources going to 8-bit targets, with a mask of evenly spaced pixels, take the
    // specialised loops; alpha must be present on both sides or neither.
    if (!planar && tb == 1 && sourceAlpha == targetAlpha && RegularMask(Mask, start, step)) {
        const auto* src = static_cast<const std::uint8_t*>(Source[0]);
        const bool reverse = sourceBGR != targetBGR;
        using Fast = void (*)(const std::uint8_t*, std::uint8_t*, std::uint32_t, unsigned, unsigned,
                              bool, bool, const std::uint8_t*);
        // [channels 4][16-bit source][gamma]
        static constexpr Fast fast[2][2][2] = {
            {{FastRGBRow<3, false, false>, FastRGBRow<3, false, true>},
             {FastRGBRow<3, true, false>, FastRGBRow<3, true, true>}},
            {{FastRGBRow<4, false, false>, FastRGBRow<4, false, true>},
             {FastRGBRow<4, true, false>, FastRGBRow<4, true, true>}}};
        // The table is indexed by four channels, 16-bit source and gamma; the byte-swap option is
        // passed as the high-byte-first flag.
        fast[sourceAlpha][sb == 2][gamma](src, target, Count, start, step, reverse, swap,
                                          gamma_.data());
        return;
    }

    // Everything else goes pixel by pixel through RunPixels, chosen by the pair of depths.
    if (sb == 1 && tb == 1) {
        if (gamma) {
            RunPixels<std::uint8_t, std::uint8_t>(
                in, copyAlpha, target, targetStep, out, Count, Mask,
                [this](std::uint8_t v) { return ComponentGammaConvert(v); },
                [this](std::uint8_t v) { return ComponentNoConvert8(v); });
        } else {
            RunPixels<std::uint8_t, std::uint8_t>(
                in, copyAlpha, target, targetStep, out, Count, Mask,
                [this](std::uint8_t v) { return ComponentNoConvert8(v); },
                [this](std::uint8_t v) { return ComponentNoConvert8(v); });
        }
    } else if (sb == 1) {
        // Widened to 16 bits, and swapped by the source's rule.
        auto widen = [swap](std::uint32_t v) {
            // For example, 0xAB widens to 0xABAB, as 171 * 257 = 43947.
            const auto w = static_cast<std::uint16_t>(v * 257);
            return swap ? Swap16(w) : w;
        };
        RunPixels<std::uint8_t, std::uint16_t>(
            in, copyAlpha, target, targetStep, out, Count, Mask,
            [this, gamma, widen](std::uint8_t v) { return widen(gamma ? gamma_[v] : v); },
            [widen](std::uint8_t v) { return widen(v); });
    } else if (tb == 1) {
        using Fn = std::uint8_t (TColorManager::*)(std::uint16_t) const;
        // The component function is chosen once per row, not per sample; alpha is scaled but never
        // put through the gamma table.
        const Fn colour = swap ? (gamma ? &TColorManager::ComponentSwapScaleGammaConvert
                                        : &TColorManager::ComponentSwapScaleConvert)
                               : (gamma ? &TColorManager::ComponentScaleGammaConvert
                                        : &TColorManager::ComponentScaleConvert);
        const Fn alpha = swap ? &TColorManager::ComponentSwapScaleConvert
                              : &TColorManager::ComponentScaleConvert;
        RunPixels<std::uint16_t, std::uint8_t>(
            in, copyAlpha, target, targetStep, out, Count, Mask,
            [this, colour](std::uint16_t v) { return (this->*colour)(v); },
            [this, alpha](std::uint16_t v) { return (this->*alpha)(v); });
    } else {
        // 16 bits to 16: copied, or swapped when the source's byte order differs.
        auto copy = [this, swap](std::uint16_t v) {
            return swap ? ComponentSwapConvert(v) : ComponentNoConvert16(v);
        };
        RunPixels<std::uint16_t, std::uint16_t>(in, copyAlpha, target, targetStep, out, Count, Mask,
                                                copy, copy);
    }
}

// ---------------------------------------------------------------------------
// Grey.

void TColorManager::RowConvertGray(TRowSource Source, void* Target, std::uint32_t Count,
                                   std::uint8_t Mask) {
    const std::size_t sb = sourceBPS_ / 8, tb = targetBPS_ / 8;
    // With alpha, a grey source pixel is two samples; only the grey one is written, since the
    // target holds grey alone.
    const std::size_t sourceStep = (SourceOptions.Contains(coAlpha) ? 2 : 1) * sb;
    const auto* src = static_cast<const std::uint8_t*>(Source[0]);
    auto* target = static_cast<std::uint8_t*>(Target);
    const bool swap = SourceOptions.Contains(coNeedByteSwap);
    std::uint32_t j = 0;
    for (std::uint32_t i = 0; i < Count; ++i) {
        if (!Selected(Mask, i))
            continue;
        // The compact source is indexed by selected pixel and the target by position, as in
        // RunPixels.
        const std::uint8_t* s = src + static_cast<std::size_t>(j++) * sourceStep;
        std::uint8_t* t = target + static_cast<std::size_t>(i) * tb;
        if (sb == 1 && tb == 1) {
            *t = *s;
        } else if (sb == 1) {
            // 8 to 16 bits by multiplying by 257, so 255 becomes 65535.
            Store<std::uint16_t>(t, static_cast<std::uint16_t>(*s * 257));
        } else if (tb == 1) {
            const auto v = Load<std::uint16_t>(s);
            *t = swap ? ComponentSwapScaleConvert(v) : ComponentScaleConvert(v);
        } else {
            const auto v = Load<std::uint16_t>(s);
            Store<std::uint16_t>(t, swap ? ComponentSwapConvert(v) : v);
        }
    }
}

// ---------------------------------------------------------------------------
// Packed samples (indices and low-depth grey).

namespace {

// Reads successive values of `bits` bits, most significant first.
struct BitReader {
    const std::uint8_t* p;
    unsigned bits;
    // shift counts the bits not yet taken from the current byte, starting at 8; depths here are 1,
    // 2, 4 or 8 bits.
    unsigned shift = 8;
    // Moves to the next byte once the current one is used up: at 2 bits, the byte 0xE4 gives 3, 2,
    // 1 and 0.
    unsigned Next() {
        if (shift == 0) {
            ++p;
            shift = 8;
        }
        shift -= bits;
        return (*p >> shift) & ((1u << bits) - 1);
    }
};

// Stores `value` into the `bits`-bit field of pixel i, keeping the other
// bits of that byte.
void PutField(std::uint8_t* row, std::uint32_t i, unsigned bits, unsigned value) {
    // For example, with bits 4 and pixel 3 there are two pixels per byte, so byte 1, shift 8 - 4 *
    // 2 = 0: the low nibble.
    const unsigned perByte = 8 / bits;
    std::uint8_t& b = row[i / perByte];
    const unsigned shift = 8 - bits * (i % perByte + 1);
    const unsigned fieldMask = ((1u << bits) - 1) << shift;
    // The rest of the byte is kept, so unselected pixels sharing it are untouched.
    b = static_cast<std::uint8_t>((b & ~fieldMask) | ((value << shift) & fieldMask));
}

}  // namespace

// Packed indexes or low-depth grey, at 1, 2, 4 or 8 bits on each side.
void TColorManager::RowConvertIndexed8(TRowSource Source, void* Target, std::uint32_t Count,
                                       std::uint8_t Mask) {
    const unsigned s = sourceBPS_, t = targetBPS_;
    const auto* src = static_cast<const std::uint8_t*>(Source[0]);
    auto* target = static_cast<std::uint8_t*>(Target);
    // Same depth and every pixel selected: a plain copy of (Count * s + 7) / 8 bytes, which is 2
    // bytes for ten 1-bit pixels, trailing bits included.
    if (s == t && Mask == 0xFF) {
        std::memcpy(target, src, (static_cast<std::size_t>(Count) * s + 7) / 8);
        return;
    }
    unsigned start, step;
    // 8-bit rows with evenly spaced pixels are copied straight to their places.
    if (s == 8 && t == 8 && RegularMask(Mask, start, step)) {
        for (std::uint32_t i = start; i < Count; i += step)
            target[i] = *src++;
        return;
    }
    const auto sourceMax = static_cast<std::uint16_t>((1u << s) - 1);
    const auto targetMax = static_cast<std::uint16_t>((1u << t) - 1);
    BitReader reader{src, s};
    for (std::uint32_t i = 0; i < Count; ++i) {
        if (!Selected(Mask, i))
            continue;
        const auto v = static_cast<std::uint16_t>(reader.Next());
        // Values are rescaled between the maxima of the two depths: a 1-bit 1 becomes 255 at 8
        // bits, and an 8-bit 200 becomes 200 * 15 / 255 = 11 at 4 bits.
        PutField(target, i, t, MulDiv16(v, targetMax, sourceMax));
    }
}

void TColorManager::RowConvertIndexedSource16(TRowSource Source, void* Target, std::uint32_t Count,
                                              std::uint8_t Mask) {
    const unsigned t = targetBPS_;
    const auto* src = static_cast<const std::uint8_t*>(Source[0]);
    auto* target = static_cast<std::uint8_t*>(Target);
    const bool swap = SourceOptions.Contains(coNeedByteSwap);
    const auto targetMax = static_cast<std::uint16_t>((1u << t) - 1);
    std::uint32_t j = 0;
    for (std::uint32_t i = 0; i < Count; ++i) {
        if (!Selected(Mask, i))
            continue;
        auto v = Load<std::uint16_t>(src + 2 * static_cast<std::size_t>(j++));
        if (swap)
            v = Swap16(v);
        // Scaled down with truncation: at 8 bits, 65535 gives 255 and 32768 gives 127.
        PutField(target, i, t, MulDiv16(v, targetMax, 65535));
    }
}

void TColorManager::RowConvertIndexedTarget16(TRowSource Source, void* Target, std::uint32_t Count,
                                              std::uint8_t Mask) {
    const unsigned s = sourceBPS_;
    auto* target = static_cast<std::uint8_t*>(Target);
    const bool swap = SourceOptions.Contains(coNeedByteSwap);
    const auto sourceMax = static_cast<std::uint16_t>((1u << s) - 1);
    BitReader reader{static_cast<const std::uint8_t*>(Source[0]), s};
    for (std::uint32_t i = 0; i < Count; ++i) {
        if (!Selected(Mask, i))
            continue;
        // Scaled up to the full 16-bit range (a 4-bit 15 gives 65535 and 1 gives 4369), then put
        // in the source's byte order when swapping is asked for.
        auto v = MulDiv16(static_cast<std::uint16_t>(reader.Next()), 65535, sourceMax);
        if (swap)
            v = Swap16(v);
        Store<std::uint16_t>(target + 2 * static_cast<std::size_t>(i), v);
    }
}

// 16-bit indexes both ways, swapped when asked for.
void TColorManager::RowConvertIndexedBoth16(TRowSource Source, void* Target, std::uint32_t Count,
                                            std::uint8_t Mask) {
    const auto* src = static_cast<const std::uint8_t*>(Source[0]);
    auto* target = static_cast<std::uint8_t*>(Target);
    const bool swap = SourceOptions.Contains(coNeedByteSwap);
    // Without swapping, and with every pixel selected, the row is copied whole.
    if (!swap && Mask == 0xFF) {
        std::memcpy(target, src, static_cast<std::size_t>(Count) * 2);
        return;
    }
    std::uint32_t j = 0;
    for (std::uint32_t i = 0; i < Count; ++i) {
        if (!Selected(Mask, i))
            continue;
        const auto v = Load<std::uint16_t>(src + 2 * static_cast<std::size_t>(j++));
        Store<std::uint16_t>(target + 2 * static_cast<std::size_t>(i), swap ? Swap16(v) : v);
    }
}

// ---------------------------------------------------------------------------
// CMYK, CIELab, YCbCr: three or four source samples to three target colours
// (the target's alpha, if any, is left alone).

namespace {

// The runs of `samples` source samples: planar when `planar`, else
// interleaved with `samples` samples per pixel.
void SourceRuns(TRowSource Source, bool planar, std::size_t samples, std::size_t bytes,
                SampleRun* in) {
    // Planar runs step one sample at a time; interleaved ones start at their sample's place in
    // Source[0] and step a whole pixel.
    for (std::size_t c = 0; c < samples; ++c) {
        if (planar) {
            in[c] = {static_cast<const std::uint8_t*>(Source[c]),
                     static_cast<std::ptrdiff_t>(bytes)};
        } else {
            in[c] = {static_cast<const std::uint8_t*>(Source[0]) + c * bytes,
                     static_cast<std::ptrdiff_t>(samples * bytes)};
        }
    }
}

// Writes red, green, blue (8-bit values, widened for 16-bit targets) or
// three raw 16-bit words into target pixel i.
struct TargetWriter {
    std::uint8_t* target;
    std::size_t bytes;  // per sample
    std::size_t step;   // per pixel
    bool bgr;
    // 8-bit values are widened by 257 for 16-bit targets; the target's alpha slot, if any, is not
    // written.
    void Put8(std::uint32_t i, std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
        std::uint8_t* t = target + static_cast<std::size_t>(i) * step;
        const std::uint8_t first = bgr ? b : r, last = bgr ? r : b;
        if (bytes == 1) {
            t[0] = first;
            t[1] = g;
            t[2] = last;
        } else {
            Store<std::uint16_t>(t, static_cast<std::uint16_t>(first * 257));
            Store<std::uint16_t>(t + 2, static_cast<std::uint16_t>(g * 257));
            Store<std::uint16_t>(t + 4, static_cast<std::uint16_t>(last * 257));
        }
    }
    // Writes the words as given, with no byte swap.
    void Put16(std::uint32_t i, std::uint16_t r, std::uint16_t g, std::uint16_t b) const {
        std::uint8_t* t = target + static_cast<std::size_t>(i) * step;
        Store<std::uint16_t>(t, bgr ? b : r);
        Store<std::uint16_t>(t + 2, g);
        Store<std::uint16_t>(t + 4, bgr ? r : b);
    }
};

// Three source samples per pixel, interleaved or in three planes.
void ThreeSampleRuns(const TColorManager& cm, TRowSource Source, std::size_t bytes, SampleRun* in) {
    // More than one pointer means three planes, and fewer than three then throws.
    const bool planar = Source.size() > 1;
    if (planar && Source.size() < 3)
        cm.Error(LoadImageString(SSampleCountInvalid));
    SourceRuns(Source, planar, 3, bytes, in);
}

TargetWriter MakeWriter(const TColorManager& cm, void* Target, std::size_t bytes, bool targetBGR) {
    // The step leaves room for alpha when the target has it.
    return {static_cast<std::uint8_t*>(Target), bytes,
            (cm.TargetOptions.Contains(coAlpha) ? 4 : 3) * bytes, targetBGR};
}

}  // namespace

void TColorManager::RowConvertCMYK2RGB(TRowSource S, void* T, std::uint32_t C, std::uint8_t M) {
    ConvertCMYK(S, T, C, M, false);
}
void TColorManager::RowConvertCMYK2BGR(TRowSource S, void* T, std::uint32_t C, std::uint8_t M) {
    ConvertCMYK(S, T, C, M, true);
}

// Turns C, M, Y and K samples into three target colours, with 8- or 16-bit samples on each side.
void TColorManager::ConvertCMYK(TRowSource Source, void* Target, std::uint32_t Count,
                                std::uint8_t Mask, bool targetBGR) {
    const std::size_t sb = sourceBPS_ / 8, tb = targetBPS_ / 8;
    SampleRun in[4];
    // Planar only with exactly one pointer per ink.
    SourceRuns(Source, Source.size() == 4, 4, sb, in);
    const TargetWriter out = MakeWriter(*this, Target, tb, targetBGR);
    std::uint32_t j = 0;
    for (std::uint32_t i = 0; i < Count; ++i) {
        if (!Selected(Mask, i))
            continue;
        if (sb == 1) {
            const std::uint8_t k = *in[3].At(j);
            std::uint8_t rgb[3];
            for (int c = 0; c < 3; ++c) {
                const std::uint8_t ink = *in[c].At(j);
                // This is (255 - ink)(255 - k) / 255 in integers: ink 100 and k 50 give 19 - 100 -
                // 50 + 255 = 124, close to 155 * 205 / 255 = 124.6; negative results clamp to 0.
                rgb[c] = ClampByte(MulDiv16(ink, k, 255) - ink - k + 255);
            }
            out.Put8(i, rgb[0], rgb[1], rgb[2]);
        } else {
            const auto k = Load<std::uint16_t>(in[3].At(j));
            std::uint16_t rgb[3];
            for (int c = 0; c < 3; ++c) {
                const auto ink = Load<std::uint16_t>(in[c].At(j));
                const std::uint16_t p = MulDiv16(ink, k, 65535);
                if (tb == 1) {
                    // u is the combined ink, ink + k minus their product. With both at 32768, p is
                    // 16384 and u is 49152, which scales to 191 and leaves 255 - 191 = 64.
                    const auto u = static_cast<std::uint16_t>(ink + k - p);
                    rgb[c] = ClampByte(255 - MulDiv16(u, 255, 65535));
                } else {
                    // Taken modulo 65536, this is 65535 - ink - k + p. With both at 32768, 16384 -
                    // 65537 wraps to 16383, close to 32767 * 32767 / 65535.
                    rgb[c] = static_cast<std::uint16_t>(p - ink - k - 1);
                }
            }
            if (tb == 1) {
                out.Put8(i, static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                         static_cast<std::uint8_t>(rgb[2]));
            } else {
                out.Put16(i, rgb[0], rgb[1], rgb[2]);
            }
        }
        ++j;
    }
}

void TColorManager::RowConvertCIELAB2RGB(TRowSource S, void* T, std::uint32_t C, std::uint8_t M) {
    ConvertCIELab(S, T, C, M, false);
}
void TColorManager::RowConvertCIELAB2BGR(TRowSource S, void* T, std::uint32_t C, std::uint8_t M) {
    ConvertCIELab(S, T, C, M, true);
}

// Turns Lab samples into 8-bit colours through XYZ, computed in long double.
void TColorManager::ConvertCIELab(TRowSource Source, void* Target, std::uint32_t Count,
                                  std::uint8_t Mask, bool targetBGR) {
    const std::size_t sb = sourceBPS_ / 8, tb = targetBPS_ / 8;
    SampleRun in[3];
    ThreeSampleRuns(*this, Source, sb, in);
    const TargetWriter out = MakeWriter(*this, Target, tb, targetBGR);
    // Byte-range L runs 0..255 and is divided by 2.55 to reach 0..100.
    const bool byteRange = SourceOptions.Contains(coLabByteRange);
    const bool chromaOffset = SourceOptions.Contains(coLabChromaOffset);
    // 16-bit samples are taken as raw numbers; without the chroma offset the
    // low byte of a* and b* is read as a signed byte.
    auto sample = [sb](const SampleRun& r, std::uint32_t j) -> unsigned {
        return sb == 1 ? *r.At(j) : Load<std::uint16_t>(r.At(j));
    };
    std::uint32_t j = 0;
    for (std::uint32_t i = 0; i < Count; ++i) {
        if (!Selected(Mask, i))
            continue;
        long double L = sample(in[0], j);
        if (byteRange)
            L /= 2.55L;
        const unsigned ra = sample(in[1], j), rb = sample(in[2], j);
        // With the offset, 128 means no chroma; without it, the low byte is a signed value, so
        // 0xF6 gives -10.
        const long double a = chromaOffset
                                  ? static_cast<long double>(ra) - 128
                                  : static_cast<std::int8_t>(static_cast<std::uint8_t>(ra));
        const long double b = chromaOffset
                                  ? static_cast<long double>(rb) - 128
                                  : static_cast<std::int8_t>(static_cast<std::uint8_t>(rb));
        ++j;
        const long double fy = (L + 16) / 116;
        long double X, Y, Z;
        // Dark colours below this threshold take the linear branch; the rest take the cube branch.
        if (L < 7.9996L) {
            Y = L / 903.3L;
            X = Y + a / 3893.5L;
            Z = Y - b / 1557.4L;
        } else {
            const long double fx = fy + a / 500, fz = fy - b / 200;
            X = fx * fx * fx;
            Y = fy * fy * fy;
            Z = fz * fz * fz;
        }
        // The linear combinations give R, G and B as fractions of 1. L = 100 with a = b = 0 gives
        // X = Y = Z = 1, so R = 0.999, G = 1.0 and B = 1.0, all stored as 255.
        const long double R = 2.998L * X - 1.458L * Y - 0.541L * Z;
        const long double G = -0.952L * X + 1.893L * Y + 0.059L * Z;
        const long double B = 0.099L * X - 0.198L * Y + 1.099L * Z;
        // Only 8-bit values are produced; 16-bit targets get them widened by Put8.
        out.Put8(i, static_cast<std::uint8_t>(RoundClamp(R * 255, 255)),
                 static_cast<std::uint8_t>(RoundClamp(G * 255, 255)),
                 static_cast<std::uint8_t>(RoundClamp(B * 255, 255)));
    }
}

void TColorManager::RowConvertYCbCr2RGB(TRowSource S, void* T, std::uint32_t C, std::uint8_t M) {
    ConvertYCbCr(S, T, C, M, false);
}
void TColorManager::RowConvertYCbCr2BGR(TRowSource S, void* T, std::uint32_t C, std::uint8_t M) {
    ConvertYCbCr(S, T, C, M, true);
}
void TColorManager::RowConvertPhotoYCC2RGB(TRowSource S, void* T, std::uint32_t C, std::uint8_t M) {
    ConvertYCbCr(S, T, C, M, false);
}
void TColorManager::RowConvertPhotoYCC2BGR(TRowSource S, void* T, std::uint32_t C, std::uint8_t M) {
    ConvertYCbCr(S, T, C, M, true);
}

// Both YCbCr schemes share this; they differ only in the chroma offsets of the tables.
void TColorManager::ConvertYCbCr(TRowSource Source, void* Target, std::uint32_t Count,
                                 std::uint8_t Mask, bool targetBGR) {
    const std::size_t sb = sourceBPS_ / 8, tb = targetBPS_ / 8;
    // Builds the tables when PrepareConversion has not.
    if (crToRed_.size() != 256)
        CreateYCbCrLookup();
    SampleRun in[3];
    ThreeSampleRuns(*this, Source, sb, in);
    const TargetWriter out = MakeWriter(*this, Target, tb, targetBGR);
    std::uint32_t j = 0;
    for (std::uint32_t i = 0; i < Count; ++i) {
        if (!Selected(Mask, i))
            continue;
        // 16 bits both ways uses a fixed formula with its own offsets instead of the lookup
        // tables.
        if (sb == 2 && tb == 2) {
            // The fixed formula, clamped: a wrapped word would turn the
            // brightest colours dark.
            const auto y = Load<std::uint16_t>(in[0].At(j));
            // The scaled luma passes through float before the long double sums.
            const long double yy = static_cast<float>(y * 1.3584);
            const long double c1 =
                static_cast<long double>(Load<std::uint16_t>(in[1].At(j))) - 40092;
            const long double c2 =
                static_cast<long double>(Load<std::uint16_t>(in[2].At(j))) - 35209;
            const auto b = static_cast<std::uint16_t>(RoundClamp(yy + 2.2179L * c1, 65535));
            const auto g = static_cast<std::uint16_t>(
                RoundClamp(yy - 0.9271435L * c2 - 0.4302726L * c1, 65535));
            const auto r = static_cast<std::uint16_t>(RoundClamp(yy + 1.8215L * c2, 65535));
            out.Put16(i, r, g, b);
        } else {
            unsigned y, cb, cr;
            if (sb == 1) {
                y = *in[0].At(j);
                cb = *in[1].At(j);
                cr = *in[2].At(j);
            } else {
                // 16-bit samples are scaled to 8 bits first, so the 256-entry tables apply.
                y = ComponentScaleConvert(Load<std::uint16_t>(in[0].At(j)));
                cb = ComponentScaleConvert(Load<std::uint16_t>(in[1].At(j)));
                cr = ComponentScaleConvert(Load<std::uint16_t>(in[2].At(j)));
            }
            const auto Y = static_cast<std::int32_t>(y);
            // For example, Y = 100 and Cr = 255 with the table above give red 100 + 178 = 278,
            // clamped to 255.
            out.Put8(i, ClampByte(Y + crToRed_[cr]), ClampByte(Y + cbToGreen_[cb] + crToGreen_[cr]),
                     ClampByte(Y + cbToBlue_[cb]));
        }
        ++j;
    }
}

// ---------------------------------------------------------------------------
// Palettes and formats.

HPALETTE TColorManager::CreateColorPalette(TRowSource Data, TRawPaletteFormat Format,
                                           std::uint32_t Count, bool BlueFirst) {
    const bool planar = Format == pfPlane8Triple || Format == pfPlane8Quad ||
                        Format == pfPlane16Triple || Format == pfPlane16Quad;
    // Formats from pfInterlaced16Triple onward in the enumeration are read as 16-bit.
    const bool wide = Format >= pfInterlaced16Triple;
    const bool quad = Format == pfInterlaced8Quad || Format == pfInterlaced16Quad;
    // Planar formats need three plane pointers and the others need one; a null one throws unless
    // Count is 0.
    if (Data.size() < (planar ? 3u : 1u))
        Error(LoadImageString(SSampleCountInvalid));
    for (std::size_t k = 0; k < (planar ? 3u : 1u); ++k) {
        if (!Data[k] && Count)
            Error(LoadImageString(SSampleCountInvalid));
    }
    const bool gamma = TargetOptions.Contains(coApplyGamma);
    const bool swap = SourceOptions.Contains(coNeedByteSwap);
    auto value = [&](const void* base, std::size_t index) -> std::uint8_t {
        std::uint8_t v;
        if (wide) {
            // 16-bit entries are swapped if needed and scaled to 8 bits, and the gamma table then
            // applies to every entry alike.
            auto w = Load<std::uint16_t>(static_cast<const std::uint8_t*>(base) + 2 * index);
            if (swap)
                w = Swap16(w);
            v = static_cast<std::uint8_t>(MulDiv16(w, 255, 65535));
        } else {
            v = static_cast<const std::uint8_t*>(base)[index];
        }
        return gamma ? gamma_[v] : v;
    };

    std::array<TPaletteEntry, 256> entries{};
    // Entries past 256 are ignored.
    std::size_t count = std::min<std::uint32_t>(Count, 256);
    for (std::size_t i = 0; i < count; ++i) {
        TPaletteEntry& e = entries[i];
        if (planar) {
            e.peRed = value(Data[0], i);
            e.peGreen = value(Data[1], i);
            e.peBlue = value(Data[2], i);
        } else {
            // Quad formats step 4 bytes per entry and skip the fourth byte.
            const std::size_t at = i * (quad ? 4 : 3);
            const std::uint8_t first = value(Data[0], at), second = value(Data[0], at + 1),
                               third = value(Data[0], at + 2);
            // BlueFirst reverses which of the first and third values is red.
            e.peRed = BlueFirst ? third : first;
            e.peGreen = second;
            e.peBlue = BlueFirst ? first : third;
        }
    }

    // Fit the entries to the target depth.
    const auto S = static_cast<std::uint16_t>((1u << sourceBPS_) - 1);
    const auto T = static_cast<std::uint16_t>((1u << targetBPS_) - 1);
    // Only when the depths differ and the target has at most 8 bits: the palette is remapped so
    // that entry i holds source entry i * S / T.
    if (targetBPS_ <= 8 && S != T) {
        // A source deeper than 8 bits would point past the 256 entries.
        auto from = [&](unsigned i) {
            return std::min<unsigned>(MulDiv16(static_cast<std::uint16_t>(i), S, T), 255);
        };
        if (S < T) {
            // When growing, from(i) never exceeds i, so going downward reads each entry before it
            // is overwritten. 1 bit to 8 gives S = 1 and T = 255: entries 0 to 254 copy entry 0,
            // and entry 255 copies entry 1.
            for (int i = T; i >= 0; --i)
                entries[static_cast<std::size_t>(i)] = entries[from(static_cast<unsigned>(i))];
        } else {
            // When shrinking, from(i) is at least i, so going upward reads each entry before it is
            // overwritten: 8 bits to 4 makes entry 1 a copy of entry 17.
            for (unsigned i = 0; i <= T; ++i)
                entries[i] = entries[from(i)];
        }
        // The palette then has one entry per target level.
        count = static_cast<std::size_t>(T) + 1;
    }
    return qz::CreatePalette(std::span<const TPaletteEntry>(entries.data(), count));
}

// Builds an evenly spaced grey ramp with one entry per target level.
HPALETTE TColorManager::CreateGrayscalePalette(bool MinimumIsWhite) {
    // Bits per pixel, capped at 8: 2-bit samples with 2 samples per pixel give 4 bits.
    const unsigned b = std::min<unsigned>(static_cast<unsigned>(targetBPS_) * targetSPP_, 8);
    const unsigned n = 1u << b;
    // Levels are spread evenly from 0: 1 bit gives 0 and 255, 4 bits gives steps of 17, and 3 bits
    // gives steps of 36 that stop at 252.
    const unsigned step = 255 / (n - 1);
    const bool gamma = TargetOptions.Contains(coApplyGamma);
    std::array<TPaletteEntry, 256> entries{};
    for (unsigned k = 0; k < n; ++k) {
        const unsigned level = k * step;
        const std::uint8_t v = gamma ? gamma_[level] : static_cast<std::uint8_t>(level);
        // MinimumIsWhite fills from the top, so entry 0 is the brightest.
        entries[MinimumIsWhite ? n - 1 - k : k] = {v, v, v, 0};
    }
    return qz::CreatePalette(std::span<const TPaletteEntry>(entries.data(), n));
}

// Maps the source or target depth and sample count to a bitmap pixel format, or pfCustom where
// none fits.
TPixelFormat TColorManager::GetPixelFormat(int Index) const {
    // Index 0 describes the source; any other value describes the target.
    const unsigned samples = Index == 0 ? sourceSPP_ : targetSPP_;
    const unsigned bits = Index == 0 ? sourceBPS_ : targetBPS_;
    switch (samples) {
        case 1:
            if (bits == 1)
                return qz::pf1bit;
            // 2 to 4 bits all share the 4-bit format and 8 to 16 share the 8-bit one; 5 to 7 bits
            // have none.
            if (bits >= 2 && bits <= 4)
                return qz::pf4bit;
            if (bits >= 8 && bits <= 16)
                return qz::pf8bit;
            return qz::pfCustom;
        case 3:
            // Three samples of up to 5 bits are 15-bit pixels; any other depth, 16 included, maps
            // to 24-bit.
            return bits >= 1 && bits <= 5 ? qz::pf15bit : qz::pf24bit;
        case 4:
            // Four samples below 8 bits are custom, as are 2 samples at any depth.
            return bits >= 8 ? qz::pf32bit : qz::pfCustom;
        default:
            return qz::pfCustom;
    }
}
