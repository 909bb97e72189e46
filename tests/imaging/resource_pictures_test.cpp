// Pictures from the program's resources: the raw-data resources of
// resource_pictures.qrc, compiled into this test.
#include <gtest/gtest.h>

#include <functional>

#include "imaging/ImageFormatsPNG.h"
#include "imaging/ImageFormatsTIFF.h"
#include "platform/resources/resources.h"
#include "tests/platform/graphics_test_util.h"

namespace {

// The fixture is loaded by file path, to compare against the copy that comes from the resources.
template <class T>
gtest_util::Rgba FromFile(const std::string& name) {
    T g;
    g.LoadFromFile(gtest_util::FixturePath(name));
    return gtest_util::ToRgba(g);
}

TEST(ResourcePictures, LoadByNameAndByNumber) {
    TPNGGraphic png;
    // SKIN_PNG holds the same bytes as png/rgb8.png, so a difference of 0 means the pixels are
    // identical.
    png.LoadFromResourceName(qz::HInstance(), "SKIN_PNG");
    EXPECT_EQ(
        gtest_util::MaxDifference(gtest_util::ToRgba(png), FromFile<TPNGGraphic>("png/rgb8.png")),
        0);
    TTIFFGraphic tiff;
    // Resource number 7 is the uncompressed 8-bit grey TIFF fixture.
    tiff.LoadFromResourceID(qz::HInstance(), 7);
    EXPECT_EQ(gtest_util::MaxDifference(gtest_util::ToRgba(tiff),
                                        FromFile<TTIFFGraphic>("tiff/grey8-none.tif")),
              0);
    // A null handle is the program's.
    TTIFFGraphic again;
    // Only the width is compared, to show that the same resource is found.
    again.LoadFromResourceID(nullptr, 7);
    EXPECT_EQ(again.Width(), tiff.Width());
}

// Names match in any letter case, as the platform's lookup finds them.
TEST(ResourcePictures, NamesInAnyCase) {
    const gtest_util::Rgba expected = FromFile<TPNGGraphic>("png/rgb8.png");
    for (const char* name : {"skin_png", "Skin_Png", "sKIN_pNG"}) {
        TPNGGraphic png;
        png.LoadFromResourceName(qz::HInstance(), name);
        EXPECT_EQ(gtest_util::MaxDifference(gtest_util::ToRgba(png), expected), 0) << name;
    }
    // Only the letter case: a name that differs otherwise is not found.
    EXPECT_THROW(qz::TResourceStream(qz::HInstance(), "skin-png", qz::RT_RCDATA), qz::EResNotFound);
    // A trailing space is not ignored either.
    EXPECT_THROW(qz::TResourceStream(qz::HInstance(), "skin_png ", qz::RT_RCDATA),
                 qz::EResNotFound);
}

TEST(ResourcePictures, MissingResourcesAreNamed) {
    TPNGGraphic png;
    // Each load must fail with exactly this message: a number is written after "#", and a name is
    // written as given, so an empty name leaves two spaces.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { png.LoadFromResourceName(qz::HInstance(), "NO_SUCH"); },
         "Resource NO_SUCH not found"},
        {[&] { png.LoadFromResourceID(qz::HInstance(), 8); }, "Resource #8 not found"},
        // Names are not numbers, nor the other way round.
        {[&] { png.LoadFromResourceName(qz::HInstance(), "7"); }, "Resource 7 not found"},
        {[&] { png.LoadFromResourceName(qz::HInstance(), ""); }, "Resource  not found"},
    };
    for (const auto& [load, message] : cases) {
        try {
            load();
            ADD_FAILURE() << message;
        } catch (const qz::EResNotFound& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    // None of the failed loads leaves a picture behind.
    EXPECT_TRUE(png.Empty());
}

TEST(ResourcePictures, TheStreamIsReadOnly) {
    qz::TResourceStream s(qz::HInstance(), "SKIN_PNG", qz::RT_RCDATA);
    // The stream's size is that of the fixture file it was built from.
    EXPECT_EQ(s.Size(), static_cast<std::int64_t>(
                            gtest_util::ReadFile(gtest_util::FixturePath("png/rgb8.png")).size()));
    EXPECT_EQ(s.Position(), 0);
    std::uint8_t b = 0;
    // Writing and resizing both throw; only reading is allowed.
    EXPECT_THROW(s.Write(&b, 1), qz::EStreamError);
    EXPECT_THROW(s.SetSize(0), qz::EStreamError);
    EXPECT_EQ(qz::ResourcePath("LOGO", qz::RT_RCDATA), ":/rcdata/LOGO");
    // The type comes first in the path and the name second; numbers get a "#", and RT_RCDATA maps
    // to "rcdata".
    EXPECT_EQ(qz::ResourcePath(3, 2), ":/#2/#3");
}

}  // namespace
