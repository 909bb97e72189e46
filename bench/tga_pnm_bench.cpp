// Targa and portable map decoding: our readers (TTargaGraphic, TPPMGraphic)
// beside stb_image, on 2048 x 1536 pictures made in memory (Targa files by
// our writer) and one 4096 x 4096 of each kind. Before timing, every file is decoded by both and
// the pixels compared. Prints megapixels per second per decoder and our speed as a ratio of
// stb_image's (above 1: ours is faster).
#include <benchmark/benchmark.h>
#include <stb_image.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "imaging/ImageFormatsPPM.h"
#include "imaging/ImageFormatsTarga.h"
#include "platform/graphics/streams.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// Each picture is 2048 x 1536 = 3,145,728 pixels, about 3.15 megapixels, unless a corpus entry
// gives its own size.
constexpr int kWidth = 2048, kHeight = 1536;

// One benchmark input. name is the suffix of both benchmark names and the report's key, and targa
// picks which of our readers decodes file. width and height feed only the megapixel rate, so an
// entry of another size must set them to match its file.
struct Picture {
    std::string name;
    bool targa = true;
    Bytes file;
    int width = kWidth, height = kHeight;
};

// A small deterministic generator, so every run times the same files.
struct Random {
    std::uint32_t state;
    // A linear congruential step. It returns the top 24 bits of the state, leaving out the low
    // bits, which in such a generator repeat with short periods.
    std::uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// Sample c of pixel (x, y): photo-like (gradients with noise) or flat UI art
// (rectangles of a few colours).
std::uint8_t Sample(bool photo, int x, int y, int c, Random& r) {
    // Each channel gets its own slopes in x and y plus noise of 0 to 23, wrapped to a byte: x = 9,
    // y = 0, c = 0 gives 1 plus the noise.
    if (photo)
        return static_cast<std::uint8_t>((x * (c + 1) / 9 + y * (3 - c) / 7 + r.Next() % 24) &
                                         0xFF);
    // Tiles of 160 x 96 pixels share a cell number, and every sample is one of 0, 60, 120, 180 or
    // 240. x = 200, y = 100 gives cell 10, so channel 0 is 0 and channel 1 is 60; the long equal
    // runs give run-length coding something to pack.
    const int cell = (x / 160) * 7 + (y / 96) * 3;
    return static_cast<std::uint8_t>(((cell + c) % 5) * 60);
}

// Writes the bitmap through our own Targa writer, compressed or raw, and copies the written stream
// into a byte vector.
Bytes SaveTarga(const qz::TBitmap& b, bool compressed) {
    TTargaGraphic t;
    t.Assign(&b);
    qz::TMemoryStream s;
    t.SaveToStream(s, compressed);
    return Bytes(s.Memory(), s.Memory() + s.Size());
}

// Any depth other than 32 or 24 makes an 8-bit indexed picture; the fixed seed makes the bytes the
// same on every run.
Bytes MakeTarga(int bits, bool photo, bool compressed, int width = kWidth, int height = kHeight) {
    qz::TBitmap b;
    b.SetPixelFormat(bits == 32 ? qz::pf32bit : bits == 24 ? qz::pf24bit : qz::pf8bit);
    b.SetSize(width, height);
    Random r{7};
    const int bytes = bits / 8;
    for (int y = 0; y < height; ++y) {
        auto* row = static_cast<std::uint8_t*>(b.ScanLine(y));
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < bytes; ++c)
                row[x * bytes + c] = Sample(photo, x, y, c, r);
        }
    }
    // At 8 bits the samples are palette indexes; entry i is red i, green 255 - i, and blue i * 3
    // wrapped to a byte.
    if (bits == 8) {
        qz::TPaletteEntry entries[256];
        for (int i = 0; i < 256; ++i)
            entries[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                          static_cast<std::uint8_t>(i * 3), 0};
        b.SetPalette(qz::CreatePalette(entries));
    }
    return SaveTarga(b, compressed);
}

// A binary portable map: "P6" for three samples, else "P5", then the size and a maximum of 255,
// then photo-like samples row after row. 2048 x 1536 in P6 is a 17-byte header plus 9,437,184
// sample bytes.
Bytes MakePNM(int samples, int width = kWidth, int height = kHeight) {
    std::string head = "P" + std::to_string(samples == 3 ? 6 : 5) + "\n" + std::to_string(width) +
                       " " + std::to_string(height) + "\n255\n";
    Bytes out(head.begin(), head.end());
    Random r{11};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < samples; ++c)
                out.push_back(Sample(true, x, y, c, r));
        }
    }
    return out;
}

const std::vector<Picture>& Corpus() {
    // Built once, on the first call. The vector is never changed afterwards, so the Picture
    // addresses handed to the benchmarks stay valid.
    static const std::vector<Picture> corpus = [] {
        std::vector<Picture> c;
        c.push_back({"tga-rle24-photo", true, MakeTarga(24, true, true)});
        c.push_back({"tga-rle24-flat", true, MakeTarga(24, false, true)});
        c.push_back({"tga-rle32-photo", true, MakeTarga(32, true, true)});
        c.push_back({"tga-rle32-flat", true, MakeTarga(32, false, true)});
        c.push_back({"tga-raw24-photo", true, MakeTarga(24, true, false)});
        c.push_back({"tga-rle8-cmap-flat", true, MakeTarga(8, false, true)});
        c.push_back({"pnm-p6", false, MakePNM(3)});
        c.push_back({"pnm-p5", false, MakePNM(1)});
        // Big pictures, where page faults and allocation show.
        c.push_back(
            {"tga-rle24-photo-4096", true, MakeTarga(24, true, true, 4096, 4096), 4096, 4096});
        c.push_back({"pnm-p6-4096", false, MakePNM(3, 4096, 4096), 4096, 4096});
        return c;
    }();
    return corpus;
}

// The stream is rewound first, so one stream can be decoded again in every timed iteration; the
// graphic is freed when the caller drops it.
std::unique_ptr<TImageFileGraphic> DecodeOurs(const Picture& p, qz::TMemoryStream& s) {
    std::unique_ptr<TImageFileGraphic> g;
    if (p.targa)
        g = std::make_unique<TTargaGraphic>();
    else
        g = std::make_unique<TPPMGraphic>();
    s.SetPosition(0);
    g->LoadFromStream(s);
    return g;
}

// stb_image is asked for four channels whatever the file holds, so its rows line up with our BGRA
// scanlines; the sizes must agree before any pixel is compared.
bool CheckSame(const Picture& p) {
    qz::TMemoryStream s(p.file);
    const auto ours = DecodeOurs(p, s);
    int w = 0, h = 0, n = 0;
    stbi_uc* stb =
        stbi_load_from_memory(p.file.data(), static_cast<int>(p.file.size()), &w, &h, &n, 4);
    if (!stb || w != ours->Width() || h != ours->Height()) {
        std::fprintf(stderr, "tga_pnm_bench: %s: stb_image cannot read it the same size\n",
                     p.name.c_str());
        stbi_image_free(stb);
        return false;
    }
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(w) * 4);
    bool same = true;
    // Stops at the first differing pixel, which is the only one reported.
    for (int y = 0; y < h && same; ++y) {
        ours->ScanLineToBGRA(y, bgra.data());
        const stbi_uc* row = stb + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w && same; ++x) {
            const std::uint8_t* o = bgra.data() + 4 * x;
            // Our bytes are blue, green, red, alpha; stb_image's are red, green, blue, alpha.
            same = o[2] == row[4 * x] && o[1] == row[4 * x + 1] && o[0] == row[4 * x + 2] &&
                   o[3] == row[4 * x + 3];
            if (!same)
                std::fprintf(stderr, "tga_pnm_bench: %s: pixel %d,%d differs\n", p.name.c_str(), x,
                             y);
        }
    }
    stbi_image_free(stb);
    return same;
}

// For the default size: 2048 * 1536 / 1e6 = 3.145728.
double Megapixels(const Picture& p) {
    return static_cast<double>(p.width) * p.height / 1e6;
}

void SetRate(benchmark::State& state, const Picture& p) {
    // An iteration-invariant rate is multiplied by the iteration count and divided by the run's
    // time, giving megapixels per second.
    state.counters["MP/s"] =
        benchmark::Counter(Megapixels(p), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Ours(benchmark::State& state, const Picture* p) {
    // The stream wraps the file once, outside the loop, so only decoding is timed.
    qz::TMemoryStream s(p->file);
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeOurs(*p, s));
    SetRate(state, *p);
}

void BM_Stb(benchmark::State& state, const Picture* p) {
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        // Here stb_image keeps the file's own channel count (0 asks for no expansion), so the
        // timed decode adds no alpha channel.
        stbi_uc* pixels =
            stbi_load_from_memory(p->file.data(), static_cast<int>(p->file.size()), &w, &h, &n, 0);
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    SetRate(state, *p);
}

}  // namespace

int main(int argc, char** argv) {
    bool same = true;
    // CheckSame is called first in the expression, so every picture is checked and every mismatch
    // reported before the program gives up.
    for (const Picture& p : Corpus())
        same = CheckSame(p) && same;
    if (!same)
        return 1;
    for (const Picture& p : Corpus()) {
        benchmark::RegisterBenchmark(("ours/" + p.name).c_str(), BM_Ours, &p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("stb_image/" + p.name).c_str(), BM_Stb, &p)
            ->Unit(benchmark::kMillisecond);
    }
    // Flags such as a filter are read after registration, so filtered-out benchmarks leave no
    // entry in the reporter.
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-24s %10s %10s %16s\n", "picture (MP/s)", "ours", "stb_image",
                "stb_image/ours");
    for (const Picture& p : Corpus()) {
        const double mp = Megapixels(p);
        const auto ours = reporter.seconds.find("ours/" + p.name);
        const auto stb = reporter.seconds.find("stb_image/" + p.name);
        // Pictures missing a time for either decoder, because they were filtered out or failed,
        // get no line.
        if (ours == reporter.seconds.end() || stb == reporter.seconds.end())
            continue;
        // The times are milliseconds per iteration, the benchmarks' unit: 3.145728 MP decoded in
        // 10 ms prints 314.6. The last column is stb_image's time divided by ours.
        std::printf("%-24s %10.1f %10.1f %16.2f\n", p.name.c_str(), mp / (ours->second / 1e3),
                    mp / (stb->second / 1e3), stb->second / ours->second);
    }
    return 0;
}
