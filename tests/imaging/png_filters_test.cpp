// The row filters, vector and portable loops, against the byte-at-a-time
// definition.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "imaging/PNGFilters.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The definition: bytes left of the row and the row above the first are 0.
Bytes Reference(int type, Bytes row, std::size_t bpp, const Bytes& previous) {
    // a is the byte bpp to the left, b the byte above and c the one above and left, each 0 past
    // the left edge; the sum wraps modulo 256 through the cast. Type 4 prefers a, then b, on ties:
    // a = 10, b = 20, c = 15 gives p = 15, pa = 5, pb = 5, pc = 0, so c.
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
                predictor = (a + b) / 2;
                break;
            case 4: {
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
        }
        row[i] = static_cast<std::uint8_t>(row[i] + predictor);
    }
    return row;
}

class PngFilters : public ::testing::TestWithParam<bool> {
protected:
    // A true parameter forces the portable loops; TearDown sets it back to false so later tests
    // run the default loops.
    void SetUp() override { png::ForcePortableFilters(GetParam()); }
    void TearDown() override { png::ForcePortableFilters(false); }
};

INSTANTIATE_TEST_SUITE_P(Loops, PngFilters, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Portable" : "Vector";
                         });

TEST_P(PngFilters, EveryTypeAndPixelSizeMatchesTheDefinition) {
    // A fixed seed makes every run test the same bytes.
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
                // The reference works on its own copy of the row, taken before ApplyFilter changes
                // the row in place.
                const Bytes expected = Reference(type, row, bpp, previous);
                png::ApplyFilter(type, row.data(), row.size(), bpp, previous.data());
                ASSERT_EQ(row, expected)
                    << "type " << type << " bpp " << bpp << " length " << length;
            }
        }
    }
}

}  // namespace
