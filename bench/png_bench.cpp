// PNG decoding: our reader (TPNGGraphic) beside libpng's simplified API and
// stb_image, on a corpus made in memory plus the program's own pictures (the
// skin folder and the forms' pictures, all decoded in turn as a start-up
// does). Before timing, every file is decoded by all three and the pixels
// compared (16-bit samples through each decoder's own scaling to 8 bits).
// Prints megapixels per second per decoder and each peer's time over ours
// (above 1: ours is faster).
#include <benchmark/benchmark.h>
#include <png.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "imaging/ImageFormatsPNG.h"
#include "platform/graphics/streams.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A Picture is either one file in `png`, described by the header fields, or a set in `files`. A
// set's own size is 0 x 0.
struct Picture {
    std::string name;
    int width = 0, height = 0;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    Bytes png;
    // A set of files decoded one after another instead of `png`.
    std::vector<Picture> files;

    // This sums over nested files, so a set reports the total of its members. For example, 2048 x
    // 1536 gives 3.145728.
    double Megapixels() const {
        double mp = static_cast<double>(width) * height / 1e6;
        for (const Picture& f : files)
            mp += f.Megapixels();
        return mp;
    }
};

// A small deterministic generator, so every run times the same files.
struct Random {
    std::uint32_t state;
    std::uint32_t Next() {
        // The low bits of a power-of-two linear congruential generator repeat with short periods,
        // so only the top 24 bits are returned.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Encodes rows of samples (16-bit ones big-endian) with libpng's full
// writer: its default adaptive filters and compression level.
Bytes Encode(const Picture& p, const Bytes& samples, const std::vector<png_color>& palette) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on any error. The process exits, because an incomplete corpus would
    // make the comparison meaningless.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fprintf(stderr, "png_bench: cannot encode %s\n", p.name.c_str());
        std::exit(1);
    }
    png_set_write_fn(png, &out, WriteToVector, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height),
                 p.bitDepth, p.colorType, p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    // The stride is derived from the sample count. This holds because `samples` is exactly
    // `height` rows: 2048-wide 8-bit RGB gives 6144 bytes.
    const std::size_t stride = samples.size() / static_cast<std::size_t>(p.height);
    std::vector<png_bytep> rows(static_cast<std::size_t>(p.height));
    for (int y = 0; y < p.height; ++y)
        rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(samples.data()) + y * stride;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// This returns samples per pixel as stored in the file. A palette pixel is one index, and the
// default case covers RGB with alpha.
int Channels(int colorType) {
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_PALETTE:
            return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        default:
            return 4;
    }
}

// The corpus: a photo-like picture, flat interface art like the skins,
// noise, 16-bit RGBA, an 8-bit palette, and interlaced variants.
std::vector<Picture> MakeCorpus() {
    std::vector<Picture> corpus;
    // `add` calls `sample(x, y, c)` in row, pixel, channel order, writes 16-bit values high byte
    // first, then encodes and appends the picture.
    auto add = [&](Picture p, auto sample, std::vector<png_color> palette = {}) {
        const int n = Channels(p.colorType), bytes = p.bitDepth / 8;
        // For example, 1024 x 768 RGBA at 16 bits comes to 1024 * 768 * 4 * 2 = 6,291,456 bytes.
        Bytes s(static_cast<std::size_t>(p.width) * p.height * n * bytes);
        std::size_t at = 0;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                for (int c = 0; c < n; ++c) {
                    const unsigned v = sample(x, y, c);
                    if (bytes == 2)
                        s[at++] = static_cast<std::uint8_t>(v >> 8);
                    s[at++] = static_cast<std::uint8_t>(v);
                }
            }
        }
        p.png = Encode(p, s, palette);
        corpus.push_back(std::move(p));
    };

    Random r{1};
    // This builds smooth waves plus noise in -4..+4, clamped to 0..255. `r` is captured by
    // reference, so the interlaced and 4096 photos continue the sequence and get different noise.
    auto photo = [&r](int x, int y, int c) {
        const double v = 128 + 90 * std::sin(x / (31.0 + 7 * c) + y / 47.0) +
                         30 * std::cos((x + 2 * y) / 113.0 + c);
        return static_cast<unsigned>(
            std::clamp(v + static_cast<int>(r.Next() % 9) - 4, 0.0, 255.0));
    };
    add({"photo 2048x1536 RGB", 2048, 1536, PNG_COLOR_TYPE_RGB, 8, false, {}, {}}, photo);
    add({"photo 2048x1536 RGB interlaced", 2048, 1536, PNG_COLOR_TYPE_RGB, 8, true, {}, {}}, photo);

    // Buttons and panels: flat fills, one-pixel borders, a soft shadow in
    // the alpha.
    auto flat = [](int x, int y, int c) -> unsigned {
        // The art tiles 160 x 48 cells with a 150 x 40 panel in each. Alpha is 255 inside the
        // panel, 96 in a 4-pixel band right of and below it, and 0 elsewhere.
        const int cx = x % 160, cy = y % 48;
        const bool border = cx == 0 || cy == 0 || cx == 150 || cy == 40;
        const bool inside = cx < 150 && cy < 40;
        if (c == 3)
            return inside ? 255u : (cx < 154 && cy < 44 ? 96u : 0u);
        static const unsigned fill[3] = {0x3A, 0x6E, 0xA5}, edge[3] = {0x1C, 0x36, 0x52};
        if (!inside)
            return 0;
        // The top 20 rows of a panel are lighter by 24, so the first fill channel 0x3A becomes
        // 0x52.
        return border ? edge[c] : fill[c] + (cy < 20 ? 24u : 0u);
    };
    add({"flat UI art 1024x768 RGBA", 1024, 768, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {}, {}}, flat);
    add({"flat UI art 1024x768 RGBA interlaced",
         1024,
         768,
         PNG_COLOR_TYPE_RGB_ALPHA,
         8,
         true,
         {},
         {}},
        flat);

    Random noise{7};
    // Noise barely compresses, so this file tests decoding of near-incompressible data.
    add({"noise 1024x1024 RGB", 1024, 1024, PNG_COLOR_TYPE_RGB, 8, false, {}, {}},
        [&noise](int, int, int) { return noise.Next() & 255u; });

    Random wide{3};
    add({"RGBA 16-bit 1024x768", 1024, 768, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, {}, {}},
        [&wide](int x, int y, int c) -> unsigned {
            // Colour swings around 32768 by up to 30000, plus 0..63 noise, so it never passes
            // 65535. Alpha ramps by 64 per pixel and wraps every 1024 pixels.
            const double v = 32768 + 30000 * std::sin(x / (41.0 + 5 * c) + y / 59.0);
            return c == 3 ? static_cast<unsigned>(x * 64 % 65536)
                          : static_cast<unsigned>(v) + (wide.Next() & 63u);
        });

    std::vector<png_color> palette(256);
    for (int i = 0; i < 256; ++i) {
        // Entry i is (i, 255 - i, i * 7 truncated to a byte).
        palette[static_cast<std::size_t>(i)] = {
            static_cast<png_byte>(i), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 7)};
    }
    Random idx{5};
    auto indexed = [&idx](int x, int y, int) -> unsigned {
        // This draws diagonal bands 8 pixels wide, with the low bit flipped on about one call in
        // five. `%` binds before `^`, so the index stays in 0..255.
        return (x / 8 + y / 8) % 256 ^ (idx.Next() % 5 == 0 ? 1u : 0u);
    };
    add({"palette 8-bit 1024x768", 1024, 768, PNG_COLOR_TYPE_PALETTE, 8, false, {}, {}}, indexed,
        palette);
    add({"palette 8-bit 1024x768 interlaced", 1024, 768, PNG_COLOR_TYPE_PALETTE, 8, true, {}, {}},
        indexed, palette);

    // One big picture, where page faults and allocation show.
    add({"photo 4096x4096 RGB", 4096, 4096, PNG_COLOR_TYPE_RGB, 8, false, {}, {}}, photo);

    // The program's pictures as they are: the skin folder and the forms'.
    Picture program{"program's pictures", 0, 0, 0, 8, false, {}, {}};
    // The folder paths join the build's source-directory macro to the literal by string
    // concatenation.
    for (const char* folder : {QZ_SOURCE_DIR "/skin", QZ_SOURCE_DIR "/app/forms"}) {
        std::vector<std::filesystem::path> paths;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() == ".png")
                paths.push_back(entry.path());
        }
        // Sorting fixes the decode order, so every run times the same sequence.
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) {
            std::ifstream in(path, std::ios::binary);
            Picture f{path.filename().string(), 0, 0, 0, 8, false, {}, {}};
            f.png.assign(std::istreambuf_iterator<char>(in), {});
            // 33 bytes covers the 8-byte signature and the whole IHDR chunk: 4-byte length, 4-byte
            // type, 13 bytes of data and 4 bytes of CRC. The header fields below are read straight
            // from it.
            if (f.png.size() < 33) {
                std::fprintf(stderr, "png_bench: cannot read %s\n", path.c_str());
                std::exit(1);
            }
            const auto be32 = [&](std::size_t at) {
                return static_cast<int>(f.png[at] << 24 | f.png[at + 1] << 16 | f.png[at + 2] << 8 |
                                        f.png[at + 3]);
            };
            // IHDR data begins at offset 16: width, height, then bit depth at 24, colour type at
            // 25 and interlace method at 28.
            f.width = be32(16);
            f.height = be32(20);
            f.bitDepth = f.png[24];
            f.colorType = f.png[25];
            f.interlaced = f.png[28] != 0;
            program.files.push_back(std::move(f));
        }
    }
    // The file count becomes part of the name and therefore of the benchmark names, for example
    // "program's pictures (N files)".
    program.name += " (" + std::to_string(program.files.size()) + " files)";
    corpus.push_back(std::move(program));
    return corpus;
}

// --- The three decoders, each into its native output. ---

// From a memory stream made once, as libpng and stb_image read the bytes in
// place.
std::unique_ptr<TPNGGraphic> DecodeOurs(qz::TMemoryStream& s) {
    // The stream is rewound so one stream can serve every iteration. Returning the graphic keeps
    // its pixels alive until DoNotOptimize has seen them.
    auto g = std::make_unique<TPNGGraphic>();
    s.SetPosition(0);
    g->LoadFromStream(s);
    return g;
}

// libpng: BGR, BGRA or a colour map, the formats our bitmaps hold.
struct LibpngImage {
    std::unique_ptr<std::uint8_t[]> pixels;
    std::vector<std::uint8_t> colormap;
    png_uint_32 format = 0;
    int width = 0, height = 0;
};

LibpngImage DecodeLibpng(const Picture& p) {
    // The simplified API requires a zeroed png_image with `version` set before the read begins.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    LibpngImage out;
    if (!png_image_begin_read_from_memory(&image, p.png.data(), p.png.size())) {
        std::fprintf(stderr, "png_bench: libpng: %s\n", image.message);
        std::exit(1);
    }
    // 16-bit samples as sRGB values, scaled like ours rather than gamma
    // encoded.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    const bool palette = p.colorType == PNG_COLOR_TYPE_PALETTE;
    // A palette is read as an index per pixel plus a BGR colour map. Other files are read as BGRA
    // if their colour type has alpha, and as BGR if not.
    image.format = palette
                       ? PNG_FORMAT_BGR_COLORMAP
                       : (p.colorType & PNG_COLOR_MASK_ALPHA ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR);
    out.format = image.format;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    // The buffer size follows from the format just chosen and the dimensions, at the minimal
    // stride.
    out.pixels.reset(new std::uint8_t[PNG_IMAGE_SIZE(image)]);
    if (palette)
        out.colormap.resize(PNG_IMAGE_COLORMAP_SIZE(image));
    // A stride of 0 asks for that minimal stride, and the null background leaves any alpha in
    // place.
    if (!png_image_finish_read(&image, nullptr, out.pixels.get(), 0,
                               palette ? out.colormap.data() : nullptr)) {
        std::fprintf(stderr, "png_bench: libpng: %s\n", image.message);
        std::exit(1);
    }
    return out;
}

struct StbImage {
    std::uint8_t* pixels = nullptr;
    int width = 0, height = 0, channels = 0;
    ~StbImage() { stbi_image_free(pixels); }
};

// With `wanted` 0 stb_image keeps the file's channel count. The comparison asks for 4 instead.
void DecodeStb(const Picture& p, StbImage& out, int wanted = 0) {
    out.pixels = stbi_load_from_memory(p.png.data(), static_cast<int>(p.png.size()), &out.width,
                                       &out.height, &out.channels, wanted);
    if (!out.pixels) {
        std::fprintf(stderr, "png_bench: stb_image: %s\n", stbi_failure_reason());
        std::exit(1);
    }
}

// --- The comparison before timing. ---

// Every decoder's pixels as RGBA, 8 bits.
Bytes OursRGBA(const TPNGGraphic& g) {
    // Each row is fetched as BGRA, then blue and red are swapped into RGBA.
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

Bytes LibpngRGBA(const LibpngImage& m) {
    Bytes out(static_cast<std::size_t>(m.width) * m.height * 4);
    const bool alpha = m.format & PNG_FORMAT_FLAG_ALPHA;
    for (std::size_t i = 0; i < static_cast<std::size_t>(m.width) * m.height; ++i) {
        const std::uint8_t* p =
            m.colormap.empty() ? &m.pixels[i * (alpha ? 4 : 3)] : &m.colormap[m.pixels[i] * 3u];
        out[4 * i] = p[2];
        out[4 * i + 1] = p[1];
        out[4 * i + 2] = p[0];
        out[4 * i + 3] = alpha ? p[3] : 255;
    }
    return out;
}

bool CheckSame(const Picture& p) {
    if (!p.files.empty()) {
        bool same = true;
        for (const Picture& f : p.files)
            same = CheckSame(f) && same;
        return same;
    }
    qz::TMemoryStream stream(p.png);
    const Bytes ours = OursRGBA(*DecodeOurs(stream));
    const Bytes libpng = LibpngRGBA(DecodeLibpng(p));
    Bytes stb;
    if (p.bitDepth == 16) {
        // The raw samples, through each decoder's scaling: ours x * 255 div
        // 65535, libpng's rounded (x * 255 + 32895) >> 16.
        int w, h, n;
        std::uint16_t* s =
            stbi_load_16_from_memory(p.png.data(), static_cast<int>(p.png.size()), &w, &h, &n, 4);
        // The expected bytes are built from stb_image's raw 16-bit samples. For example, 32768
        // gives 127 for ours but 128 for libpng, whose value is (8,355,840 + 32,895) >> 16.
        Bytes oursExpected(ours.size()), libpngExpected(ours.size());
        for (std::size_t i = 0; i < ours.size(); ++i) {
            oursExpected[i] = static_cast<std::uint8_t>(s[i] * 255u / 65535u);
            libpngExpected[i] = static_cast<std::uint8_t>((s[i] * 255u + 32895u) >> 16);
        }
        stbi_image_free(s);
        // stb_image's own 8-bit output is not compared for 16-bit files. It serves only as the
        // source of raw samples.
        const bool same = ours == oursExpected && libpng == libpngExpected;
        if (!same)
            std::fprintf(stderr, "png_bench: %s: the decoders disagree\n", p.name.c_str());
        return same;
    }
    StbImage s;
    DecodeStb(p, s, 4);
    // stb_image was asked for 4 channels, so its buffer has ours.size() bytes when the dimensions
    // agree.
    stb.assign(s.pixels, s.pixels + ours.size());
    if (ours != libpng || ours != stb) {
        std::fprintf(stderr, "png_bench: %s: the decoders disagree (libpng %s, stb_image %s)\n",
                     p.name.c_str(), ours == libpng ? "same" : "differs",
                     ours == stb ? "same" : "differs");
        return false;
    }
    return true;
}

// --- Timing. ---

const std::vector<Picture>& Corpus() {
    // The corpus is built once, on the first call. Its elements never move afterwards, so the
    // pointers handed to registered benchmarks stay valid.
    static const std::vector<Picture> corpus = MakeCorpus();
    return corpus;
}

void SetRate(benchmark::State& state, const Picture& p) {
    // An iteration-invariant rate multiplies by the iteration count and divides by time, which
    // gives megapixels per second.
    state.counters["MP/s"] =
        benchmark::Counter(p.Megapixels(), benchmark::Counter::kIsIterationInvariantRate);
}

// The picture's one file, or each of its set.
std::vector<const Picture*> Files(const Picture& p) {
    // The pointers point into `p.files`, or at `p` itself for a single file.
    std::vector<const Picture*> files;
    for (const Picture& f : p.files)
        files.push_back(&f);
    if (files.empty())
        files.push_back(&p);
    return files;
}

void BM_Ours(benchmark::State& state, const Picture* p) {
    // The streams are made before the loop, so only decoding is timed.
    std::vector<std::unique_ptr<qz::TMemoryStream>> streams;
    for (const Picture* f : Files(*p))
        streams.push_back(std::make_unique<qz::TMemoryStream>(f->png));
    for (auto _ : state) {
        for (auto& s : streams)
            benchmark::DoNotOptimize(DecodeOurs(*s));
    }
    SetRate(state, *p);
}

void BM_Libpng(benchmark::State& state, const Picture* p) {
    const auto files = Files(*p);
    for (auto _ : state) {
        for (const Picture* f : files)
            benchmark::DoNotOptimize(DecodeLibpng(*f));
    }
    SetRate(state, *p);
}

void BM_Stb(benchmark::State& state, const Picture* p) {
    const auto files = Files(*p);
    for (auto _ : state) {
        for (const Picture* f : files) {
            // The image is declared inside the loop, so each file's free is timed along with its
            // decode.
            StbImage s;
            DecodeStb(*f, s);
            benchmark::DoNotOptimize(s.pixels);
        }
    }
    SetRate(state, *p);
}

}  // namespace

int main(int argc, char** argv) {
    // Every picture is compared before anything is registered. Any disagreement ends the program
    // with status 1, and nothing is timed.
    bool same = true;
    for (const Picture& p : Corpus())
        same = CheckSame(p) && same;
    if (!same)
        return 1;
    for (const Picture& p : Corpus()) {
        // These "ours/", "libpng/" and "stb_image/" prefixes are the keys `time` looks up below.
        benchmark::RegisterBenchmark(("ours/" + p.name).c_str(), BM_Ours, &p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("libpng/" + p.name).c_str(), BM_Libpng, &p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("stb_image/" + p.name).c_str(), BM_Stb, &p)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-40s %10s %10s %10s %8s %8s\n", "picture (MP/s)", "ours", "libpng", "stb_image",
                "libpng/", "stb/");
    std::printf("%-40s %10s %10s %10s %8s %8s\n", "", "", "", "", "ours", "ours");
    for (const Picture& p : Corpus()) {
        const double mp = p.Megapixels();
        auto time = [&](const std::string& who) {
            // The division by 1e3 below treats each stored value as milliseconds, the unit set at
            // registration.
            const auto it = reporter.seconds.find(who + "/" + p.name);
            return it == reporter.seconds.end() ? 0.0 : it->second;
        };
        const double ours = time("ours"), libpng = time("libpng"), stb = time("stb_image");
        // A row is skipped when any decoder did not run, for example because a filter left it out.
        if (ours <= 0 || libpng <= 0 || stb <= 0)
            continue;
        // For example, 3.15 MP decoded in 20 ms by ours and 30 ms by libpng prints 157.3 and 104.9
        // MP/s and a ratio of 1.50.
        std::printf("%-40s %10.1f %10.1f %10.1f %8.2f %8.2f\n", p.name.c_str(), mp / (ours / 1e3),
                    mp / (libpng / 1e3), mp / (stb / 1e3), libpng / ours, stb / ours);
    }
    return 0;
}
