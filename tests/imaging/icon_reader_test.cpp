// Icons (the graphics layer's TIcon) over fixtures made by ImageMagick and
// PIL (fixtures/make-icon-fixtures.sh), loaded the way the program loads
// pictures: through the picture loader, with the image library's PNG reader
// registered for PNG images.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "imaging/ImageFormats.h"
#include "platform/graphics/exceptions.h"
#include "platform/graphics/icon.h"
#include "platform/graphics/picture.h"
#include "tests/platform/graphics_test_util.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using gtest_util::FixturePath;

// Collects the stems of the .ico files in a fixture folder, sorted because directory iteration
// order is unspecified, so the count checks and the per-name traces come out the same on every
// run.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(FixturePath(folder))) {
        if (e.path().extension() == ".ico")
            names.push_back(e.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Formats are registered first so that entries stored as PNG can decode. The picture owns the
// loaded graphic, so the returned reference stays valid only while the caller's picture lives. A
// file that loads as some other graphic type throws instead of returning.
qz::TIcon& LoadIcon(qz::TPicture& picture, const std::string& name) {
    RegisterImageFormats();
    picture.LoadFromFile(FixturePath("ico/" + name + ".ico"));
    auto* icon = dynamic_cast<qz::TIcon*>(picture.Graphic());
    if (icon == nullptr)
        throw std::runtime_error(name + " did not load as an icon");
    return *icon;
}

// The number of pixels that differ: alpha everywhere, colour where the
// reference's alpha is not 0 (what lies under a transparent pixel is not
// seen).
int Differences(const gtest_util::Rgba& mine, const gtest_util::Rgba& reference) {
    // A size mismatch returns -1 rather than a count, so an EXPECT_EQ against 0 still fails.
    if (mine.width != reference.width || mine.height != reference.height)
        return -1;
    int n = 0;
    // Pixels are 4 bytes with alpha at index 3. For example, mine (1,2,3,0) against reference
    // (9,9,9,0) is not counted, because both alphas are 0.
    for (std::size_t i = 0; i < reference.pixels.size(); i += 4) {
        const std::uint8_t* a = &mine.pixels[i];
        const std::uint8_t* b = &reference.pixels[i];
        if (a[3] != b[3] || (b[3] != 0 && !std::equal(a, a + 3, b)))
            ++n;
    }
    return n;
}

// Loads straight into a fresh TIcon, not through a picture. It yields the EInvalidGraphic message,
// or an empty string when the load succeeds; any other exception type propagates to the test.
std::string LoadError(const std::string& path) {
    qz::TIcon icon;
    try {
        icon.LoadFromFile(path);
    } catch (const qz::EInvalidGraphic& e) {
        return e.what();
    }
    return "";
}

qz::TColor At(qz::TBitmap& b, int x, int y) {
    return b.Canvas().Pixel(x, y);
}

TEST(Icon, FixturesEqualTheToolsReading) {
    const std::vector<std::string> names = Names("ico");
    // Adding a fixture without updating this count fails the test before any comparison runs.
    ASSERT_EQ(names.size(), 11u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        qz::TPicture picture;
        const qz::TIcon& icon = LoadIcon(picture, name);
        // Each icon has a .pam beside it holding the pixels the tools produced.
        const gtest_util::Rgba reference = gtest_util::ReadPam(FixturePath("ico/" + name + ".pam"));
        ASSERT_GT(reference.width, 0);
        EXPECT_EQ(icon.Width(), reference.width);
        EXPECT_EQ(icon.Height(), reference.height);
        EXPECT_EQ(Differences(gtest_util::ToRgba(icon.Image()), reference), 0);
    }
}

// Each row gives the entry count, the index expected in Shown(), that entry's width, depth and PNG
// flag, and whether drawing blends alpha. For example, im-sizes shows entry 0 at 48 pixels, while
// pil-24bit shows entry 1 at 24 bits with no blending.
TEST(Icon, TheLargestThenDeepestImageIsShown) {
    struct Case {
        const char* name;
        int entries, shown, width, bits;
        bool png, blended;
    };
    const Case cases[] = {
        {"mixed", 4, 2, 32, 32, false, true},
        {"im-sizes", 3, 0, 48, 32, false, true},
        {"pil-png-sizes", 3, 2, 48, 32, true, true},
        {"pil-24bit", 2, 1, 32, 24, false, false},
        {"im-1bit-mask", 1, 0, 32, 1, false, false},
        {"im-4bit-mask", 1, 0, 32, 4, false, false},
        {"im-8bit-mask", 1, 0, 32, 8, false, false},
        {"pil-1bit", 2, 1, 32, 1, false, false},
        {"pil-32bit-nomask", 2, 1, 32, 32, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qz::TPicture picture;
        const qz::TIcon& icon = LoadIcon(picture, c.name);
        // ASSERT, not EXPECT, so a wrong count stops before Entries() is indexed by c.shown.
        ASSERT_EQ(static_cast<int>(icon.Entries().size()), c.entries);
        EXPECT_EQ(icon.Shown(), c.shown);
        const qz::TIcon::TEntry& e = icon.Entries()[static_cast<std::size_t>(c.shown)];
        EXPECT_EQ(e.Width, c.width);
        EXPECT_EQ(e.BitsPerPixel, c.bits);
        EXPECT_EQ(e.Png, c.png);
        EXPECT_EQ(icon.AlphaBlended(), c.blended);
        // Every fixture in the table is expected to report transparency, whichever depth is shown.
        EXPECT_TRUE(icon.Transparent());
    }
}

TEST(Icon, SavingWritesBackTheFileRead) {
    for (const std::string name : {"mixed", "pil-png-sizes"}) {
        const Bytes file = gtest_util::ReadFile(FixturePath("ico/" + name + ".ico"));
        // The icon in the middle of a stream: read from its position, left
        // after its last image.
        Bytes framed = {1, 2, 3};
        // Three leading bytes and two trailing 9s frame the icon, so the check below proves the
        // reader starts at the current position and leaves the trailing bytes unread.
        framed.insert(framed.end(), file.begin(), file.end());
        framed.insert(framed.end(), {9, 9});
        qz::TMemoryStream in(framed);
        in.SetPosition(3);
        // pil-png-sizes contains PNG entries, which fail to load without the registered reader.
        RegisterImageFormats();
        qz::TIcon icon;
        icon.LoadFromStream(in);
        EXPECT_EQ(in.Position(), 3 + static_cast<std::int64_t>(file.size()));
        qz::TMemoryStream out;
        icon.SaveToStream(out);
        // The saved stream must match the original file byte for byte.
        EXPECT_EQ(Bytes(out.Memory(), out.Memory() + out.Size()), file);

        qz::TIcon copy;
        copy.Assign(&icon);
        EXPECT_EQ(copy.Width(), icon.Width());
        EXPECT_EQ(copy.Shown(), icon.Shown());
        // Assigning null empties the copy rather than throwing.
        copy.Assign(nullptr);
        EXPECT_TRUE(copy.Empty());
    }
    qz::TIcon icon;
    // An icon's size cannot be set directly, and a bitmap cannot be assigned into an icon; each
    // refusal has its own exception type.
    EXPECT_THROW(icon.SetWidth(16), qz::EInvalidGraphicOperation);
    qz::TBitmap bitmap;
    EXPECT_THROW(icon.Assign(&bitmap), qz::EInvalidGraphic);
}

TEST(Icon, DamagedFilesAreRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"short-directory", "the file is too short for its directory"},
        {"cursor", "the file is not an icon file"},
        {"reserved", "the file is not an icon file"},
        {"no-images", "the directory lists no images"},
        {"directory-past-end", "the directory runs past the end of the file"},
        {"image-past-end", "image 1 lies outside the file"},
        {"image-in-directory", "image 1 lies outside the file"},
        {"image-empty", "image 1 lies outside the file"},
        {"header-size", "image 1 has an invalid header size"},
        {"header-short", "image 1 is too short for its header"},
        {"zero-width", "image 1 has an invalid size"},
        {"odd-height", "image 1 has an invalid size"},
        {"top-down", "image 1 has an invalid size"},
        {"depth-16", "image 1 has an unsupported colour depth"},
        {"planes-2", "image 1 has an unsupported colour depth"},
        {"compressed", "image 1 has an unsupported compression"},
        {"too-many-colours", "image 1 has too many colours"},
        {"pixels-short", "image 1 is shorter than its pixels and mask"},
        {"huge-short", "image 1 is shorter than its pixels and mask"},
        {"png-without-header", "image 1 is a PNG file without its header"},
    };
    RegisterImageFormats();
    const std::vector<std::string> names = Names("ico-bad");
    // The extra file is png-damaged, whose message comes from the PNG reader and is checked
    // separately.
    ASSERT_EQ(names.size(), std::size(cases) + 1);  // png-damaged below
    for (const auto& [name, reason] : cases) {
        EXPECT_EQ(LoadError(FixturePath(std::string("ico-bad/") + name + ".ico")),
                  qz::Format(qz::msg::InvalidIcon, {reason}))
            << name;
    }
    // The PNG reader's own error, said of the image.
    const std::string png = LoadError(FixturePath("ico-bad/png-damaged.ico"));
    // rfind with position 0 is a starts-with test. After the prefix comes the PNG reader's own
    // text.
    EXPECT_EQ(png.rfind("Icon image is not valid: image 1: ", 0), 0u) << png;

    // A failed load leaves the icon as it was.
    qz::TIcon icon;
    // A good icon is loaded first, so the checks after the failed load show its width and entry
    // list were kept.
    icon.LoadFromFile(FixturePath("ico/im-32bit.ico"));
    EXPECT_THROW(icon.LoadFromFile(FixturePath("ico-bad/pixels-short.ico")), qz::EInvalidGraphic);
    EXPECT_EQ(icon.Width(), 32);
    EXPECT_EQ(icon.Entries().size(), 1u);
}

TEST(Icon, ImagesBeyondTheDecodeBudgetAreRefused) {
    // The limit object applies until the end of the test, and a budget of 2000 is too small for
    // this 32-pixel icon.
    const qz::TDecodeLimit limit(2000);
    EXPECT_EQ(LoadError(FixturePath("ico/im-32bit.ico")),
              qz::Format(qz::msg::DecodeTooLarge, {2000}));
}

TEST(Icon, PngImagesNeedThePngReader) {
    // Entries are numbered from 1 in messages, so image 3 is the third entry, stored as PNG.
    // Formats are registered again afterwards, and the same file then loads without error.
    UnregisterImageFormats();
    EXPECT_EQ(LoadError(FixturePath("ico/pil-png-sizes.ico")),
              qz::Format(qz::msg::InvalidIcon,
                         {"image 3 is a PNG file, and no PNG reader is registered"}));
    RegisterImageFormats();
    EXPECT_EQ(LoadError(FixturePath("ico/pil-png-sizes.ico")), "");
}

TEST(Icon, DrawingUsesTheMaskOrTheAlpha) {
    RegisterImageFormats();
    const qz::TColor ground = qz::RGB(10, 200, 30);
    // Builds a 24-bit bitmap filled with the ground colour, so every untouched pixel reads back as
    // ground.
    auto canvasOf = [&](int w, int h) {
        auto b = std::make_unique<qz::TBitmap>();
        b->SetPixelFormat(qz::pf24bit);
        b->SetSize(w, h);
        b->Canvas().Brush.Color = ground;
        b->Canvas().FillRect(qz::Rect(0, 0, w, h));
        return b;
    };

    // The mask: destination = (destination AND mask) XOR colour, where
    // Image() has alpha 0 for mask 1.
    qz::TPicture masked;
    qz::TIcon& icon = LoadIcon(masked, "im-4bit-mask");
    auto expected = [&](int u, int v) {
        // Image() rows are 4 bytes per pixel in blue, green, red, alpha order, hence RGB(p[2],
        // p[1], p[0]). Alpha 0 means mask 1, so a black transparent pixel leaves ground unchanged.
        const auto* p = static_cast<const std::uint8_t*>(icon.Image().ScanLine(v)) + 4 * u;
        const qz::TColor colour = qz::RGB(p[2], p[1], p[0]);
        return p[3] == 0 ? (ground ^ colour) : colour;
    };
    auto b = canvasOf(40, 40);
    b->Canvas().Draw(4, 4, icon);
    // The column just left of the drawing position stays ground.
    EXPECT_EQ(At(*b, 3, 20), ground);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(At(*b, 4 + x, 4 + y), expected(x, y)) << x << "," << y;
    }

    // Stretched to twice the size and mirrored: destination column 64 - i
    // takes source column i / 2.
    auto big = canvasOf(64, 64);
    // Left 64 and right 0 mirror the icon. Destination column 31 gives i = 33 and source 16, and
    // row 33 gives source 16. Column 63 gives i = 1 and source 0. Column 0 would need source 32,
    // which is past the icon, so it stays ground.
    big->Canvas().StretchDraw(qz::Rect(64, 0, 0, 64), icon);
    EXPECT_EQ(At(*big, 31, 33), expected(16, 16));
    EXPECT_EQ(At(*big, 63, 0), expected(0, 0));
    EXPECT_EQ(At(*big, 0, 0), ground);
    // A huge rectangle visits only the pixels on the bitmap.
    big->Canvas().StretchDraw(qz::Rect(-2000000000, -2000000000, 2000000000, 2000000000), icon);
    EXPECT_EQ(At(*big, 0, 0), expected(16, 16));

    // Alpha: blended with what lies below.
    qz::TPicture alpha;
    qz::TIcon& png = LoadIcon(alpha, "pil-png-sizes");
    auto c = canvasOf(48, 48);
    c->Canvas().Draw(0, 0, png);
    for (int y = 0; y < 48; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(png.Image().ScanLine(y));
        for (int x = 0; x < 48; ++x) {
            const std::uint8_t* p = row + 4 * x;
            const int a = p[3];
            // Rounded blend of source s over destination d. With a = 0 it gives d and with a = 255
            // it gives s; s = 255, d = 0, a = 128 gives (32640 + 127) / 255 = 128.
            auto mix = [a](int s, int d) { return (s * a + d * (255 - a) + 127) / 255; };
            ASSERT_EQ(At(*c, x, y),
                      qz::RGB(static_cast<std::uint8_t>(mix(p[2], qz::GetRValue(ground))),
                              static_cast<std::uint8_t>(mix(p[1], qz::GetGValue(ground))),
                              static_cast<std::uint8_t>(mix(p[0], qz::GetBValue(ground)))))
                << x << "," << y;
        }
    }
}

// Mask 1 with a colour other than black inverts what lies below: a 1-bit
// 8 x 2 image, colour index 1 (white) everywhere, mask 1 in the top row.
TEST(Icon, MaskOneWithColourInverts) {
    // The header size is 40, width 8, height 4 (the 2 colour rows plus 2 mask rows), 1 plane and 1
    // bit per pixel. Resizing to 40 zeroes the remaining fields, including compression.
    Bytes image = {40, 0, 0, 0, 8, 0, 0, 0, 4, 0, 0, 0, 1, 0, 1, 0};  // height 2 x 2
    image.resize(40, 0);
    image.insert(image.end(), {0, 0, 0, 0, 255, 255, 255, 0});  // black, white
    // Each 1-bit row is padded to 4 bytes. 0xFF sets all 8 pixels to index 1, white.
    image.insert(image.end(), {0xFF, 0, 0, 0, 0xFF, 0, 0, 0});  // colour rows, bottom first
    // Rows are stored bottom first, so the second row, 0xFF, is the top row's mask.
    image.insert(image.end(), {0x00, 0, 0, 0, 0xFF, 0, 0, 0});  // mask rows, bottom first
    // The file header is reserved 0, type 1 and one image. It is followed by the entry with width
    // 8, height 2, 2 colours, a reserved byte, 1 plane and 1 bit.
    Bytes file = {0, 0, 1, 0, 1, 0, 8, 2, 2, 0, 1, 0, 1, 0};
    // The image is 40 + 8 + 8 + 8 = 64 bytes, which fits in the low byte of the size field.
    const auto size = static_cast<std::uint8_t>(image.size());
    // Offset 22 is the 6-byte file header plus the single 16-byte directory entry.
    file.insert(file.end(), {size, 0, 0, 0, 22, 0, 0, 0});
    file.insert(file.end(), image.begin(), image.end());
    qz::TMemoryStream s(file);
    qz::TIcon icon;
    icon.LoadFromStream(s);
    ASSERT_EQ(icon.Width(), 8);
    qz::TBitmap b;
    b.SetPixelFormat(qz::pf24bit);
    b.SetSize(8, 2);
    b.Canvas().Brush.Color = qz::RGB(0x12, 0x34, 0x56);
    b.Canvas().FillRect(qz::Rect(0, 0, 8, 2));
    b.Canvas().Draw(0, 0, icon);
    // In the top row, mask 1 with white XORs the ground: 0x12, 0x34, 0x56 become 0xED, 0xCB, 0xA9.
    EXPECT_EQ(At(b, 3, 0), qz::RGB(0xED, 0xCB, 0xA9));
    // In the bottom row, mask 0 replaces the ground with the white colour.
    EXPECT_EQ(At(b, 3, 1), qz::clWhite);
}

}  // namespace
