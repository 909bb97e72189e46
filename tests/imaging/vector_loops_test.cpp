// The row filters and the red-blue swap, vector and portable loops, against
// the byte-at-a-time definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "imaging/ImageColor.h"
#include "imaging/PNGFilters.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The definition: bytes left of the row and the row above the first are 0.
Bytes Reference(int type, Bytes row, std::size_t bpp, const Bytes& previous) {
    // Walks the row left to right, so row[i - bpp] already holds the decoded byte that the next
    // pixel's prediction needs. a is the byte one pixel to the left, b is the byte above and c is
    // the byte above-left. Type 0 and any unknown type leave the predictor at 0, so the row comes
    // back unchanged.
    for (std::size_t i = 0; i < row.size(); ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0, b = previous[i];
        const int c = i >= bpp ? previous[i - bpp] : 0;
        int predictor = 0;
        switch (type) {
            case 1:
                predictor = a;
                break;
            case 2:
                predictor = b;
                break;
            case 3:
                // The sum is taken in int before halving, so 200 and 100 average to 150 instead of
                // wrapping in a byte first.
                predictor = (a + b) / 2;
                break;
            case 4: {
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                // Ties go to a, then to b. For a=10, b=20, c=15: p=15, pa=5, pb=5, pc=0. Neither a
                // nor b is closest, so c wins.
                predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
        }
        // The cast wraps modulo 256. For example, 200 plus a predictor of 100 stores 44.
        row[i] = static_cast<std::uint8_t>(row[i] + predictor);
    }
    return row;
}

// The portable loops, the 16-byte vector loops, and the widest the CPU has.
enum class Loops { Portable, Narrow, Widest };

// Each test runs once per parameter, with the loop switches set before the body and cleared after
// it.
class VectorLoops : public ::testing::TestWithParam<Loops> {
protected:
    // Both switches are derived from the parameter. Widest sets both to false and leaves the
    // choice to what the CPU offers.
    void SetUp() override {
        ForcePortableLoops(GetParam() == Loops::Portable);
        ForceNarrowVectorLoops(GetParam() == Loops::Narrow);
    }
    // Both switches go back to false, so tests outside this suite start unforced.
    void TearDown() override {
        ForcePortableLoops(false);
        ForceNarrowVectorLoops(false);
    }
};

INSTANTIATE_TEST_SUITE_P(Loops, VectorLoops,
                         ::testing::Values(Loops::Portable, Loops::Narrow, Loops::Widest),
                         [](const ::testing::TestParamInfo<Loops>& info) {
                             // Gives readable instance names. The Widest instance is named
                             // "Vector".
                             return info.param == Loops::Portable ? "Portable"
                                    : info.param == Loops::Narrow ? "Narrow"
                                                                  : "Vector";
                         });

TEST_P(VectorLoops, PngFiltersOfEveryTypeAndPixelSizeMatchTheDefinition) {
    // A fixed seed makes a failing type, size and length reproducible from the message.
    std::mt19937 rng(5);
    for (int type = 0; type <= 4; ++type) {
        for (std::size_t bpp : {1, 2, 3, 4, 6, 8}) {
            // Whole pixels and lengths around the 16-byte steps, and
            // lengths that end inside a pixel.
            for (std::size_t length : {bpp, 2 * bpp, 15 * bpp, 16 * bpp, 17 * bpp, 333 * bpp,
                                       std::size_t{17}, std::size_t{100}}) {
                Bytes row(length), previous(length);
                for (auto& v : row)
                    v = static_cast<std::uint8_t>(rng());
                for (auto& v : previous)
                    v = static_cast<std::uint8_t>(rng());
                // Reference takes row by value, so row still holds the filtered bytes that
                // ApplyFilter decodes in place on the next line.
                const Bytes expected = Reference(type, row, bpp, previous);
                png::ApplyFilter(type, row.data(), row.size(), bpp, previous.data());
                ASSERT_EQ(row, expected)
                    << "type " << type << " bpp " << bpp << " length " << length;
            }
        }
    }
}

TEST_P(VectorLoops, RedAndBlueTradePlacesAtEveryLength) {
    std::mt19937 rng(9);
    // Around the 48- and 192-byte steps, the target at offsets from a 64-byte
    // line where the wide stores begin at different pixels.
    for (std::size_t pixels : {0, 1, 5, 15, 16, 21, 22, 32, 37, 63, 64, 65, 80, 100, 683}) {
        for (std::size_t offset : {0, 1, 16, 21, 47, 63}) {
            // Two spare bytes after the pixels must survive the in-place swap. With 0 pixels, they
            // are the whole buffer.
            Bytes p(3 * pixels + 2);
            for (auto& v : p)
                v = static_cast<std::uint8_t>(rng());
            Bytes expected = p;
            // Byte 0 and byte 2 of each 3-byte pixel trade places. Byte 1 and the spare bytes
            // stay.
            for (std::size_t i = 0; i < pixels; ++i)
                std::swap(expected[3 * i], expected[3 * i + 2]);
            // Into another place, through the caches or past them: nothing
            // written past the pixels.
            for (bool pastCaches : {false, true}) {
                // The 64 extra bytes let the start move anywhere within a 64-byte line. Every byte
                // outside the target keeps the 0xA5 fill in wanted, so a stray write shows.
                Bytes apart(p.size() + 64, 0xA5);
                const std::size_t at =
                    (offset - reinterpret_cast<std::uintptr_t>(apart.data())) % 64;
                Bytes wanted = apart;
                std::copy(expected.begin(),
                          expected.begin() + static_cast<std::ptrdiff_t>(3 * pixels),
                          wanted.begin() + static_cast<std::ptrdiff_t>(at));
                // The copying form leaves p untouched, so the next pastCaches pass and the
                // in-place call below both start from the original bytes.
                SwapRedBlue24(p.data(), apart.data() + at, pixels, pastCaches);
                // Called after the copy that may bypass the caches and before apart is read back.
                FenceStoresPastCaches();
                ASSERT_EQ(apart, wanted) << pixels << " " << offset << " " << pastCaches;
            }
            // The in-place form runs only after both copying passes, because it overwrites p.
            SwapRedBlue24(p.data(), pixels);
            ASSERT_EQ(p, expected) << pixels;
        }
    }
}

TEST_P(VectorLoops, SixteenBitSamplesNarrowAsTheirScaledValue) {
    std::mt19937 rng(11);
    for (bool bigEndian : {false, true}) {
        for (std::size_t samples : {0, 1, 15, 16, 17, 33, 1000}) {
            // The destination is one byte longer and filled with 0xA5, so a write past the last
            // sample shows at dst[samples].
            Bytes src(2 * samples), dst(samples + 1, 0xA5);
            for (auto& v : src)
                v = static_cast<std::uint8_t>(rng());
            // Every pair of equal and neighbouring bytes among them.
            for (std::size_t i = 0; i + 1 < src.size(); i += 6)
                src[i + 1] = static_cast<std::uint8_t>(src[i] + (i % 4 == 0 ? 0 : 1));
            Samples16To8(src.data(), dst.data(), samples, bigEndian);
            for (std::size_t i = 0; i < samples; ++i) {
                // The sample's high byte comes first when bigEndian is true and second otherwise.
                const unsigned v =
                    bigEndian ? src[2 * i] << 8 | src[2 * i + 1] : src[2 * i + 1] << 8 | src[2 * i];
                // The scale truncates: 65535 gives 255, 257 gives 1 and 256 gives 0.
                ASSERT_EQ(dst[i], v * 255 / 65535) << samples << " " << i;
            }
            EXPECT_EQ(dst[samples], 0xA5);
        }
    }
}

TEST_P(VectorLoops, PlanesWeaveIntoPixelsInTheTargetsOrder) {
    std::mt19937 rng(13);
    for (bool alpha : {false, true}) {
        for (TColorScheme target : {csRGB, csBGR}) {
            // Around the 16-pixel steps.
            for (std::uint32_t count : {1u, 15u, 16u, 17u, 33u, 250u}) {
                // Three planes, or four when alpha is wanted.
                const unsigned n = alpha ? 4 : 3;
                std::vector<Bytes> planes(n, Bytes(count));
                for (Bytes& plane : planes) {
                    for (auto& v : plane)
                        v = static_cast<std::uint8_t>(rng());
                }
                TColorManager cm;
                cm.SetSourceSamplesPerPixel(static_cast<std::uint8_t>(n));
                cm.SetTargetSamplesPerPixel(static_cast<std::uint8_t>(n));
                cm.SetSourceColorScheme(alpha ? csRGBA : csRGB);
                // With alpha, the target becomes RGBA or BGRA in the same channel order as target.
                cm.SetTargetColorScheme(alpha ? (target == csRGB ? csRGBA : csBGRA) : target);
                // Only the first n entries are planes. The fourth entry is null when n is 3.
                const void* sources[4] = {planes[0].data(), planes[1].data(), planes[2].data(),
                                          alpha ? planes[3].data() : nullptr};
                // One byte past the pixels shows nothing is written there.
                Bytes out(n * count + 1, 0xA5), expected(out.size(), 0xA5);
                for (std::uint32_t i = 0; i < count; ++i) {
                    for (unsigned c = 0; c < n; ++c) {
                        // For BGR order, the first three channels take planes 2, 1 and 0. Alpha
                        // always comes from plane 3.
                        const unsigned from = c < 3 && target == csBGR ? 2 - c : c;
                        expected[n * i + c] = planes[from][i];
                    }
                }
                cm.ConvertRow(TRowSource(sources, n), out.data(), count, 0xFF);
                ASSERT_EQ(out, expected) << alpha << " " << target << " " << count;
            }
        }
    }
}

}  // namespace
