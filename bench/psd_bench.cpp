// Photoshop decoding: our reader (TPSDGraphic) beside stb_image, on files
// made in memory (2048 x 1536 RGB, RGBA and 16-bit RGB, raw and packbits).
// Before timing, every file is decoded by both and the pixels compared
// (16-bit samples through our x * 255 div 65535). Prints megapixels per
// second and our speed as a ratio of stb_image's. stb_image reads no
// packbits of 16 bits: that file is timed for ours only.
#include <benchmark/benchmark.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "imaging/ImageFormatsPSD.h"
#include "platform/graphics/streams.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// When `stbReads` is false, the comparison is skipped and stb_image is not timed.
struct Picture {
    std::string name;
    int width = 0, height = 0, channels = 3, depth = 8;
    bool packed = false;
    bool stbReads = true;
    Bytes psd;
};

struct Random {
    std::uint32_t state;
    std::uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// Put16 writes the low 16 bits big-endian, and Put32 writes its two halves, high half first.
void Put16(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void Put32(Bytes& out, std::uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

// Packbits: runs of three or more equal bytes, literals between.
Bytes Packbits(const std::uint8_t* row, std::size_t n) {
    Bytes out;
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 3) {
            out.push_back(static_cast<std::uint8_t>(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        std::size_t k = i;
        // A literal stops where three equal bytes begin, so they can become a run. It always takes
        // at least one byte, because position i starts no triple.
        while (k < n && k - i < 128 && !(k + 2 < n && row[k] == row[k + 1] && row[k] == row[k + 2]))
            ++k;
        out.push_back(static_cast<std::uint8_t>(k - i - 1));
        out.insert(out.end(), row + i, row + k);
        i = k;
    }
    return out;
}

// A version 1 file: RGB mode, planes of big-endian samples.
Bytes Encode(const Picture& p, const std::vector<Bytes>& planes) {
    // The header is the signature, version 1, six zero bytes, channel count, height, width, depth,
    // and colour mode 3.
    Bytes out = {'8', 'B', 'P', 'S'};
    Put16(out, 1);
    out.insert(out.end(), 6, 0);
    Put16(out, static_cast<unsigned>(p.channels));
    Put32(out, static_cast<std::uint32_t>(p.height));
    Put32(out, static_cast<std::uint32_t>(p.width));
    Put16(out, static_cast<unsigned>(p.depth));
    Put16(out, 3);
    // The three sections after the header are written with zero length, so the image data follows
    // at once.
    for (int section = 0; section < 3; ++section)
        Put32(out, 0);
    // Compression 0 is raw planes and 1 is packbits.
    Put16(out, p.packed ? 1 : 0);
    if (!p.packed) {
        for (const Bytes& plane : planes)
            out.insert(out.end(), plane.begin(), plane.end());
        return out;
    }
    // This is bytes per row, for example 2048 * 2 = 4096 at 16 bits.
    const std::size_t row = planes[0].size() / static_cast<std::size_t>(p.height);
    std::vector<Bytes> rows;
    for (const Bytes& plane : planes) {
        for (int y = 0; y < p.height; ++y)
            rows.push_back(Packbits(plane.data() + static_cast<std::size_t>(y) * row, row));
    }
    // The 16-bit byte counts for every row of every plane come first, plane by plane, then all the
    // row data in the same order.
    for (const Bytes& r : rows)
        Put16(out, static_cast<unsigned>(r.size()));
    for (const Bytes& r : rows)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

std::vector<Picture> MakeCorpus() {
    std::vector<Picture> corpus;
    Random r{1};
    // Photo-like colour with some noise; alpha of opaque panels on a clear
    // ground (stb_image takes a white matte out of partly clear pixels).
    auto sample = [&r](int x, int y, int c, int depth) -> unsigned {
        if (c == 3) {
            const bool inside = x % 160 < 150 && y % 48 < 40;
            return inside ? (depth == 16 ? 65535u : 255u) : 0u;
        }
        const double v = 0.5 + 0.35 * std::sin(x / (31.0 + 7 * c) + y / 47.0) +
                         0.12 * std::cos((x + 2 * y) / 113.0 + c);
        const double full = depth == 16 ? 65535.0 : 255.0;
        const double noise = static_cast<int>(r.Next() % 9) - 4;
        return static_cast<unsigned>(
            std::clamp(v * full + noise * (depth == 16 ? 257 : 1), 0.0, full));
    };
    // Each channel is built as a whole plane. `r` is shared, so every file gets fresh noise.
    auto add = [&](Picture p) {
        const int bytes = p.depth / 8;
        std::vector<Bytes> planes(static_cast<std::size_t>(p.channels));
        for (int c = 0; c < p.channels; ++c) {
            Bytes& plane = planes[static_cast<std::size_t>(c)];
            plane.reserve(static_cast<std::size_t>(p.width) * p.height * bytes);
            for (int y = 0; y < p.height; ++y) {
                for (int x = 0; x < p.width; ++x) {
                    const unsigned v = sample(x, y, c, p.depth);
                    if (bytes == 2)
                        plane.push_back(static_cast<std::uint8_t>(v >> 8));
                    plane.push_back(static_cast<std::uint8_t>(v));
                }
            }
        }
        p.psd = Encode(p, planes);
        corpus.push_back(std::move(p));
    };
    for (bool packed : {false, true}) {
        const std::string how = packed ? " packbits" : " raw";
        add({"RGB 2048x1536" + how, 2048, 1536, 3, 8, packed, true, {}});
        add({"RGBA 2048x1536" + how, 2048, 1536, 4, 8, packed, true, {}});
        // stbReads is false for the packbits 16-bit file, so that file is timed for ours only.
        add({"RGB 16-bit 2048x1536" + how, 2048, 1536, 3, 16, packed, !packed, {}});
    }
    // One big picture, where page faults and allocation show.
    add({"RGB 4096x4096 packbits", 4096, 4096, 3, 8, true, true, {}});
    return corpus;
}

std::unique_ptr<TPSDGraphic> DecodeOurs(qz::TMemoryStream& s) {
    auto g = std::make_unique<TPSDGraphic>();
    // The stream is rewound so BM_Ours can reuse one stream on every iteration.
    s.SetPosition(0);
    g->LoadFromStream(s);
    return g;
}

Bytes OursRGBA(const TPSDGraphic& g) {
    Bytes out(static_cast<std::size_t>(g.Width()) * g.Height() * 4);
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(g.Width()) * 4);
    for (int y = 0; y < g.Height(); ++y) {
        g.ScanLineToBGRA(y, bgra.data());
        for (int x = 0; x < g.Width(); ++x) {
            std::uint8_t* o = &out[(static_cast<std::size_t>(y) * g.Width() + x) * 4];
            o[0] = bgra[4 * x + 2];
            o[1] = bgra[4 * x + 1];
            o[2] = bgra[4 * x];
            o[3] = bgra[4 * x + 3];
        }
    }
    return out;
}

bool CheckSame(const Picture& p) {
    // Files stb_image cannot read count as agreeing.
    if (!p.stbReads)
        return true;
    qz::TMemoryStream stream(p.psd);
    const Bytes ours = OursRGBA(*DecodeOurs(stream));
    int w, h, n;
    // The buffer is sized from our decode, and stb_image's output is copied to that length on the
    // assumption that the dimensions match.
    Bytes stb(ours.size());
    if (p.depth == 16) {
        std::uint16_t* s =
            stbi_load_16_from_memory(p.psd.data(), static_cast<int>(p.psd.size()), &w, &h, &n, 4);
        if (!s)
            return false;
        for (std::size_t i = 0; i < stb.size(); ++i)
            stb[i] = static_cast<std::uint8_t>(s[i] * 255u / 65535u);
        stbi_image_free(s);
    } else {
        std::uint8_t* s =
            stbi_load_from_memory(p.psd.data(), static_cast<int>(p.psd.size()), &w, &h, &n, 4);
        if (!s)
            return false;
        std::copy(s, s + stb.size(), stb.begin());
        stbi_image_free(s);
    }
    if (ours != stb)
        std::fprintf(stderr, "psd_bench: %s: the decoders disagree\n", p.name.c_str());
    return ours == stb;
}

const std::vector<Picture>& Corpus() {
    static const std::vector<Picture> corpus = MakeCorpus();
    return corpus;
}

void SetRate(benchmark::State& state, const Picture& p) {
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(p.width) * p.height / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Ours(benchmark::State& state, const Picture* p) {
    // The stream is made once, outside the timed loop.
    qz::TMemoryStream s(p->psd);
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeOurs(s));
    SetRate(state, *p);
}

// stb_image into the formats our bitmaps hold: 3 or 4 bytes a pixel.
void BM_Stb(benchmark::State& state, const Picture* p) {
    for (auto _ : state) {
        int w, h, n;
        // Four channels are asked for only when the file has alpha. Otherwise three are requested,
        // as for RGB.
        std::uint8_t* s = stbi_load_from_memory(p->psd.data(), static_cast<int>(p->psd.size()), &w,
                                                &h, &n, p->channels == 4 ? 4 : 3);
        benchmark::DoNotOptimize(s);
        stbi_image_free(s);
    }
    SetRate(state, *p);
}

}  // namespace

int main(int argc, char** argv) {
    bool same = true;
    for (const Picture& p : Corpus())
        same = CheckSame(p) && same;
    if (!same)
        return 1;
    for (const Picture& p : Corpus()) {
        benchmark::RegisterBenchmark(("ours/" + p.name).c_str(), BM_Ours, &p)
            ->Unit(benchmark::kMillisecond);
        if (p.stbReads) {
            benchmark::RegisterBenchmark(("stb_image/" + p.name).c_str(), BM_Stb, &p)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-34s %10s %10s %14s\n", "picture (MP/s)", "ours", "stb_image",
                "stb_image/ours");
    for (const Picture& p : Corpus()) {
        const double mp = static_cast<double>(p.width) * p.height / 1e6;
        const auto ours = reporter.seconds.find("ours/" + p.name);
        const auto stb = reporter.seconds.find("stb_image/" + p.name);
        // A picture our decoder did not run for is skipped. One without an stb_image time prints
        // dashes.
        if (ours == reporter.seconds.end())
            continue;
        if (stb == reporter.seconds.end()) {
            std::printf("%-34s %10.1f %10s %14s\n", p.name.c_str(), mp / (ours->second / 1e3), "-",
                        "-");
            continue;
        }
        // Above 1 in the last column means ours took less time. For example, 40 ms for stb_image
        // against 20 ms for ours prints 2.00.
        std::printf("%-34s %10.1f %10.1f %14.2f\n", p.name.c_str(), mp / (ours->second / 1e3),
                    mp / (stb->second / 1e3), stb->second / ours->second);
    }
    return 0;
}
