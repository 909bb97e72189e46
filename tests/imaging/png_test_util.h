// Helpers of the PNG tests: chunk lists (CRCs made right when written), the
// reference dumps of the fixtures, and what a bitmap should show for them.
#pragma once

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/ImageFormatsPNG.h"
#include "platform/graphics/streams.h"
#include "tests/platform/graphics_test_util.h"

namespace pngtest {

using Bytes = std::vector<std::uint8_t>;
using gtest_util::Rgba;

inline const Bytes kSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

inline std::string Fixture(const std::string& name) {
    return gtest_util::FixturePath(name);
}

inline Bytes ReadFixture(const std::string& name) {
    return gtest_util::ReadFile(Fixture(name));
}

struct Chunk {
    std::string type;
    Bytes data;
};

inline std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

inline void PutBe32(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> s));
}

// `raw` deflated at the best compression, ended by `flush` (Z_FINISH for a
// whole stream, Z_SYNC_FLUSH for one that stops without its end).
inline Bytes Deflated(const Bytes& raw, int flush = Z_FINISH) {
    Bytes z(compressBound(static_cast<uLong>(raw.size())) + 64);
    z_stream zs{};
    deflateInit(&zs, Z_BEST_COMPRESSION);
    zs.next_in = const_cast<Bytef*>(raw.data());
    zs.avail_in = static_cast<uInt>(raw.size());
    zs.next_out = z.data();
    zs.avail_out = static_cast<uInt>(z.size());
    deflate(&zs, flush);
    z.resize(zs.total_out);
    deflateEnd(&zs);
    return z;
}

// The chunks of a well-formed file.
inline std::vector<Chunk> ParseChunks(const Bytes& file) {
    std::vector<Chunk> chunks;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = Be32(&file[at]);
        Chunk c;
        c.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
        c.data.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        chunks.push_back(std::move(c));
        at += 12 + length;
    }
    return chunks;
}

inline Bytes ChunkBytes(const Chunk& c) {
    Bytes out;
    PutBe32(out, static_cast<std::uint32_t>(c.data.size()));
    out.insert(out.end(), c.type.begin(), c.type.end());
    out.insert(out.end(), c.data.begin(), c.data.end());
    auto crc = crc32(0, reinterpret_cast<const Bytef*>(c.type.data()), 4);
    if (!c.data.empty())
        crc = crc32(crc, c.data.data(), static_cast<uInt>(c.data.size()));
    PutBe32(out, static_cast<std::uint32_t>(crc));
    return out;
}

inline Bytes Serialize(const std::vector<Chunk>& chunks) {
    Bytes out = kSignature;
    for (const Chunk& c : chunks) {
        const Bytes b = ChunkBytes(c);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// A PAM file of any depth and maxval; 16-bit samples are big-endian.
struct Pam {
    int width = 0, height = 0, depth = 0, maxval = 0;
    std::vector<unsigned> samples;
    unsigned At(int x, int y, int c) const {
        return samples[(static_cast<std::size_t>(y) * width + x) * depth + c];
    }
};

inline Pam ReadPam(const std::string& name) {
    const Bytes data = ReadFixture(name);
    const std::string text(data.begin(), data.end());
    const auto end = text.find("ENDHDR\n");
    Pam p;
    if (text.rfind("P7\n", 0) != 0 || end == std::string::npos)
        return p;
    std::istringstream head(text.substr(3, end - 3));
    std::string key;
    while (head >> key) {
        if (key == "WIDTH")
            head >> p.width;
        else if (key == "HEIGHT")
            head >> p.height;
        else if (key == "DEPTH")
            head >> p.depth;
        else if (key == "MAXVAL")
            head >> p.maxval;
        else
            head >> key;
    }
    const std::size_t bytes = p.maxval > 255 ? 2 : 1;
    for (std::size_t at = end + 7; at + bytes <= data.size(); at += bytes)
        p.samples.push_back(bytes == 2 ? (data[at] << 8 | data[at + 1]) : data[at]);
    return p;
}

// The gamma table of a file gamma, as the display gamma of 2.2 has it.
inline std::vector<std::uint8_t> GammaTable(std::uint32_t gAMA) {
    std::vector<std::uint8_t> t(256);
    const double exponent = 1.0 / (static_cast<double>(static_cast<float>(gAMA / 100000.0)) * 2.2f);
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<std::uint8_t>(std::nearbyint(std::pow(i / 255.0, exponent) * 255));
    return t;
}

// What a decoded fixture shows: the reference's samples scaled to 8 bits
// (16-bit ones by x * 255 div 65535, packed grey by its maxval), the gamma
// of the file's gAMA chunk on colours (not on alpha), grey with alpha shown
// without its alpha, alpha 255 where the bitmap has none.
inline Rgba Expected(const std::string& pngName, const std::string& pamName) {
    const Pam pam = ReadPam(pamName);
    const std::vector<Chunk> chunks = ParseChunks(ReadFixture(pngName));
    const int colorType = chunks.at(0).data.at(9);
    std::vector<std::uint8_t> gamma(256);
    for (int i = 0; i < 256; ++i)
        gamma[i] = static_cast<std::uint8_t>(i);
    for (const Chunk& c : chunks) {
        if (c.type == "gAMA")
            gamma = GammaTable(Be32(c.data.data()));
    }
    auto to8 = [&](unsigned v) {
        return static_cast<std::uint8_t>(pam.maxval == 65535 ? v * 255 / 65535
                                                             : v * 255 / pam.maxval);
    };
    Rgba r{pam.width, pam.height, {}};
    for (int y = 0; y < pam.height; ++y) {
        for (int x = 0; x < pam.width; ++x) {
            std::uint8_t rgba[4] = {0, 0, 0, 255};
            if (pam.depth <= 2) {
                rgba[0] = rgba[1] = rgba[2] = gamma[to8(pam.At(x, y, 0))];
            } else {
                for (int c = 0; c < 3; ++c)
                    rgba[c] = gamma[to8(pam.At(x, y, c))];
                if (colorType == 6)
                    rgba[3] = to8(pam.At(x, y, 3));
            }
            r.pixels.insert(r.pixels.end(), rgba, rgba + 4);
        }
    }
    return r;
}

inline std::unique_ptr<TPNGGraphic> Load(const Bytes& file) {
    auto g = std::make_unique<TPNGGraphic>();
    qz::TMemoryStream s(file);
    g->LoadFromStream(s);
    return g;
}

}  // namespace pngtest
