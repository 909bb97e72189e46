// Hostile pictures: what loading (and for a metafile, drawing at its own size)
// costs for the files that once took tens of seconds (long texts, scan floods,
// strips and rows on shared bytes, a channel inflating past its picture, chunk
// floods, shapes of millions of points, floods of fonts), beside sound files
// of the same kind. Ours only, no peer: the rows print time and bytes per
// second of file, which the README's bound (a few seconds per megabyte at
// most) is read against. Each row's outcome (drawn, or refused with its
// message) is printed once before timing.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/ImageFormatsPNG.h"
#include "imaging/ImageFormatsPSD.h"
#include "imaging/ImageFormatsSGI.h"
#include "imaging/ImageFormatsTIFF.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/jpeg.h"
#include "platform/graphics/metafile.h"
#include "platform/qtgraphics/text_engine_qt.h"
#include "tests/support/hostile_writers.h"

namespace {

using qz::test::HostileBytes;

// Loads `file` with a new picture of the row's kind, and draws a metafile at
// its own size; returns what it ended in.
using Load = std::function<std::string(const HostileBytes&)>;

std::string DrawMetafile(const HostileBytes& file) {
    qz::TMetafile mf;
    qz::TBitmap canvas;
    try {
        const qz::TDecodeBudget load;
        qz::TMemoryStream s(file);
        mf.LoadFromStream(s);
        canvas.SetPixelFormat(qz::pf24bit);
        canvas.SetSize(mf.Width(), mf.Height());
        canvas.Canvas().StretchDraw(qz::Rect(0, 0, mf.Width(), mf.Height()), mf);
    } catch (const qz::Exception& e) {
        return e.what();
    }
    return mf.Warning().empty() ? "drawn" : mf.Warning();
}

template <class T>
std::string LoadRaster(const HostileBytes& file) {
    T picture;
    try {
        qz::TMemoryStream s(file);
        picture.LoadFromStream(s);
    } catch (const qz::Exception& e) {
        return e.what();
    }
    return "decoded";
}

void Run(benchmark::State& state, const HostileBytes& file, const Load& load) {
    for (auto _ : state)
        benchmark::DoNotOptimize(load(file));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(file.size()));
}

struct Row {
    const char* name;
    HostileBytes file;
    Load load;
};

std::vector<Row>& Rows() {
    using qz::test::DeflatedZeros;
    using qz::test::EmfText;
    using qz::test::GammaFloodPng;
    using qz::test::JpegTiff;
    using qz::test::ProgressiveGreyJpeg;
    using qz::test::Psp;
    using qz::test::SharedRowSgi;
    using qz::test::SharedStripTiff;
    static std::vector<Row> rows = [] {
        const std::string millions(16000000, 'W'), capped(4000000, 'H'), line(80, 'W');
        const HostileBytes flood = ProgressiveGreyJpeg(4096, 2000);
        std::vector<Row> r;
        r.push_back({"emf/16M letters across the canvas",
                     EmfText(960, -12, 0, -100000, 400, millions), DrawMetafile});
        r.push_back({"emf/16M letters below the canvas", EmfText(960, -12, 0, 0, 100000, millions),
                     DrawMetafile});
        r.push_back({"emf/16M letters turned 30 degrees", EmfText(960, -12, 300, 0, 900, millions),
                     DrawMetafile});
        r.push_back({"emf/4M letters at the capped font", EmfText(960, -4096, 0, 0, 0, capped),
                     DrawMetafile});
        r.push_back({"emf/sound: 80 letters 500 times", EmfText(960, -12, 0, 10, 400, line, 500),
                     DrawMetafile});
        r.push_back({"emf/polygon of 4,500,000 points", qz::test::EmfPoints(960, 86, 4500000),
                     DrawMetafile});
        r.push_back({"emf/sound: polygon of 200,004 points", qz::test::EmfPoints(960, 86, 200004),
                     DrawMetafile});
        r.push_back(
            {"wmf/50,000 new faces", qz::test::WmfFonts(200, 50000, 1, true), DrawMetafile});
        r.push_back({"emf/50,000 new faces", qz::test::EmfFonts(200, 50000), DrawMetafile});
        r.push_back({"wmf/sound: 200 new faces of 20 texts each",
                     qz::test::WmfFonts(200, 200, 20, true), DrawMetafile});
        r.push_back({"jpeg/4096 square, 2000 scans", flood, LoadRaster<qz::TJPEGImage>});
        r.push_back({"tiff/4096 square, 2000 scans in a strip", JpegTiff(4096, flood),
                     LoadRaster<TTIFFGraphic>});
        r.push_back({"jpeg/sound: 4096 square, 64 scans", ProgressiveGreyJpeg(4096, 64),
                     LoadRaster<qz::TJPEGImage>});
        // Strips, rows and channels on shared bytes, and chunk floods.
        const HostileBytes fill(28000, 0), noops(100000, 0x80);
        r.push_back({"tiff/fax 3: 8000 strips on 28 KB",
                     SharedStripTiff(1, 8000, 1, 3, 1, 8000, fill), LoadRaster<TTIFFGraphic>});
        r.push_back({"tiff/fax 3: the same, lengths differing",
                     SharedStripTiff(1, 8000, 1, 3, 1, 8000, fill, 2), LoadRaster<TTIFFGraphic>});
        r.push_back({"tiff/packbits: 20000 strips of no-ops",
                     SharedStripTiff(1, 20000, 8, 32773, 1, 20000, noops),
                     LoadRaster<TTIFFGraphic>});
        r.push_back(
            {"tiff/jpeg: 650 strips of a 100-scan stream",
             SharedStripTiff(15000, 10400, 8, 7, 16, 650, ProgressiveGreyJpeg(15000, 16, 100)),
             LoadRaster<TTIFFGraphic>});
        r.push_back({"sgi/65535 rows on one 5 MB region", SharedRowSgi(1, 65535, 5000000),
                     LoadRaster<TSGIGraphic>});
        r.push_back({"psp/4x2 channel inflating to 4 GiB",
                     Psp(4, 2, 1, 0xFFFFFFFF, DeflatedZeros(0xFFFFFFFFull)),
                     LoadRaster<TPSPGraphic>});
        r.push_back(
            {"png/2,000,000 gAMA chunks", GammaFloodPng(16, 2000000), LoadRaster<TPNGGraphic>});
        r.push_back(
            {"png/sound: 16 square after one gAMA", GammaFloodPng(16, 1), LoadRaster<TPNGGraphic>});
        return r;
    }();
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    int qtArgc = 3;
    char name[] = "hostile_bench", option[] = "-platform", platform[] = "offscreen";
    char* qtArgv[] = {name, option, platform, nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    qz::InstallQtTextEngine();
    for (Row& row : Rows()) {
        std::printf("%-45s %9zu bytes: %s\n", row.name, row.file.size(),
                    row.load(row.file).c_str());
        benchmark::RegisterBenchmark(row.name, [&row](benchmark::State& s) {
            Run(s, row.file, row.load);
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    qz::SetTextEngine(nullptr);
    return 0;
}
