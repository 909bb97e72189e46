// Helpers of the graphics tests: reading the reference PAM dumps and a
// bitmap's pixels in the same form.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"

namespace gtest_util {

struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // red, green, blue, alpha; top row first
};

inline std::string FixturePath(const std::string& name) {
    return std::string(QZ_FIXTURES_DIR) + "/" + name;
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A PAM file with TUPLTYPE RGB_ALPHA and MAXVAL 255, as the fixtures hold.
inline Rgba ReadPam(const std::string& path) {
    const std::vector<std::uint8_t> data = ReadFile(path);
    const std::string text(data.begin(), data.end());
    const auto end = text.find("ENDHDR\n");
    Rgba r;
    if (end == std::string::npos)
        return r;
    std::istringstream head(text.substr(0, end));
    std::string key;
    int depth = 0, maxval = 0;
    std::string tuple;
    while (head >> key) {
        if (key == "WIDTH")
            head >> r.width;
        if (key == "HEIGHT")
            head >> r.height;
        if (key == "DEPTH")
            head >> depth;
        if (key == "MAXVAL")
            head >> maxval;
        if (key == "TUPLTYPE")
            head >> tuple;
    }
    if (depth != 4 || maxval != 255 || tuple != "RGB_ALPHA")
        return Rgba{};
    r.pixels.assign(data.begin() + static_cast<std::ptrdiff_t>(end + 7), data.end());
    return r;
}

inline Rgba ToRgba(const qz::TBitmap& b) {
    Rgba r{b.Width(), b.Height(), {}};
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(b.Width()) * 4);
    for (int y = 0; y < b.Height(); ++y) {
        b.ScanLineToBGRA(y, bgra.data());
        for (int x = 0; x < b.Width(); ++x) {
            const std::uint8_t* p = bgra.data() + 4 * x;
            r.pixels.insert(r.pixels.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    return r;
}

// The largest difference of any channel, or 256 when the sizes differ.
inline int MaxDifference(const Rgba& a, const Rgba& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size())
        return 256;
    int m = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        m = std::max(m, std::abs(a.pixels[i] - b.pixels[i]));
    }
    return m;
}

}  // namespace gtest_util
