// TIFF decoding: our reader (TTIFFGraphic) beside libtiff's RGBA interface
// (TIFFReadRGBAImageOriented), on one corpus encoded in memory by libtiff.
// Before timing, every file is decoded by both and the pixels compared (16-bit
// samples through each side's own scaling to 8 bits: ours x * 255 div 65535, libtiff's
// rounded). Prints megapixels per
// second per decoder and our speed as a ratio of libtiff's.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "imaging/ImageFormatsTIFF.h"
#include "platform/graphics/streams.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One corpus entry: the picture's shape and encoding settings, raw as the host-order samples that
// the encoder reads and CheckSame compares against, and tiff as the encoded file.
struct Picture {
    std::string name;
    int width = 0, height = 0;
    int samples = 3;
    int bits = 8;
    int compression = COMPRESSION_NONE;
    int predictor = PREDICTOR_NONE;
    Bytes raw;  // the samples, host order
    Bytes tiff;
};

// A file in memory for libtiff's client I/O.
struct MemoryFile {
    // Points at a byte vector it does not own, with at as the current offset for the procedures
    // below.
    Bytes* data;
    toff_t at = 0;
};

// Copies at most what is left after at: with 100 bytes, at 90 and 16 asked for, 10 are copied, and
// at or past the end nothing is.
tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    const auto n = static_cast<tmsize_t>(std::min<toff_t>(
        static_cast<toff_t>(size), f->data->size() > f->at ? f->data->size() - f->at : 0));
    std::memcpy(buf, f->data->data() + f->at, static_cast<std::size_t>(n));
    f->at += static_cast<toff_t>(n);
    return n;
}

tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    // Grows the vector to reach the end of the write; a gap left by a seek past the end is filled
    // with zeros by the resize.
    if (f->data->size() < f->at + static_cast<toff_t>(size))
        f->data->resize(f->at + static_cast<toff_t>(size));
    std::memcpy(f->data->data() + f->at, buf, static_cast<std::size_t>(size));
    f->at += static_cast<toff_t>(size);
    return size;
}

// SEEK_SET takes off as it is; the new position is kept even when it lies past the end of the
// data.
toff_t SeekProc(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    if (whence == SEEK_CUR)
        off += f->at;
    else if (whence == SEEK_END)
        off += f->data->size();
    f->at = off;
    return off;
}

// Nothing to release: the bytes belong to the Picture.
int CloseProc(thandle_t) {
    return 0;
}

toff_t SizeProc(thandle_t h) {
    return static_cast<MemoryFile*>(h)->data->size();
}

// Returning 0 declines memory mapping, so libtiff reads everything through ReadProc.
int MapProc(thandle_t, void**, toff_t*) {
    return 0;
}

void UnmapProc(thandle_t, void*, toff_t) {}

// The name "memory" only labels libtiff's messages; mode is "w" to encode and "r" to decode.
TIFF* Open(MemoryFile& f, const char* mode) {
    return TIFFClientOpen("memory", mode, &f, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                          MapProc, UnmapProc);
}

// Describes the picture to libtiff from its fields, then writes it one scanline at a time. Grey
// pictures are stored min-is-black and the others RGB, always contiguous.
void Encode(Picture& p) {
    MemoryFile f{&p.tiff};
    TIFF* t = Open(f, "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
    // The predictor tag is set only when a scheme asks for one.
    if (p.predictor != PREDICTOR_NONE)
        TIFFSetField(t, TIFFTAG_PREDICTOR, p.predictor);
    // The strip height is left to libtiff's default for this row size.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    // Bytes per row: 2048 RGB 16-bit pixels give 2048 * 3 * 2 = 12288.
    const std::size_t stride = p.raw.size() / static_cast<std::size_t>(p.height);
    Bytes row(stride);
    for (int y = 0; y < p.height; ++y) {
        // Each row goes through a scratch copy, so whatever the encoder does to the buffer it is
        // given, p.raw stays as it was for CheckSame.
        std::memcpy(row.data(), p.raw.data() + y * stride, stride);
        // A failed row ends the whole program, leaving no half-encoded picture in the corpus.
        if (TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) < 0) {
            std::fprintf(stderr, "tiff_bench: cannot encode %s\n", p.name.c_str());
            std::exit(1);
        }
    }
    // Closing writes what is still pending, so p.tiff is complete only after this.
    TIFFClose(t);
}

// The same generator as the Targa bench: a linear congruential step returning the top 24 bits.
struct Random {
    std::uint32_t state;
    std::uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// Three kinds of sample times four schemes give twelve 2048 x 1536 pictures, plus one 4096 x 4096
// picture: thirteen in all.
std::vector<Picture> MakeCorpus() {
    std::vector<Picture> corpus;
    const int w = 2048, h = 1536;
    // Two waves per channel around 128, plus noise of -4 to 4, clamped to 0..255 and returned as a
    // fraction of 255.
    auto photo = [](int x, int y, int c, Random& r) {
        const double v = 128 + 90 * std::sin(x / (31.0 + 7 * c) + y / 47.0) +
                         30 * std::cos((x + 2 * y) / 113.0 + c);
        return std::clamp(v + static_cast<int>(r.Next() % 9) - 4, 0.0, 255.0) / 255.0;
    };
    struct Kind {
        const char* name;
        int samples, bits;
    };
    struct Scheme {
        const char* name;
        int compression, predictor;
    };
    auto rawOf = [&](const Kind& k, int w, int h) {
        // Seeded again on each call, so the same kind always gets the same noise.
        Random r{1};
        Bytes raw(static_cast<std::size_t>(w) * h * k.samples * (k.bits / 8));
        std::size_t at = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < k.samples; ++c) {
                    const double v = photo(x, y, c, r);
                    // 16-bit samples are written in host byte order. A value of 1.0 becomes 65535
                    // here and 255 at 8 bits, both truncated.
                    if (k.bits == 16) {
                        const auto s = static_cast<std::uint16_t>(v * 65535);
                        std::memcpy(&raw[at], &s, 2);
                        at += 2;
                    } else {
                        raw[at++] = static_cast<std::uint8_t>(v * 255);
                    }
                }
            }
        }
        return raw;
    };
    // Each picture gets its own copy of raw, and is encoded before it joins the corpus.
    auto add = [&](const std::string& name, const Kind& k, const Scheme& s, int w, int h,
                   const Bytes& raw) {
        Picture p;
        p.name = name;
        p.width = w;
        p.height = h;
        p.samples = k.samples;
        p.bits = k.bits;
        p.compression = s.compression;
        p.predictor = s.predictor;
        p.raw = raw;
        Encode(p);
        corpus.push_back(std::move(p));
    };
    const Scheme deflate{"deflate", COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE};
    // The raw samples are made once per kind and shared by its four schemes.
    for (const Kind k : {Kind{"RGB", 3, 8}, Kind{"grey", 1, 8}, Kind{"RGB 16-bit", 3, 16}}) {
        const Bytes raw = rawOf(k, w, h);
        for (const Scheme s :
             {deflate, Scheme{"deflate+predictor", COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL},
              Scheme{"packbits", COMPRESSION_PACKBITS, PREDICTOR_NONE},
              Scheme{"none", COMPRESSION_NONE, PREDICTOR_NONE}}) {
            add(std::string(k.name) + " " + s.name, k, s, w, h, raw);
        }
    }
    // One big picture, where page faults and allocation show.
    const Kind rgb{"RGB", 3, 8};
    // The big picture uses only the plain deflate scheme.
    add("RGB deflate 4096x4096", rgb, deflate, 4096, 4096, rawOf(rgb, 4096, 4096));
    return corpus;
}

// Rewinds the stream so that it can be decoded again in each timed iteration.
std::unique_ptr<TTIFFGraphic> DecodeOurs(qz::TMemoryStream& s) {
    auto g = std::make_unique<TTIFFGraphic>();
    s.SetPosition(0);
    g->LoadFromStream(s);
    return g;
}

// A fresh libtiff handle per call, so each timed decode also reads the file's directory. The
// result holds one packed RGBA word per pixel, top row first.
std::vector<std::uint32_t> DecodeLibtiff(Picture& p) {
    MemoryFile f{&p.tiff};
    TIFF* t = Open(f, "r");
    std::vector<std::uint32_t> out(static_cast<std::size_t>(p.width) * p.height);
    // Failure either to open or to decode ends the program.
    if (!t || !TIFFReadRGBAImageOriented(t, static_cast<std::uint32_t>(p.width),
                                         static_cast<std::uint32_t>(p.height), out.data(),
                                         ORIENTATION_TOPLEFT, 0)) {
        std::fprintf(stderr, "tiff_bench: libtiff cannot decode %s\n", p.name.c_str());
        std::exit(1);
    }
    TIFFClose(t);
    return out;
}

// RGBA, 8 bits, of each side, against what each makes of the raw samples.
bool CheckSame(Picture& p) {
    qz::TMemoryStream s(p.tiff);
    const auto g = DecodeOurs(s);
    const std::vector<std::uint32_t> lib = DecodeLibtiff(p);
    Bytes bgra(static_cast<std::size_t>(p.width) * 4);
    // Sample c of a pixel from raw. A grey picture gives its one sample for all three colours, and
    // 16-bit samples are read from byte 2 * i.
    auto sample = [&](std::size_t pixel, int c) -> unsigned {
        const std::size_t i = pixel * static_cast<std::size_t>(p.samples) +
                              static_cast<std::size_t>(p.samples == 1 ? 0 : c);
        if (p.bits == 8)
            return p.raw[i];
        std::uint16_t v;
        std::memcpy(&v, &p.raw[2 * i], 2);
        return v;
    };
    for (int y = 0; y < p.height; ++y) {
        g->ScanLineToBGRA(y, bgra.data());
        for (int x = 0; x < p.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * p.width + x;
            const std::uint32_t l = lib[i];
            const unsigned libtiff[3] = {TIFFGetR(l), TIFFGetG(l), TIFFGetB(l)};
            for (int c = 0; c < 3; ++c) {
                const unsigned v = sample(i, c);
                // Ours truncates and libtiff rounds, so they often differ on 16-bit values: v =
                // 200 gives 51000 / 65535 = 0 for ours but 83767 / 65535 = 1 for libtiff, while v
                // = 257 gives 1 on both.
                const unsigned oursExpected = p.bits == 16 ? v * 255 / 65535 : v;
                const unsigned libtiffExpected = p.bits == 16 ? (v * 255 + 32767) / 65535 : v;
                // Each decoder is checked against its own expected value, not against the other.
                // In BGRA red is byte 2, so colour c sits at 2 - c.
                if (bgra[4 * x + 2 - c] != oursExpected || libtiff[c] != libtiffExpected) {
                    std::fprintf(stderr,
                                 "tiff_bench: %s: the decoders disagree at %zu (%u: %u %u)\n",
                                 p.name.c_str(), i, v, bgra[4 * x + 2 - c], libtiff[c]);
                    // Stops at the first disagreement, reporting the pixel index, the raw value
                    // and both results.
                    return false;
                }
            }
        }
    }
    return true;
}

std::vector<Picture>& Corpus() {
    // Not const, since DecodeLibtiff and the client I/O take non-const access to the encoded
    // bytes.
    static std::vector<Picture> corpus = MakeCorpus();
    return corpus;
}

void SetRate(benchmark::State& state, const Picture& p) {
    // Megapixels per iteration, which the benchmark library turns into a rate over the run's time.
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(p.width) * p.height / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Ours(benchmark::State& state, Picture* p) {
    // The stream wraps the file outside the loop, so only the decode is timed.
    qz::TMemoryStream s(p->tiff);
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeOurs(s));
    SetRate(state, *p);
}

void BM_Libtiff(benchmark::State& state, Picture* p) {
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeLibtiff(*p));
    SetRate(state, *p);
}

}  // namespace

int main(int argc, char** argv) {
    // A null handler silences libtiff's warnings during both checking and timing.
    TIFFSetWarningHandler(nullptr);
    bool same = true;
    // CheckSame is called first in the expression, so every picture is checked before the program
    // gives up.
    for (Picture& p : Corpus())
        same = CheckSame(p) && same;
    if (!same)
        return 1;
    for (Picture& p : Corpus()) {
        benchmark::RegisterBenchmark(("ours/" + p.name).c_str(), BM_Ours, &p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("libtiff/" + p.name).c_str(), BM_Libtiff, &p)
            ->Unit(benchmark::kMillisecond);
    }
    // Command-line flags are read only after registration, so a filter leaves unrun benchmarks
    // without a time.
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-32s %10s %10s %14s\n", "picture (MP/s; 2048x1536 unless named)", "ours",
                "libtiff", "libtiff/ours");
    for (const Picture& p : Corpus()) {
        const auto ours = reporter.seconds.find("ours/" + p.name);
        const auto lib = reporter.seconds.find("libtiff/" + p.name);
        // Pictures without both times, through filtering or an error, are left out.
        if (ours == reporter.seconds.end() || lib == reporter.seconds.end())
            continue;
        // The default size is 3.145728 MP, so 10 ms per decode prints 314.6; the last column is
        // libtiff's time divided by ours.
        const double mp = static_cast<double>(p.width) * p.height / 1e6;
        // Speed ratio: above 1 means ours is faster.
        std::printf("%-32s %10.1f %10.1f %14.2f\n", p.name.c_str(), mp / (ours->second / 1e3),
                    mp / (lib->second / 1e3), lib->second / ours->second);
    }
    return 0;
}
