// The drawing routines against pictures computed by drawing_golden.py from
// their rules: each case replays its calls on a 24-bit bitmap drawn with the
// test's system colours and compares every pixel. A mismatch saves the
// actual picture and a difference picture (BMP) beside the test's temporary
// files and names them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "tests/trayicon/drawing_calls.h"
#include "trayicon/NcCommon.h"
#include "trayicon/NcGrafx.h"

namespace {

struct GoldenCase {
    std::string name;
    int width = 0, height = 0;
    TColor background = 0;
    bool full = true;
    std::vector<std::vector<std::string>> calls;
    std::vector<qz::TRect> results;
    std::vector<TColor> expected;
};

std::vector<GoldenCase> ReadCases(std::vector<TColor>& sysColors) {
    std::ifstream in(std::string(QZ_TRAY_FIXTURES) + "/drawing_golden.txt");
    std::vector<GoldenCase> cases;
    std::string line;
    GoldenCase* c = nullptr;
    bool pixels = false;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string kind;
        if (pixels && line != "end") {
            std::string v;
            while (w >> v)
                c->expected.push_back(static_cast<TColor>(std::stoul(v, nullptr, 16)));
            continue;
        }
        w >> kind;
        if (kind == "syscolors") {
            std::string v;
            while (w >> v)
                sysColors.push_back(static_cast<TColor>(std::stoul(v, nullptr, 16)));
        } else if (kind == "case") {
            cases.emplace_back();
            c = &cases.back();
            std::string bg;
            w >> c->name >> c->width >> c->height >> bg;
            c->background = static_cast<TColor>(std::stoul(bg, nullptr, 16));
        } else if (kind == "full") {
            int v;
            w >> v;
            c->full = v != 0;
        } else if (kind == "call") {
            std::vector<std::string> args;
            std::string a;
            while (w >> a)
                args.push_back(a);
            c->calls.push_back(args);
        } else if (kind == "result") {
            qz::TRect r;
            w >> r.Left >> r.Top >> r.Right >> r.Bottom;
            c->results.push_back(r);
        } else if (kind == "expect") {
            pixels = true;
        } else if (kind == "end") {
            pixels = false;
        }
    }
    return cases;
}

void SaveMismatch(const GoldenCase& c, qz::TBitmap& actual) {
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / "drawing-mismatch";
    std::filesystem::create_directories(dir);
    qz::TBitmap diff;
    diff.SetPixelFormat(qz::pf24bit);
    diff.SetSize(c.width, c.height);
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const TColor want = c.expected[static_cast<std::size_t>(y * c.width + x)];
            diff.Canvas().SetPixel(x, y,
                                   actual.Canvas().Pixel(x, y) == want ? qz::clWhite : 0x0000FF);
        }
    }
    actual.SaveToFile((dir / (c.name + "-actual.bmp")).string());
    diff.SaveToFile((dir / (c.name + "-diff.bmp")).string());
    ADD_FAILURE() << c.name << ": pixels differ; see " << (dir / (c.name + "-*.bmp")).string();
}

class Drawing : public ::testing::Test {
protected:
    void SetUp() override { savedFull_ = FullColorSupported; }
    void TearDown() override {
        FullColorSupported = savedFull_;
        qz::ResetSysColorsForTest();
    }
    bool savedFull_ = false;
};

TEST_F(Drawing, EveryCaseMatchesItsReferencePicture) {
    std::vector<TColor> sys;
    const std::vector<GoldenCase> cases = ReadCases(sys);
    ASSERT_GT(cases.size(), 100u);
    ASSERT_EQ(sys.size(), 31u);
    for (int i = 0; i < 31; ++i)
        qz::SetSysColorForTest(i, sys[static_cast<std::size_t>(i)]);
    int failures = 0;
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        FullColorSupported = c.full;
        qz::TBitmap bitmap;
        bitmap.SetPixelFormat(qz::pf24bit);
        bitmap.SetSize(c.width, c.height);
        bitmap.Canvas().Brush.Color = c.background;
        bitmap.Canvas().FillRect(qz::Rect(0, 0, c.width, c.height));
        bitmap.Canvas().Brush.Color = qz::clWhite;
        std::vector<qz::TRect> results;
        for (const auto& call : c.calls)
            drawing_calls::Run(bitmap.Canvas(), call, results);
        EXPECT_EQ(results, c.results);
        ASSERT_EQ(c.expected.size(), static_cast<std::size_t>(c.width * c.height));
        bool same = true;
        for (int y = 0; y < c.height && same; ++y) {
            for (int x = 0; x < c.width && same; ++x)
                same = bitmap.Canvas().Pixel(x, y) ==
                       c.expected[static_cast<std::size_t>(y * c.width + x)];
        }
        if (!same && ++failures <= 20)
            SaveMismatch(c, bitmap);
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
