// Metafiles: pictures played onto a canvas against metafile_golden.py's
// references (metafiles it writes from the record layouts, and one written by
// fig2dev), the size from the header, records not played, and damaged files.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/exceptions.h"
#include "platform/graphics/metafile.h"
#include "tests/support/wmf_writer.h"

using namespace qz;

namespace {

// Builds the path of a fixture under QZ_FIXTURES_DIR/metafile.
std::string Fixture(const std::string& name) {
    return std::string(QZ_FIXTURES_DIR) + "/metafile/" + name;
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The text engine of metafile_golden.py: a character is a block of
// max(h / 2, 1) - 1 columns and h rows (h = |height|, 8 for 0), then a gap
// column; the ascent is 3/4 of h.
class BlockText : public TTextEngine {
public:
    // The h of the comment above: |lfHeight|, or 8 when the height is 0.
    static int H(const TLogFont& f) { return f.lfHeight == 0 ? 8 : std::abs(f.lfHeight); }
    // Columns per character, never below 1: h = 16 gives 8, and h = 1 gives 1.
    static int Advance(const TLogFont& f) { return std::max(H(f) / 2, 1); }
    TTextMetric Metrics(const TLogFont& f) override {
        TTextMetric m;
        m.tmHeight = H(f);
        // Integer ascent: h = 16 gives 12 with a descent of 4, and h = 8 gives 6 and 2.
        m.tmAscent = H(f) * 3 / 4;
        m.tmDescent = m.tmHeight - m.tmAscent;
        return m;
    }
    TSize Extent(const TLogFont& f, std::string_view text) override {
        // Each character takes Advance columns, gap included, so "AB" at h = 16 is 16 x 16.
        return TSize{Advance(f) * static_cast<int>(text.size()), H(f)};
    }
    TTextMask Render(const TLogFont& f, std::string_view text) override {
        const int a = Advance(f);
        TTextMask m;
        m.Width = a * static_cast<int>(text.size());
        m.Height = H(f);
        // One byte per pixel, in row-major order.
        m.Bits.resize(static_cast<std::size_t>(m.Width) * static_cast<std::size_t>(m.Height));
        for (int y = 0; y < m.Height; ++y) {
            for (int x = 0; x < m.Width; ++x)
                m.Bits[static_cast<std::size_t>(y * m.Width + x)] = x % a != a - 1;
        }
        return m;
    }
};

class MetafileTest : public ::testing::Test {
protected:
    // The engine is global. Each test installs this one, and TearDown clears it so that no later
    // test sees a destroyed fixture.
    void SetUp() override { SetTextEngine(&engine_); }
    void TearDown() override { SetTextEngine(nullptr); }
    BlockText engine_;
};

// A case line gives the file, the bitmap width and height, the background in hex, and the
// rectangle the picture is stretched onto.
struct GoldenCase {
    std::string file;
    int width = 0, height = 0;
    TColor background = 0;
    TRect rect;
    std::vector<std::vector<TColor>> expected;
};

// Lines between expect and end are pixel rows of the last case; other unknown lines are ignored.
std::vector<GoldenCase> ReadGolden() {
    std::ifstream in(std::string(QZ_FIXTURES_DIR) + "/metafile_golden.txt");
    std::vector<GoldenCase> cases;
    std::string line;
    bool expecting = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string head;
        words >> head;
        if (head == "case") {
            GoldenCase c;
            std::string bg;
            // The background is read as a word first so that it can be parsed as hex.
            words >> c.file >> c.width >> c.height >> bg >> c.rect.Left >> c.rect.Top >>
                c.rect.Right >> c.rect.Bottom;
            c.background = static_cast<TColor>(std::stoul(bg, nullptr, 16));
            cases.push_back(c);
        } else if (head == "expect") {
            expecting = true;
        } else if (head == "end") {
            expecting = false;
        } else if (expecting) {
            // The first word was already taken as head, so it starts the row.
            std::vector<TColor> row{static_cast<TColor>(std::stoul(head, nullptr, 16))};
            for (std::string s; words >> s;)
                row.push_back(static_cast<TColor>(std::stoul(s, nullptr, 16)));
            cases.back().expected.push_back(row);
        }
    }
    return cases;
}

TEST_F(MetafileTest, PlaysLikeTheReferencePictures) {
    const auto cases = ReadGolden();
    ASSERT_EQ(cases.size(), 5u);
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.file + " onto " + std::to_string(c.rect.Left) + "," +
                     std::to_string(c.rect.Top) + "," + std::to_string(c.rect.Right) + "," +
                     std::to_string(c.rect.Bottom));
        TMetafile mf;
        mf.LoadFromFile(Fixture(c.file));
        TBitmap b;
        b.SetPixelFormat(pf24bit);
        b.SetSize(c.width, c.height);
        b.Canvas().Brush.Color = c.background;
        b.Canvas().FillRect(Rect(0, 0, c.width, c.height));
        // Through the canvas, as pictures are drawn.
        b.Canvas().StretchDraw(c.rect, mf);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // Every mismatch counts, but only the first five are reported.
                if (b.Canvas().Pixel(x, y) != c.expected[y][x] && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex
                                  << b.Canvas().Pixel(x, y) << " expected " << c.expected[y][x];
            }
        }
        EXPECT_EQ(wrong, 0);
        // Playing a reference picture must raise no warning.
        EXPECT_EQ(mf.Warning(), "");
    }
}

TEST_F(MetafileTest, DrawLeavesTheCanvasAsItWas) {
    TMetafile mf;
    mf.LoadFromFile(Fixture("shapes.emf"));
    TBitmap b;
    b.SetSize(40, 40);
    TCanvas& c = b.Canvas();
    // Draw must put back each piece of state set here after playing the file's records, the
    // current pen position included.
    c.Pen.Color = 0x123456;
    c.Brush.Style = bsClear;
    c.SetBkColor(0x654321);
    c.SetTextAlign(TA_BASELINE);
    c.Font.Height = -20;
    c.MoveTo(3, 4);
    mf.Draw(c, Rect(0, 0, 40, 40));
    EXPECT_EQ(c.Pen.Color, 0x123456);
    EXPECT_EQ(c.Brush.Style, bsClear);
    EXPECT_EQ(c.BkColor(), 0x654321);
    EXPECT_EQ(c.TextAlign(), TA_BASELINE);
    EXPECT_EQ(c.Font.Height, -20);
    EXPECT_EQ(c.PenPos(), (TPoint{3, 4}));
}

TEST_F(MetafileTest, RecordsNotPlayedAreListedOnceEach) {
    struct Case {
        const char* file;
        std::vector<std::string> skipped;
    };
    const Case cases[] = {
        {"shapes.emf",
         {"metafile: record 19 skipped (not played), count 1",
          "metafile: record 200 skipped (not played), count 1"}},
        {"plain.wmf", {"metafile: record 0x0106 skipped (not played), count 1"}},
        {"fig2dev.emf", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TMetafile mf;
        mf.LoadFromFile(Fixture(c.file));
        EXPECT_TRUE(mf.Skipped().empty());  // loading plays nothing
        TBitmap b;
        b.SetSize(100, 100);
        mf.Draw(b.Canvas(), Rect(0, 0, 100, 100));
        // After one Draw, the list names each kind once with its count; fig2dev.emf plays every
        // record.
        EXPECT_EQ(mf.Skipped(), c.skipped);
    }
}

// A file of records of many kinds not played keeps one count a kind, the
// first 64 kinds each on its line and the rest together.
TEST_F(MetafileTest, SkippedRecordsAreCountedPerKind) {
    // 70 kinds, 0x0E00 to 0x0E45, each added three times.
    qz::test::WmfWriter w(100, 100);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 70; ++i)
            w.Add(qz::test::WmfRecord(static_cast<std::uint16_t>(0x0E00 + i), {1}));
    }
    TMemoryStream in(w.Bytes());
    TMetafile mf;
    mf.LoadFromStream(in);
    TBitmap b;
    b.SetSize(100, 100);
    mf.Draw(b.Canvas(), Rect(0, 0, 100, 100));
    // 64 lines for the first kinds plus one for the rest: the other 70 - 64 = 6 kinds, x 3, give
    // 18 records.
    ASSERT_EQ(mf.Skipped().size(), 65u);
    EXPECT_EQ(mf.Skipped().front(), "metafile: record 0x0e00 skipped (not played), count 3");
    // Index 63 is the 64th kind, 0x0E00 + 63 = 0x0e3f.
    EXPECT_EQ(mf.Skipped()[63], "metafile: record 0x0e3f skipped (not played), count 3");
    EXPECT_EQ(mf.Skipped().back(), "metafile: records of other kinds skipped, count 18");
    EXPECT_EQ(mf.Warning(), "");
}

// The engine is never asked for glyphs past MaxFontHeight, however large
// the file's font or the stretch it is drawn with.
TEST_F(MetafileTest, FontHeightsReachTheEngineBounded) {
    struct Recorder : BlockText {
        int most = 0;
        // Records the height asked for and draws small, so that a fault
        // shows as a figure, not as a machine out of memory.
        TLogFont Seen(const TLogFont& f) {
            // Heights are compared by absolute value, since the file may give them negative.
            most = std::max(most, std::abs(f.lfHeight));
            TLogFont small = f;
            // Height 8 is drawn whatever was asked.
            small.lfHeight = 8;
            return small;
        }
        TTextMetric Metrics(const TLogFont& f) override { return BlockText::Metrics(Seen(f)); }
        TSize Extent(const TLogFont& f, std::string_view t) override {
            return BlockText::Extent(Seen(f), t);
        }
        TTextMask Render(const TLogFont& f, std::string_view t) override {
            return BlockText::Render(Seen(f), t);
        }
    };
    const struct {
        int window, drawn, height;
    } rows[] = {{200, 200, -32768}, {200, 200, 32767}, {20, 200, -3000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.height);
        Recorder engine;
        SetTextEngine(&engine);
        qz::test::WmfWriter w(row.window, row.window);
        // Text at x = 1, halfway down, in a font of the row's height.
        w.Font(row.height, 0).Text(1, row.window / 2, "AB");
        TMemoryStream in(w.Bytes());
        TMetafile mf;
        mf.LoadFromStream(in);
        TBitmap b;
        b.SetSize(row.drawn, row.drawn);
        mf.Draw(b.Canvas(), Rect(0, 0, row.drawn, row.drawn));
        // The engine must have been asked at all, or the bound below would hold for nothing.
        EXPECT_GT(engine.most, 0);
        EXPECT_LE(engine.most, MaxFontHeight);
        // Restores the fixture's engine before `engine` goes out of scope, so the global never
        // points at a destroyed Recorder.
        SetTextEngine(&engine_);
    }
}

// A blit whose corners map to opposite ends of the device range (found by
// fuzzing): its extent must not overflow on the way to the canvas.
TEST_F(MetafileTest, BlitBetweenFarCornersDrawsWithinTheBitmap) {
    TMetafile mf;
    mf.LoadFromFile(Fixture("far-blit.emf"));
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(48, 40);
    EXPECT_NO_THROW(mf.Draw(b.Canvas(), Rect(2, 3, 46, 37)));
}

TEST(Metafile, SizeFromTheHeader) {
    struct Case {
        const char* file;
        bool enhanced;
        int width, height, mmWidth, mmHeight;
    };
    // Enhanced: the frame in 0.01 mm at 96 dpi. Placeable: 1600 x 800 units
    // of 1440 per inch. Plain: the window extent, 160 x 80, as pixels.
    const Case cases[] = {
        {"shapes.emf", true, 96, 77, 2540, 2032},
        {"fig2dev.emf", true, 102, 81, 2689, 2149},
        {"placeable.wmf", false, 107, 53, 2822, 1411},
        {"plain.wmf", false, 160, 80, 4233, 2117},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TMetafile mf;
        mf.LoadFromFile(Fixture(c.file));
        EXPECT_EQ(mf.Enhanced(), c.enhanced);
        // Worked: shapes.emf's 2540 x 2032 hundredths of a mm is 1 x 0.8 inch, or 96 x 76.8,
        // rounded to 77 pixels. placeable.wmf's 1600 / 1440 inch x 96 = 106.7, rounded to 107.
        // plain.wmf's 160 pixels / 96 x 2540 = 4233.
        EXPECT_EQ(mf.Width(), c.width);
        EXPECT_EQ(mf.Height(), c.height);
        EXPECT_EQ(mf.MMWidth(), c.mmWidth);
        EXPECT_EQ(mf.MMHeight(), c.mmHeight);
        EXPECT_FALSE(mf.Empty());
    }
}

TEST(Metafile, SavesWhatItReadAndStopsAtItsEnd) {
    for (const char* file : {"shapes.emf", "placeable.wmf", "plain.wmf"}) {
        SCOPED_TRACE(file);
        std::vector<std::uint8_t> bytes = ReadBytes(Fixture(file));
        const std::size_t length = bytes.size();
        bytes.insert(bytes.end(), {1, 2, 3, 4, 5, 6});  // what follows in the stream
        TMemoryStream in(bytes);
        TMetafile mf;
        mf.LoadFromStream(in);
        // Loading stops at the metafile's own end and leaves the six extra bytes unread.
        EXPECT_EQ(in.Position(), static_cast<std::int64_t>(length));
        TMemoryStream out;
        // Saving writes back the bytes read, byte for byte.
        mf.SaveToStream(out);
        EXPECT_EQ(std::vector<std::uint8_t>(out.Memory(), out.Memory() + out.Size()),
                  std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + length));

        TMetafile copy;
        copy.Assign(&mf);
        EXPECT_EQ(copy.Width(), mf.Width());
        EXPECT_EQ(copy.Enhanced(), mf.Enhanced());
        // Assigning null empties the metafile.
        copy.Assign(nullptr);
        EXPECT_TRUE(copy.Empty());
        TBitmap bitmap;
        // Assigning a graphic of another kind throws.
        EXPECT_THROW(copy.Assign(&bitmap), EInvalidGraphic);
        in.SetPosition(0);
        // CanLoad only looks: the stream position is back at 0 afterwards.
        EXPECT_TRUE(TMetafile::CanLoad(in));
        EXPECT_EQ(in.Position(), 0);
    }
    TMemoryStream png(std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 13, 10, 26, 10});
    // Bytes of another format are not taken for a metafile.
    EXPECT_FALSE(TMetafile::CanLoad(png));
}

// Writes little-endian over bytes already in the vector, which must be long enough to hold them.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// The offset of the first record of `type` in an enhanced metafile.
std::size_t EmfRecord(const std::vector<std::uint8_t>& b, std::uint32_t type) {
    // Walks from offset 0 using each record's type and size fields, reading only their low 16
    // bits. The record must exist, since finding it is the loop's only exit.
    std::size_t at = 0;
    for (;;) {
        const std::uint32_t t = b[at] | (b[at + 1] << 8), size = b[at + 4] | (b[at + 5] << 8);
        if (t == type)
            return at;
        at += size;
    }
}
// The offset of the first record of `function` in a Windows metafile.
std::size_t WmfRecord(const std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t function) {
    for (;;) {
        // The first field is the record size in 16-bit words, so the walk steps 2 * words bytes;
        // the function number sits at offset 4.
        const std::uint32_t words = b[at] | (b[at + 1] << 8);
        if ((b[at + 4] | (b[at + 5] << 8)) == function)
            return at;
        at += 2 * words;
    }
}

TEST(Metafile, DamagedFilesAreRefused) {
    const auto emf = ReadBytes(Fixture("shapes.emf"));
    const auto wmf = ReadBytes(Fixture("placeable.wmf"));
    const auto plain = ReadBytes(Fixture("plain.wmf"));
    using Edit = std::function<void(std::vector<std::uint8_t>&)>;
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>* file;
        Edit edit;
    };
    // The enhanced header offsets follow the case names: 4 is the header size, 32 a frame edge, 48
    // the file size and 80 the reference device. In placeable.wmf the header after the first 22
    // bytes is edited at 22 + 4 and 22 + 6, and plain.wmf's records are walked from offset 18.
    const Case cases[] = {
        {"emf cut in its header", &emf, [](auto& b) { b.resize(60); }},
        {"emf cut in its records", &emf, [](auto& b) { b.resize(b.size() - 40); }},
        {"emf header size past the file", &emf, [](auto& b) { Put32(b, 4, 100000); }},
        {"emf file size past the data", &emf,
         [](auto& b) { Put32(b, 48, static_cast<std::uint32_t>(b.size() + 4)); }},
        {"emf frame inverted", &emf, [](auto& b) { Put32(b, 32, static_cast<std::uint32_t>(-5)); }},
        {"emf no reference device", &emf, [](auto& b) { Put32(b, 80, 0); }},
        {"emf record of size 0", &emf, [](auto& b) { Put32(b, EmfRecord(b, 17) + 4, 0); }},
        {"emf record past the end", &emf,
         [](auto& b) { Put32(b, EmfRecord(b, 17) + 4, 1u << 20); }},
        {"emf no end record", &emf, [](auto& b) { Put32(b, EmfRecord(b, 14), 70); }},
        {"emf polygon count past its record", &emf,
         [](auto& b) { Put32(b, EmfRecord(b, 86) + 24, 0x40000000); }},
        {"emf object outside the table", &emf, [](auto& b) { Put32(b, EmfRecord(b, 37) + 8, 99); }},
        {"emf text past its record", &emf, [](auto& b) { Put32(b, EmfRecord(b, 84) + 44, 5000); }},
        {"emf bitmap pixels cut short", &emf, [](auto& b) { Put32(b, EmfRecord(b, 81) + 60, 8); }},
        {"emf bitmap outside its record", &emf,
         [](auto& b) { Put32(b, EmfRecord(b, 81) + 48, 0xFFFFFFF0u); }},
        {"wmf placeable bounds empty", &wmf, [](auto& b) { Put16(b, 10, 0); }},
        {"wmf placeable inch 0", &wmf, [](auto& b) { Put16(b, 14, 0); }},
        {"wmf bad header version", &wmf, [](auto& b) { Put16(b, 22 + 4, 0x0200); }},
        {"wmf size past the file", &wmf, [](auto& b) { Put32(b, 22 + 6, 100000); }},
        {"wmf record of size 0", &plain, [](auto& b) { Put32(b, 18, 0); }},
        {"wmf cut in its records", &plain, [](auto& b) { b.resize(b.size() - 6); }},
        {"wmf polygon count past its record", &plain,
         [](auto& b) { Put16(b, WmfRecord(b, 18, 0x0324) + 6, 500); }},
        {"wmf object outside the table", &plain,
         [](auto& b) { Put16(b, WmfRecord(b, 18, 0x012D) + 6, 40); }},
        {"wmf more objects than the table", &plain, [](auto& b) { Put16(b, 10, 2); }},
        {"wmf bitmap header damaged", &plain,
         [](auto& b) { Put32(b, WmfRecord(b, 18, 0x0B41) + 26, 7); }},
        {"nothing", &emf, [](auto& b) { b.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages its own copy of the fixture bytes.
        std::vector<std::uint8_t> bytes = *c.file;
        c.edit(bytes);
        TMemoryStream in(bytes);
        TMetafile mf;
        // A good file is loaded first, so the checks after the failed load show whether it kept
        // its earlier content.
        mf.LoadFromFile(Fixture("plain.wmf"));
        EXPECT_THROW(mf.LoadFromStream(in), EInvalidGraphic);
        // plain.wmf's width of 160 shows that the refused load left the picture as it was.
        EXPECT_EQ(mf.Width(), 160);  // unchanged
        EXPECT_FALSE(mf.Enhanced());
    }
}

TEST(Metafile, BitmapsCountAgainstTheDecodeBudget) {
    TMetafile mf;
    TMemoryStream in(ReadBytes(Fixture("shapes.emf")));
    const TDecodeLimit limit(1600);  // the file, not its bitmaps' copies too
    // 1600 bytes leaves room for the file alone, so counting the copies of its bitmaps as well
    // makes the load throw.
    EXPECT_THROW(mf.LoadFromStream(in), EInvalidGraphic);
}

}  // namespace
