// Helpers of the tests of the plane-by-plane readers (Photoshop, Paint Shop
// Pro, SGI, RLA, Photo-CD): loading, the reference dumps of the fixtures and
// the table of malformed files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/ImageColor.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/streams.h"
#include "tests/imaging/png_test_util.h"
#include "tests/platform/graphics_test_util.h"

namespace readertest {

using Bytes = std::vector<std::uint8_t>;
using gtest_util::Rgba;

inline Bytes ReadFixture(const std::string& name) {
    return gtest_util::ReadFile(gtest_util::FixturePath(name));
}

template <class G>
std::unique_ptr<G> Load(const Bytes& file) {
    auto g = std::make_unique<G>();
    qz::TMemoryStream s(file);
    g->LoadFromStream(s);
    return g;
}

// The picture files of a fixture folder (without the references), sorted.
inline std::vector<std::string> PictureNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(gtest_util::FixturePath(folder))) {
        const std::string ext = e.path().extension().string();
        if (ext != ".pam" && ext != ".cmyk" && ext != ".lab")
            names.push_back(folder + "/" + e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string Stem(const std::string& name) {
    return name.substr(0, name.rfind('.'));
}

// A test name from a file name.
inline std::string TestName(const testing::TestParamInfo<std::string>& p) {
    std::string n = p.param.substr(p.param.find('/') + 1);
    for (char& c : n) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return n;
}

// What a reference dump shows in an 8-bit bitmap: 16-bit samples scaled by
// x * 255 div 65535, each colour through `map` (the identity by default).
inline Rgba Expected(const std::string& pamName, const std::vector<std::uint8_t>& map = {}) {
    const pngtest::Pam pam = pngtest::ReadPam(pamName);
    Rgba r{pam.width, pam.height, {}};
    for (int y = 0; y < pam.height; ++y) {
        for (int x = 0; x < pam.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                unsigned v = pam.At(x, y, c);
                v = pam.maxval == 65535 ? MulDiv16(static_cast<std::uint16_t>(v), 255, 65535) : v;
                if (c < 3 && !map.empty())
                    v = map[v];
                r.pixels.push_back(static_cast<std::uint8_t>(v));
            }
        }
    }
    return r;
}

inline void ExpectSamePixels(const Rgba& got, const Rgba& expected) {
    ASSERT_GT(expected.width, 0);
    ASSERT_EQ(got.width, expected.width);
    ASSERT_EQ(got.height, expected.height);
    for (std::size_t i = 0; i < got.pixels.size(); ++i) {
        ASSERT_EQ(got.pixels[i], expected.pixels[i])
            << "pixel " << i / 4 % got.width << "," << i / 4 / got.width << " channel " << i % 4;
    }
}

// A malformed file and what loading it raises: the invalid-graphic error
// with exactly this message, or (an empty message) the stream's read error.
struct Refused {
    const char* file;
    std::string message;
};

template <class G>
void ExpectRefused(const Refused& r) {
    SCOPED_TRACE(r.file);
    G g;
    qz::TMemoryStream s(ReadFixture(r.file));
    if (r.message.empty()) {
        EXPECT_THROW(g.LoadFromStream(s), qz::EReadError);
        return;
    }
    try {
        g.LoadFromStream(s);
        ADD_FAILURE() << "loaded";
    } catch (const qz::EInvalidGraphic& e) {
        EXPECT_EQ(std::string(e.what()), r.message);
    }
}

// Rows [0, rows) of a picture cut short are those of the whole picture;
// the others are 0.
inline void ExpectRowsThenZero(const Rgba& got, const Rgba& whole, int rows) {
    ASSERT_EQ(got.width, whole.width);
    ASSERT_EQ(got.height, whole.height);
    const std::size_t split = static_cast<std::size_t>(rows) * whole.width * 4;
    EXPECT_TRUE(std::equal(got.pixels.begin(), got.pixels.begin() + split, whole.pixels.begin()));
    for (std::size_t i = split; i < got.pixels.size(); ++i) {
        if (i % 4 != 3) {
            ASSERT_EQ(got.pixels[i], 0)
                << "pixel " << i / 4 % got.width << "," << i / 4 / got.width;
        }
    }
}

}  // namespace readertest
