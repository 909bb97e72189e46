/*
 * Tests the registry that maps file extensions to graphic classes, how TPicture::LoadFromFile
 * picks a class by extension and keeps its current graphic when a load fails, and the JPEG decoder
 * against reference PAM dumps. Two TBitmap subclasses serve as extra classes to register: one
 * resizes itself and then throws EInvalidGraphic, the other differs from TBitmap only in its class
 * record. Fixtures are copied into a temporary folder under the extension a test needs. The
 * registry is static, so each test that registers a format unregisters its class and unlinks its
 * copy at the end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/graphics/exceptions.h"
#include "platform/graphics/jpeg.h"
#include "platform/graphics/picture.h"
#include "tests/platform/graphics_test_util.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace qz;
using gtest_util::FixturePath;

// A class whose loads fail after they started, and one that records them.
class TFailingGraphic : public TBitmap {
public:
    // A function-local static gives one class record per type, so ClassType results can be
    // compared by pointer; the record names TBitmap's record as parent and a factory for this
    // type.
    static const TGraphicClass* StaticClass() {
        static const TGraphicClass cls{"TFailingGraphic", TBitmap::StaticClass(),
                                       &CreateGraphic<TFailingGraphic>};
        return &cls;
    }
    const TGraphicClass* ClassType() const override { return StaticClass(); }
    // Resizing to 1x1 before throwing means a loader that kept this half-loaded object would
    // report width 1 instead of the earlier picture's 13.
    void LoadFromStream(TStream&) override {
        SetSize(1, 1);
        throw EInvalidGraphic("broken");
    }
};

// Decodes as TBitmap does but has its own class record, so a test can tell which of two
// registrations for one extension was used.
class TOtherBitmap : public TBitmap {
public:
    static const TGraphicClass* StaticClass() {
        static const TGraphicClass cls{"TOtherBitmap", TBitmap::StaticClass(),
                                       &CreateGraphic<TOtherBitmap>};
        return &cls;
    }
    const TGraphicClass* ClassType() const override { return StaticClass(); }
};

// The temp folder is created on the first call and shared by later ones; the copy is byte for
// byte, and the new name decides the extension the loader sees.
std::string Copy(const std::string& from, const std::string& name) {
    static const qz::test::TempFolder folder("qz-pic");
    const std::string to = folder / name;
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return to;
}

TEST(PictureTest, KnowsBitmapsAndJpegAtStart) {
    // Lookup ignores case, as jpg and JPEG both resolve, and an extension with no registration
    // gives nullptr rather than throwing.
    EXPECT_EQ(TPicture::GraphicClassOf("bmp"), TBitmap::StaticClass());
    for (const char* ext : {"jpg", "JPEG", "jpe", "jfif"}) {
        EXPECT_EQ(TPicture::GraphicClassOf(ext), TJPEGImage::StaticClass()) << ext;
    }
    EXPECT_EQ(TPicture::GraphicClassOf("png"), nullptr);
    EXPECT_TRUE(TJPEGImage::StaticClass()->InheritsFrom(TGraphic::StaticClass()));
    EXPECT_FALSE(TBitmap::StaticClass()->InheritsFrom(TJPEGImage::StaticClass()));
}

TEST(PictureTest, TheLatestRegistrationOfAnExtensionWins) {
    // Because matching ignores case, registering QZT after qzt replaces the entry: the lookup
    // gives the second class and the format list holds one entry, with the second description.
    TPicture::RegisterFileFormat("qzt", "Test pictures", TBitmap::StaticClass());
    TPicture::RegisterFileFormat("QZT", "Other test pictures", TOtherBitmap::StaticClass());
    EXPECT_EQ(TPicture::GraphicClassOf("qzt"), TOtherBitmap::StaticClass());
    int found = 0;
    for (const TPictureFormat& f : TPicture::FileFormats()) {
        if (f.Extension == "qzt" || f.Extension == "QZT") {
            ++found;
            EXPECT_EQ(f.Description, "Other test pictures");
        }
    }
    EXPECT_EQ(found, 1);

    // The name a.b.qzt has two dots, and only the text after the last one, qzt, reaches
    // TOtherBitmap.
    const std::string file = Copy(FixturePath("bmp/bmp4-im.bmp"), "a.b.qzt");
    TPicture p;
    p.LoadFromFile(file);
    EXPECT_EQ(p.Graphic()->ClassType(), TOtherBitmap::StaticClass())
        << "by the text after the last dot";
    EXPECT_EQ(p.Width(), 13);

    // After unregistering the class, its extension no longer resolves.
    TPicture::UnregisterGraphicClass(TOtherBitmap::StaticClass());
    EXPECT_EQ(TPicture::GraphicClassOf("qzt"), nullptr);
    ::unlink(file.c_str());
}

TEST(PictureTest, UnknownExtensionsAndFailedLoadsKeepThePreviousPicture) {
    TPicture p;
    p.LoadFromFile(FixturePath("bmp/bmp8-im.bmp"));
    const TGraphic* before = p.Graphic();
    ASSERT_NE(before, nullptr);

    // An unregistered extension fails with a message that names it, dot included.
    try {
        p.LoadFromFile(FixturePath("bmp/bmp8-im.pam"));
        ADD_FAILURE() << "loaded an unregistered extension";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Unknown picture file extension (.pam)");
    }
    // A path with no dot is refused as an invalid graphic, while a registered extension on a
    // missing file fails at opening with EFOpenError.
    EXPECT_THROW(p.LoadFromFile("/no/extension"), EInvalidGraphic);
    EXPECT_THROW(p.LoadFromFile("/no/such/file.bmp"), EFOpenError);

    // The failing class throws after SetSize(1, 1), yet the picture must still hold the same
    // graphic object at width 13, so a failed load may neither replace nor alter the current
    // graphic.
    TPicture::RegisterFileFormat("qzfail", "Failing", TFailingGraphic::StaticClass());
    const std::string file = Copy(FixturePath("bmp/bmp8-im.bmp"), "x.qzfail");
    EXPECT_THROW(p.LoadFromFile(file), EInvalidGraphic);
    EXPECT_EQ(p.Graphic(), before);
    EXPECT_EQ(p.Width(), 13);
    TPicture::UnregisterGraphicClass(TFailingGraphic::StaticClass());
    ::unlink(file.c_str());
}

// One decoded fixture: its file stem, the pixel format the decoded bitmap must report, and the
// largest channel difference allowed from the reference.
struct JpegCase {
    const char* name;
    TPixelFormat format;
    int tolerance;  // CMYK goes through another conversion than the reference's
};

// Lets gtest print a case by its name in failure messages instead of as raw bytes.
void PrintTo(const JpegCase& c, std::ostream* os) {
    *os << c.name;
}

class JpegFixtureTest : public testing::TestWithParam<JpegCase> {};

// Checks the reference width because ReadPam returns an empty result for a PAM it cannot read;
// this fails here rather than only as MaxDifference's size-mismatch value of 256.
TEST_P(JpegFixtureTest, DecodesLikeTheReference) {
    const JpegCase& c = GetParam();
    TPicture p;
    p.LoadFromFile(FixturePath(std::string("jpeg/") + c.name + ".jpg"));
    ASSERT_NE(p.Bitmap(), nullptr);
    EXPECT_EQ(p.Graphic()->ClassType(), TJPEGImage::StaticClass());
    EXPECT_EQ(p.Bitmap()->PixelFormat(), c.format);
    const auto reference = gtest_util::ReadPam(FixturePath(std::string("jpeg/") + c.name + ".pam"));
    ASSERT_EQ(reference.width, 13);
    EXPECT_LE(gtest_util::MaxDifference(gtest_util::ToRgba(*p.Bitmap()), reference), c.tolerance);
}

// Grey decodes to 8 bits, and colour and CMYK to 24; only CMYK is allowed one level of difference.
// The name generator makes each test's name its file stem, such as .../cmyk.
INSTANTIATE_TEST_SUITE_P(Files, JpegFixtureTest,
                         testing::Values(JpegCase{"colour", pf24bit, 0},
                                         JpegCase{"colour444", pf24bit, 0},
                                         JpegCase{"grey", pf8bit, 0}, JpegCase{"cmyk", pf24bit, 1}),
                         [](const testing::TestParamInfo<JpegCase>& i) {
                             return std::string(i.param.name);
                         });

// Each bad input is tried on a 2x2 8-bit image. It must fail with a message starting with the JPEG
// error prefix and leave width 2, so a failed decode keeps the earlier contents.
TEST(JpegTest, LibraryErrorsBecomeTheInvalidGraphicError) {
    const std::vector<std::uint8_t> good = gtest_util::ReadFile(FixturePath("jpeg/colour.jpg"));
    const std::vector<std::vector<std::uint8_t>> bad = {
        {},
        {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'},
        {0xFF, 0xD8, 0xFF, 0xD9},                                    // no frame
        std::vector<std::uint8_t>(good.begin(), good.begin() + 20),  // cut in the headers
    };
    for (const auto& bytes : bad) {
        TJPEGImage j;
        j.SetPixelFormat(pf8bit);
        j.SetSize(2, 2);
        TMemoryStream s(bytes);
        try {
            j.LoadFromStream(s);
            ADD_FAILURE() << "loaded " << bytes.size() << " bytes";
        } catch (const EInvalidGraphic& e) {
            // rfind starting at position 0 can only match at index 0, so this checks the prefix.
            EXPECT_EQ(e.Message().rfind("JPEG error: ", 0), 0u) << e.Message();
        }
        EXPECT_EQ(j.Width(), 2) << "unchanged";
    }
}

// Keeps the headers and 20 bytes of scan data; the decoder must accept this truncated scan as a
// warning and still give the full width of 13.
TEST(JpegTest, DataEndingInTheScanIsAWarningOnly) {
    std::vector<std::uint8_t> d = gtest_util::ReadFile(FixturePath("jpeg/colour.jpg"));
    std::size_t scan = 0;  // just after the start-of-scan marker
    // The search stops at the first FF DA pair: scan becomes its index plus 2, which is at least
    // 2, so !scan ends the loop and 0 still means not found.
    for (std::size_t i = 0; i + 1 < d.size() && !scan; ++i) {
        if (d[i] == 0xFF && d[i + 1] == 0xDA)
            scan = i + 2;
    }
    ASSERT_NE(scan, 0u);
    d.resize(scan + 20);
    TMemoryStream s(d);
    TJPEGImage j;
    j.LoadFromStream(s);
    EXPECT_EQ(j.Width(), 13);
}

// The size check must refuse the image before decoding; saving the image whose load was refused
// then raises EInvalidGraphicOperation.
TEST(JpegTest, TooLargeImagesRaiseBeforeDecoding) {
    std::vector<std::uint8_t> d = gtest_util::ReadFile(FixturePath("jpeg/colour.jpg"));
    // The frame header (SOF0) holds height and width.
    for (std::size_t i = 0; i + 8 < d.size(); ++i) {
        // Per the JPEG standard, SOF0 is FF C0 followed by a two-byte length, a precision byte,
        // then height and width, each big-endian, so i+5..i+6 hold the height and i+7..i+8 the
        // width.
        if (d[i] == 0xFF && d[i + 1] == 0xC0) {
            d[i + 5] = d[i + 7] = 0xEA;  // 60000 x 60000
            d[i + 6] = d[i + 8] = 0x60;
            break;
        }
    }
    TMemoryStream s(d);
    TJPEGImage j;
    EXPECT_THROW(j.LoadFromStream(s), EInvalidGraphic);
    EXPECT_THROW(j.SaveToStream(s), EInvalidGraphicOperation);
}

}  // namespace
