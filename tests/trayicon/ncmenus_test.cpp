// Owner-drawn gradient menus: items painted against menu_golden.py's
// pictures, measuring, hooking items as they come and go, the menu-prefix
// setting, older stored properties, and a menu shown through Qt.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QObject>
#include <QPixmap>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/framework/imagelist.h"
#include "platform/framework/menus.h"
#include "platform/framework/valuereader.h"
#include "platform/graphics/bitmap.h"
#include "platform/osinfo/osinfo.h"
#include "platform/qtgraphics/text_engine_qt.h"
#include "platform/registry/registry.h"
#include "platform/uxtheme/uxtheme_control.h"
#include "tests/support/private_env.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_folder.h"
#include "tests/trayicon/cell_text_engine.h"
#include "trayicon/NcCommon.h"
#include "trayicon/NcThemeSrv.h"

namespace {

using qz::MenuItem;

// One reference picture from a fixture file. A "case" line gives its name and size, an "item" line
// the item settings, and the lines between "expect" and "end" give width × height TColor values
// row by row. The paint test reads these letters in flags: 't' themes, 'b' on a bar, 'i' with the
// image list, 'c' checked, 'r' radio, 'd' default, 'x' disabled.
struct MenuCase {
    std::string name, caption, shortcut, flags;
    // index is the item's image index and state is the ODS bit set passed to PaintMenuItem. full
    // becomes FullColorSupported while the case is painted.
    int width = 0, height = 0, index = -1;
    std::uint32_t state = 0;
    bool full = true;
    std::vector<TColor> expected;
};

// Parses the whitespace-separated fixture under QZ_TRAY_FIXTURES. Colours from each "syscolors"
// line are appended to the caller's sysColors, which is not cleared first. A file that cannot be
// opened gives no cases and no error, so callers check the counts they expect.
std::vector<MenuCase> ReadCases(std::vector<TColor>& sysColors,
                                const char* file = "menu_golden.txt") {
    std::ifstream in(std::string(QZ_TRAY_FIXTURES) + "/" + file);
    std::vector<MenuCase> cases;
    std::string line;
    // While true, every line up to "end" is taken as pixel values of the latest case, whatever its
    // first word is.
    bool pixels = false;
    // Each token is parsed base 16, so "FF" gives 255. std::stoul throws on a token with no hex
    // digits, which fails the test.
    auto hex = [](const std::string& v) { return static_cast<TColor>(std::stoul(v, nullptr, 16)); };
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string kind, v;
        // This is tested before the first word is read, so a pixel line is never mistaken for a
        // keyword.
        if (pixels && line != "end") {
            while (w >> v)
                cases.back().expected.push_back(hex(v));
            continue;
        }
        w >> kind;
        if (kind == "syscolors") {
            while (w >> v)
                sysColors.push_back(hex(v));
        } else if (kind == "case") {
            // "item" and pixel lines write into cases.back(), so a "case" line has to come before
            // them.
            cases.emplace_back();
            w >> cases.back().name >> cases.back().width >> cases.back().height;
        } else if (kind == "item") {
            MenuCase& c = cases.back();
            // The sixth field is an integer flag, and any nonzero value means full colour.
            int full = 1;
            w >> c.caption >> c.shortcut >> c.flags >> c.index >> c.state >> full;
            c.full = full != 0;
            // "." stands for "no shortcut", because a whitespace-separated field cannot be empty.
            if (c.shortcut == ".")
                c.shortcut.clear();
        } else if (kind == "expect") {
            pixels = true;
        } else if (kind == "end") {
            pixels = false;
        }
    }
    return cases;
}

// The image list's one picture, as menu_golden.py's image().
QImage TestImage() {
    QImage image(16, 16, QImage::Format_ARGB32);
    // A pixel is 0 (transparent) where (u + v) % 5 == 0. Otherwise it is opaque with red u*16,
    // green v*16 and blue 128. For example, (1,2) gives qRgb(16,32,128), while (2,3) sums to 5 and
    // gives 0.
    for (int v = 0; v < 16; ++v) {
        for (int u = 0; u < 16; ++u)
            image.setPixel(u, v, (u + v) % 5 == 0 ? 0u : qRgb(u * 16, v * 16, 128));
    }
    return image;
}

// Gives the controller the custom gradient style and fixed colours, so its pictures depend only on
// these and the system colours a test sets. IconBarColorStop and MenuColor take COLOR_ constants
// rather than RGB values.
void ConfigureCustom(TNcMenuController& controller) {
    controller.GradientColorStyle = gcsCustom;
    controller.SelectionColorStart = 0xC2EEFF;
    controller.SelectionColorStop = 0x3060A0;
    controller.SelectionFrameColor = 0x800000;
    controller.IconBarColorStart = 0xFFFFFF;
    controller.IconBarColorStop = COLOR_BTNFACE;
    controller.MenuColor = COLOR_WINDOW;
    controller.MenuFontColor = 0x123456;
}

// Returns a caller-owned 24-bit bitmap filled black, so any pixel a paint leaves alone reads as
// qz::clBlack.
std::unique_ptr<qz::TBitmap> Picture(int width, int height) {
    auto bitmap = std::make_unique<qz::TBitmap>();
    bitmap->SetPixelFormat(qz::pf24bit);
    bitmap->SetSize(width, height);
    bitmap->Canvas().Brush.Color = qz::clBlack;
    bitmap->Canvas().FillRect(qz::Rect(0, 0, width, height));
    return bitmap;
}

// Needs c.expected to hold width × height values. It writes the actual picture and a diff into one
// folder that is kept after the run. The folder is a static, so it is made on the first mismatch
// and shared by later calls. In the diff, equal pixels are white and different ones 0x0000FF (red
// in 0x00BBGGRR). The files are named by case, so two cases with the same name overwrite each
// other.
void SaveMismatch(const MenuCase& c, qz::TBitmap& actual) {
    // Kept after the run, for a person to look at.
    static const qz::test::TempFolder folder("menu-mismatch", true);
    const std::filesystem::path dir = folder.Path();
    auto diff = Picture(c.width, c.height);
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            // The expected values are stored row-major, so pixel (x, y) is at index y × width + x.
            const TColor want = c.expected[static_cast<std::size_t>(y * c.width + x)];
            diff->Canvas().SetPixel(x, y,
                                    actual.Canvas().Pixel(x, y) == want ? qz::clWhite : 0x0000FF);
        }
    }
    actual.SaveToFile((dir / (c.name + "-actual.bmp")).string());
    diff->SaveToFile((dir / (c.name + "-diff.bmp")).string());
    ADD_FAILURE() << c.name << ": pixels differ; see " << (dir / (c.name + "-*.bmp")).string();
}

class Menus : public ::testing::Test {
protected:
    void SetUp() override {
        qz::test::EnsureApplication<QApplication>();
        qz::InstallQtTextEngine();
        // env_ is optional so that it can be made here and dropped last in TearDown, after the
        // registry and OS info are reset.
        env_.emplace();
        qz::reg::ResetForTest();
        qz::osinfo::ResetForTest();
        // FullColorSupported is a global that cases change. It is saved here and put back in
        // TearDown.
        savedFull_ = FullColorSupported;
        UseStandIn();
    }
    // The visual-styles stand-in beside the "program", themes off unless a
    // case turns them on.
    static void UseStandIn() {
        qz::osinfo::SetProgramPathForTest(std::string(UXTHEME_DIR) + "/QzWlan");
        QzUxReset();
        QzUxSetAppThemed(0);
        // The themes are updated after QzUxSetAppThemed, so VisualStyles sees the setting just
        // made.
        VisualStyles().UpdateThemes();
    }
    void TearDown() override {
        FullColorSupported = savedFull_;
        qz::ResetSysColorsForTest();
        NcThemeSrvShutdown();
        QzUxReset();
        ::unsetenv("QZWLAN_OSVERSION");
        // The variable set by SetOsVersion is removed before the reset, so the next test reads the
        // default version.
        qz::osinfo::ResetForTest();
        qz::reg::ResetForTest();
        env_.reset();
    }
    // Sets the environment variable and then resets OS info so the next query reads that version.
    // The program path is set again after the reset, as UseStandIn set it.
    static void SetOsVersion(const char* version) {
        ::setenv("QZWLAN_OSVERSION", version, 1);
        qz::osinfo::ResetForTest();
        qz::osinfo::SetProgramPathForTest(std::string(UXTHEME_DIR) + "/QzWlan");
    }
    // Writes the bytes as a REG_BINARY UserPreferencesMask under the current user's Desktop key.
    // The bytes are taken by value, and their count is passed, so masks of 3, 4 or 8 bytes can be
    // stored.
    static void SetMask(std::vector<std::uint8_t> bytes) {
        qz::reg::HKey key;
        // ASSERT in a void helper only returns from the helper. The calling test keeps running
        // with the failure recorded.
        ASSERT_EQ(
            qz::reg::RegCreateKey(qz::reg::Hive::CurrentUser, "\\Control Panel\\Desktop", key),
            qz::reg::ERROR_SUCCESS);
        ASSERT_EQ(qz::reg::RegSetValueEx(key, "UserPreferencesMask", qz::reg::REG_BINARY,
                                         bytes.data(), static_cast<std::uint32_t>(bytes.size())),
                  qz::reg::ERROR_SUCCESS);
    }
    // Optional so that its lifetime is bounded by SetUp and TearDown rather than by the fixture
    // object.
    std::optional<qz::test::PrivateEnvironment> env_;
    bool savedFull_ = false;
};

// Texts in the cell font, which menu_golden.py draws too.
class CellMenus : public Menus {
protected:
    // The base SetUp installs the Qt engine first, so this call replaces it with the cell engine
    // for the whole test.
    void SetUp() override {
        Menus::SetUp();
        qz::SetTextEngine(&cells_);
    }
    // The Qt engine goes back in before the base teardown, so nothing is left pointing at cells_
    // once the fixture is destroyed.
    void TearDown() override {
        qz::InstallQtTextEngine();
        Menus::TearDown();
    }
    qz::test::CellTextEngine cells_;
};

// The fixture must give 28 cases and 31 system colours, and system colour i is set to sys[i]. Each
// case builds a fresh menu, item and controller, paints straight into a black picture of the
// case's size, and compares every pixel.
TEST_F(CellMenus, ItemsMatchTheirReferencePictures) {
    std::vector<TColor> sys;
    const std::vector<MenuCase> cases = ReadCases(sys);
    ASSERT_EQ(cases.size(), 28u);
    ASSERT_EQ(sys.size(), 31u);
    for (int i = 0; i < 31; ++i)
        qz::SetSysColorForTest(i, sys[static_cast<std::size_t>(i)]);
    QObject form;
    qz::ImageList images(16, 16);
    images.Add(TestImage());
    // Every mismatching case is counted, but only the first ten save pictures.
    int failures = 0;
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        FullColorSupported = c.full;
        const bool themes = c.flags.find('t') != std::string::npos;
        QzUxSetAppThemed(themes ? 1 : 0);
        VisualStyles().UpdateThemes();
        // Stops at once if the theme setting did not take, since every later picture would then be
        // compared in the wrong mode.
        ASSERT_EQ(VisualStyles().GetThemesEnabled(), themes);
        const bool onBar = c.flags.find('b') != std::string::npos;
        // The second argument makes the menu a bar menu when the case has 'b'.
        qz::Menu menu(&form, onBar);
        if (c.flags.find('i') != std::string::npos)
            menu.Images = &images;
        MenuItem item(&form, &menu);
        item.SetCaption(c.caption);
        item.SetShortCut(c.shortcut);
        item.SetChecked(c.flags.find('c') != std::string::npos);
        item.SetRadioItem(c.flags.find('r') != std::string::npos);
        item.SetDefault(c.flags.find('d') != std::string::npos);
        item.SetEnabled(c.flags.find('x') == std::string::npos);
        item.SetImageIndex(c.index);
        // PaintMenuItem is called directly, so this controller needs neither Loaded nor any
        // hooking.
        TNcMenuController controller(&form);
        ConfigureCustom(controller);
        auto bitmap = Picture(c.width, c.height);
        // The canvas's font style is the caller's again afterwards.
        const qz::TFontStyles style{qz::fsItalic};
        bitmap->Canvas().Font.Style = style;
        controller.PaintMenuItem(&item, bitmap->Canvas(), qz::Rect(0, 0, c.width, c.height),
                                 c.state);
        EXPECT_EQ(bitmap->Canvas().Font.Style, style);
        // Guards the pixel loop below: a fixture with a wrong count would otherwise be indexed
        // past its end.
        ASSERT_EQ(c.expected.size(), static_cast<std::size_t>(c.width * c.height));
        bool same = true;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                if (bitmap->Canvas().Pixel(x, y) !=
                    c.expected[static_cast<std::size_t>(y * c.width + x)])
                    same = false;
            }
        }
        // ++failures is only evaluated for a mismatch, because && short-circuits. So the counter
        // is exact, and only the first ten mismatches reach SaveMismatch.
        if (!same && ++failures <= 10)
            SaveMismatch(c, *bitmap);
    }
    EXPECT_EQ(failures, 0);
}

// Each case starts from width 100 and height 7 and checks what MeasureMenuItem writes back. Height
// is always replaced: 3 for a separator, 22 for a caption with no list or a 16-pixel list, and 26
// with a 20-pixel list. Width grows from 100 to 131 only for a pop-up item with no image list.
// With a list, or on a bar, it stays 100.
TEST_F(Menus, MeasuresSeparatorsImagesAndBarItems) {
    QObject form;
    qz::ImageList small(16, 16), tall(20, 20);
    struct Case {
        const char* caption;
        bool bar;
        qz::ImageList* images;
        int width, height;
    };
    for (const Case& k :
         {Case{"-", false, nullptr, 131, 3}, Case{"-", false, &tall, 100, 3},
          Case{"Open", false, nullptr, 131, 22}, Case{"Open", false, &small, 100, 22},
          Case{"Open", false, &tall, 100, 26}, Case{"File", true, nullptr, 100, 22},
          Case{"File", true, &tall, 100, 26}}) {
        SCOPED_TRACE(std::string(k.caption) + (k.bar ? " bar" : ""));
        qz::Menu menu(&form, k.bar);
        menu.Images = k.images;
        MenuItem item(&form, &menu);
        item.SetCaption(k.caption);
        TNcMenuController controller(&form);
        auto bitmap = Picture(1, 1);
        // The starting values are not zero, so the cases show which value the controller keeps and
        // which it overwrites.
        int width = 100, height = 7;
        controller.MeasureMenuItem(&item, bitmap->Canvas(), width, height);
        EXPECT_EQ(width, k.width);
        EXPECT_EQ(height, k.height);
    }
    // A drop-down item of a main menu is not on its bar.
    qz::Menu main(&form, true);
    // The third argument makes open a child of file, so open belongs to main's tree but sits in a
    // drop-down, not on the bar.
    MenuItem file(&form, &main), open(&form, &main, &file);
    open.SetCaption("Open");
    TNcMenuController controller(&form);
    auto bitmap = Picture(1, 1);
    int width = 10, height = 0;
    controller.MeasureMenuItem(&open, bitmap->Canvas(), width, height);
    // The width grows from 10 to 41, adding the same 31 as 100 to 131 for a pop-up item without
    // images.
    EXPECT_EQ(width, 41);
}

// Measured by the platform and the controller together, every item holds
// its texts as drawn: the caption from the text rectangle's left (6 right of
// the icon bar), a shortcut after it with room to spare and ending 10
// pixels before the right edge; a default item's texts are bold.
TEST_F(Menus, MeasuredItemsHoldTheirTexts) {
    struct Texts {
        const char* caption;
        const char* shortcut;
        bool isDefault;
    };
    const Texts items[] = {
        {"&Restore the main window", "", true},
        {"&Open", "Ctrl+O", false},
        {"&Properties of the selected network", "Alt+Enter", true},
        {"WWWWWWWWWWWWWWWW", "", false},
    };
    qz::ImageList images(20, 20);
    for (qz::ImageList* list : {static_cast<qz::ImageList*>(nullptr), &images}) {
        for (const Texts& k : items) {
            SCOPED_TRACE(std::string(k.caption) + (list != nullptr ? " with images" : ""));
            QObject form;
            qz::Menu menu(&form, false);
            menu.Images = list;
            MenuItem item(&form, &menu);
            item.SetCaption(k.caption);
            item.SetShortCut(k.shortcut);
            item.SetDefault(k.isDefault);
            TNcMenuController controller(&form);
            // Loaded and SetupMenus hook the item, so the QMenu geometry below comes from the
            // controller's measuring.
            controller.Loaded();
            controller.SetupMenus();
            std::unique_ptr<QMenu> shown(qz::CreateQMenu(menu));
            ASSERT_EQ(shown->actions().size(), 1);
            // This is the width Qt gives the single action after measuring, which is what the
            // texts must fit in.
            const int width = shown->actionGeometry(shown->actions()[0]).width();

            auto canvasOwner = Picture(1, 1);
            qz::TCanvas& canvas = canvasOwner->Canvas();
            // A default item is drawn bold, which can be wider, so its extents are taken in bold
            // too.
            if (k.isDefault)
                canvas.Font.Style.Include(qz::fsBold);
            // The text's width on the canvas. With DT_CALCRECT, DrawText sizes r instead of
            // drawing, and Right minus Left is read back.
            auto extent = [&canvas](const std::string& text) {
                qz::TRect r{0, 0, 0, 0};
                canvas.DrawText(text, r, qz::DT_CALCRECT | qz::DT_SINGLELINE);
                return r.Right - r.Left;
            };
            // The icon bar is the image width + 8 with a list, or 24 without, and the caption
            // starts 6 further on. That gives 20 + 8 + 6 = 34 with the 20-pixel list, and 30
            // without one.
            const int textLeft = (list != nullptr ? list->Width() + 8 : 24) + 6;
            int needed = textLeft + extent(k.caption);
            // A shortcut adds an 8-pixel gap, its own extent, and the 10 pixels it ends before the
            // right edge.
            if (*k.shortcut != 0)
                needed += 8 + extent(k.shortcut) + 10;
            EXPECT_GE(width, needed);
        }
    }
}

// Loaded hooks the items of its form that have no draw handler of their own. An item made later is
// hooked when it is created. A freed item leaves the list. Destroying the controller clears the
// handlers it set and leaves the others alone.
TEST_F(Menus, HooksItemsOnLoadAndInsertAndLetsThemGo) {
    QObject form;
    qz::Menu menu(&form, false);
    auto plain = std::make_unique<MenuItem>(&form, &menu);
    MenuItem own(&form, &menu);
    int ownCalls = 0;
    own.OnAdvancedDrawItem = [&ownCalls](MenuItem*, qz::TCanvas&, const qz::TRect&, std::uint32_t) {
        ++ownCalls;
    };
    auto controller = std::make_unique<TNcMenuController>(&form);
    controller->BeginLoad();
    controller->Loaded();
    // own already has OnAdvancedDrawItem, so only plain is hooked, and it gets both handlers.
    EXPECT_EQ(controller->HookedItems(), std::vector<MenuItem*>{plain.get()});
    EXPECT_TRUE(plain->OnAdvancedDrawItem && plain->OnMeasureItem);

    // Run through the hooked measure event.
    auto bitmap = Picture(1, 1);
    int width = 0, height = 0;
    // Calling the hooked measure handler gives a caption-less item a height of 22, as
    // MeasureMenuItem gives a caption item.
    plain->OnMeasureItem(plain.get(), bitmap->Canvas(), width, height);
    EXPECT_EQ(height, 22);

    // This item is created after Loaded but is hooked at once; the list grows to two.
    auto later = std::make_unique<MenuItem>(&form, &menu);
    EXPECT_EQ(controller->HookedItems().size(), 2u);
    EXPECT_TRUE(later->OnAdvancedDrawItem);
    // An item of another form is not ours.
    QObject other;
    // Belongs to another form and has no menu, so this controller leaves it unhooked.
    MenuItem stranger(&other, nullptr);
    EXPECT_FALSE(stranger.OnAdvancedDrawItem);

    // Freeing plain removes it from the list immediately, leaving only later.
    plain.reset();
    EXPECT_EQ(controller->HookedItems(), std::vector<MenuItem*>{later.get()});

    // The destructor clears both of later's handlers. own's handler still works and counts one
    // call.
    controller.reset();
    EXPECT_FALSE(later->OnAdvancedDrawItem);
    EXPECT_FALSE(later->OnMeasureItem);
    ASSERT_TRUE(own.OnAdvancedDrawItem);
    own.OnAdvancedDrawItem(&own, bitmap->Canvas(), qz::Rect(0, 0, 1, 1), 0);
    EXPECT_EQ(ownCalls, 1);
    // A menu item outliving its menu has no image list.
    auto gone = std::make_unique<qz::Menu>(&form, false);
    MenuItem orphan(&form, gone.get());
    gone.reset();
    EXPECT_EQ(orphan.GetImageList(), nullptr);
}

// Inside a DesignerScope, the form's menus become OwnerDraw whether they were made before or after
// the controller. Loaded hooks no item, so design-time items keep empty handlers.
TEST_F(Menus, AtDesignTimeMenusTurnOwnerDrawn) {
    QObject form;
    qz::DesignerScope designer;
    qz::Menu before(&form, true);
    TNcMenuController controller(&form);
    EXPECT_TRUE(before.OwnerDraw);
    qz::Menu after(&form, false);
    EXPECT_TRUE(after.OwnerDraw);
    MenuItem item(&form, &after);
    controller.Loaded();
    EXPECT_FALSE(item.OnAdvancedDrawItem);
}

// An item hooked by hand and then freed is forgotten at once, at design
// time as at run time: the controller's destructor touches no freed item
// (the sanitizer build catches one that does).
TEST_F(Menus, AFreedItemIsForgottenAtDesignTimeToo) {
    // The same steps run with and without a designer scope, checking that both paths drop a freed
    // item.
    for (const bool designing : {true, false}) {
        SCOPED_TRACE(designing ? "design time" : "run time");
        QObject form;
        std::optional<qz::DesignerScope> designer;
        if (designing)
            designer.emplace();
        qz::Menu menu(&form, false);
        auto controller = std::make_unique<TNcMenuController>(&form);
        auto item = std::make_unique<MenuItem>(&form, &menu);
        MenuItem kept(&form, &menu);
        ASSERT_EQ(item->Designing(), designing);
        // SetupMenuItem hooks items one at a time, without Loaded.
        controller->SetupMenuItem(item.get());
        controller->SetupMenuItem(&kept);
        ASSERT_EQ(controller->HookedItems().size(), 2u);
        // The freed item must leave HookedItems here, before the controller's destructor walks the
        // list and clears kept's handlers.
        item.reset();
        EXPECT_EQ(controller->HookedItems(), std::vector<MenuItem*>{&kept});
        controller.reset();
        EXPECT_FALSE(kept.OnAdvancedDrawItem);
        EXPECT_FALSE(kept.OnMeasureItem);
    }
}

// With no key stored, the result is false. Each case sets a version and then rewrites the mask, so
// cases do not depend on each other.
TEST_F(Menus, HideMenuPrefixReadsTheMaskAtItsExpectedSize) {
    EXPECT_FALSE(HideMenuPrefix());  // no key
    struct Case {
        const char* version;
        std::vector<std::uint8_t> mask;
        bool hidden;
    };
    // True only for the four-byte mask under 2.5.1.2600 and the eight-byte one under 2.6.0.6000.
    // Each hidden/shown pair differs only in one bit of the first byte: 0x9E against 0xBE, and
    // 0x1E against 0x3E. Masks of another length give false.
    for (const Case& k : {Case{"2.5.1.2600", {0xBE, 0x3E, 0x07, 0x80}, false},
                          Case{"2.5.1.2600", {0x9E, 0x3E, 0x07, 0x80}, true},
                          Case{"2.5.1.2600", {0x00, 0x3E, 0x07}, false},
                          Case{"2.5.1.2600", {0x00, 0, 0, 0, 0, 0, 0, 0}, false},
                          Case{"2.6.0.6000", {0x00, 0x3E, 0x07, 0x80}, false},
                          Case{"2.6.0.6000", {0x1E, 0x3E, 0x07, 0x80, 0x12, 0, 0, 0}, true},
                          Case{"2.6.0.6000", {0x3E, 0x3E, 0x07, 0x80, 0x12, 0, 0, 0}, false}}) {
        SCOPED_TRACE(std::string(k.version) + " " + std::to_string(k.mask.size()));
        // The version is set before the mask is written, and the reset in SetOsVersion leaves the
        // registry as it is.
        SetOsVersion(k.version);
        SetMask(k.mask);
        EXPECT_EQ(HideMenuPrefix(), k.hidden);
    }
}

// Compares whole 80×22 pictures of "&Open". Underlines disappear only when ODS_NOACCEL is passed,
// the version can hide them, and the mask asks for it. Any one of these missing gives the same
// picture as state 0.
TEST_F(Menus, AccessKeyUnderlinesHideOnlyWhenAllAgree) {
    QObject form;
    qz::Menu menu(&form, false);
    MenuItem item(&form, &menu);
    item.SetCaption("&Open");
    TNcMenuController controller(&form);
    // Each call paints into a new black picture and returns its pixels row by row, so pictures
    // from different calls can be compared directly.
    auto paint = [&](std::uint32_t state) {
        auto bitmap = Picture(80, 22);
        controller.PaintMenuItem(&item, bitmap->Canvas(), qz::Rect(0, 0, 80, 22), state);
        std::vector<TColor> pixels;
        for (int y = 0; y < 22; ++y) {
            for (int x = 0; x < 80; ++x)
                pixels.push_back(bitmap->Canvas().Pixel(x, y));
        }
        return pixels;
    };
    // The reference is painted with the default OS info and no mask, using state 0.
    const auto shown = paint(0);
    SetOsVersion("2.5.1.2600");
    SetMask({0x1E, 0x3E, 0x07, 0x80});
    EXPECT_EQ(paint(0), shown);
    // Only this combination drops the underline and changes the picture.
    const auto hidden = paint(qz::ODS_NOACCEL);
    EXPECT_NE(hidden, shown);
    SetOsVersion("2.4.0.1381");  // NT 4 cannot hide them
    // With ODS_NOACCEL and the hiding mask still stored, this version paints the same picture as
    // state 0.
    EXPECT_EQ(paint(qz::ODS_NOACCEL), shown);
    SetOsVersion("2.5.1.2600");
    // With the 0x3E first byte, ODS_NOACCEL is ignored under 2.5.1.2600 as well.
    SetMask({0x3E, 0x3E, 0x07, 0x80});
    EXPECT_EQ(paint(qz::ODS_NOACCEL), shown);
}

TEST_F(Menus, BarItemsGreyWhenInactiveFrom98And2000On) {
    QObject form;
    qz::Menu menu(&form, true);
    MenuItem item(&form, &menu);
    item.SetCaption("File");
    TNcMenuController controller(&form);
    // 0x0000FF is pure red in 0x00BBGGRR, so it can be found among the picture's colours.
    controller.MenuFontColor = 0x0000FF;
    // Paints into a new 50×20 picture and collects each distinct colour once, in first-seen order.
    auto textColours = [&](std::uint32_t state) {
        auto bitmap = Picture(50, 20);
        controller.PaintMenuItem(&item, bitmap->Canvas(), qz::Rect(0, 0, 50, 20), state);
        std::vector<TColor> found;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 50; ++x) {
                const TColor c = bitmap->Canvas().Pixel(x, y);
                if (std::find(found.begin(), found.end(), c) == found.end())
                    found.push_back(c);
            }
        }
        return found;
    };
    // Taken from whatever system colours are current, as the controller would take it.
    const TColor grey = qz::ColorToRGB(COLOR_GRAYTEXT);
    for (const char* version : {"1.4.0.950", "2.4.0.1381"}) {
        SetOsVersion(version);
        const auto colours = textColours(qz::ODS_INACTIVE);
        EXPECT_NE(std::find(colours.begin(), colours.end(), 0x0000FF), colours.end()) << version;
    }
    for (const char* version : {"1.4.10.1998", "2.5.0.2195"}) {
        SetOsVersion(version);
        const auto colours = textColours(qz::ODS_INACTIVE);
        EXPECT_EQ(std::find(colours.begin(), colours.end(), 0x0000FF), colours.end()) << version;
        EXPECT_NE(std::find(colours.begin(), colours.end(), grey), colours.end()) << version;
        EXPECT_NE(textColours(0), colours) << version;
    }
}

// Under gcsSystem and gcsMSOffice, a controller paints exactly what a gcsCustom controller paints
// when given the colours that GetGradientSelectionColors and GetGradientPanelColors return for
// that style. This holds for a checked item both selected and not.
TEST_F(Menus, OtherStylesTakeTheSchemesColours) {
    QObject form;
    qz::Menu menu(&form, false);
    MenuItem item(&form, &menu);
    item.SetCaption("Wrap");
    item.SetChecked(true);
    for (TNcGradientColorStyle style : {gcsSystem, gcsMSOffice}) {
        for (std::uint32_t state : {0u, std::uint32_t{qz::ODS_SELECTED}}) {
            // Both controllers are made again for each pass, so no colour carries over from the
            // previous style.
            TNcMenuController styled(&form), custom(&form);
            styled.GradientColorStyle = style;
            custom.GradientColorStyle = gcsCustom;
            // The function fills the custom controller's three selection colours through its
            // reference arguments, so only the style's own values are compared.
            GetGradientSelectionColors(style, custom.SelectionFrameColor,
                                       custom.SelectionColorStart, custom.SelectionColorStop);
            GetGradientPanelColors(style, custom.IconBarColorStart, custom.IconBarColorStop);
            auto a = Picture(90, 22);
            auto b = Picture(90, 22);
            styled.PaintMenuItem(&item, a->Canvas(), qz::Rect(0, 0, 90, 22), state);
            custom.PaintMenuItem(&item, b->Canvas(), qz::Rect(0, 0, 90, 22), state);
            for (int y = 0; y < 22; ++y) {
                for (int x = 0; x < 90; ++x)
                    ASSERT_EQ(a->Canvas().Pixel(x, y), b->Canvas().Pixel(x, y)) << x << "," << y;
            }
        }
    }
}

// DrawFrameControl returns false and leaves the canvas black for DFC_MENU without a check or
// bullet flag, and for another control type with DFCS_MENUCHECK. For DFCS_MENUBULLET it returns
// true, paints the corner white and leaves the bullet's middle black.
TEST_F(Menus, FrameControlDrawsOnlyTheMenuCheckAndBullet) {
    auto bitmap = Picture(16, 16);
    EXPECT_FALSE(DrawFrameControl(bitmap->Canvas(), qz::Rect(0, 0, 16, 16), DFC_MENU, DFCS_FLAT));
    EXPECT_FALSE(DrawFrameControl(bitmap->Canvas(), qz::Rect(0, 0, 16, 16), 3, DFCS_MENUCHECK));
    EXPECT_EQ(bitmap->Canvas().Pixel(0, 0), qz::clBlack);
    // The bullet request is the only one of the three that draws, so the pixel checks below show
    // what it painted.
    ASSERT_TRUE(DrawFrameControl(bitmap->Canvas(), qz::Rect(0, 0, 16, 16), DFC_MENU,
                                 DFCS_MENUBULLET | DFCS_FLAT));
    EXPECT_EQ(bitmap->Canvas().Pixel(0, 0), qz::clWhite);
    EXPECT_EQ(bitmap->Canvas().Pixel(7, 7), qz::clBlack);  // the bullet's middle
}

// The five older names each take one value, in order, from one stream, and the name match ignores
// case ("gradientcolorstop"). clRed becomes SelectionColorStart 0x0000FF. 0x00ABCDEF becomes
// SelectionColorStop, and clBtnShadow becomes the frame colour COLOR_BTNSHADOW. After the two
// booleans the style is gcsSystem, and IconBarColorStart keeps 0xFFFFFF.
TEST_F(Menus, OlderStoredPropertiesSetTheSelectionColours) {
    using qz::ValueType;
    // Made without a form and put into loading, as a stored form would be while it is read.
    TNcMenuController c;
    c.BeginLoad();
    // The five as a stored form holds them, one value each, in one stream.
    qz::ValueReader stream({{ValueType::Ident, 0, "clRed"},
                            {ValueType::Integer, 0x00ABCDEF, ""},
                            {ValueType::Ident, 0, "clBtnShadow"},
                            {ValueType::True, 0, ""},
                            {ValueType::False, 0, ""},
                            {ValueType::Integer, 5, ""}});
    for (const char* name : {"GradientColorStart", "gradientcolorstop", "FrameColor",
                             "GradientColorDefault", "ThemeAware"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(qz::ReadDefinedProperty(c, name, stream));
    }
    // Published or unknown names are not among them: nothing is read.
    EXPECT_FALSE(qz::ReadDefinedProperty(c, "IconBarColorStart", stream));
    EXPECT_FALSE(qz::ReadDefinedProperty(c, "Unknown", stream));
    EXPECT_EQ(stream.ReadInteger(), 5);
    EXPECT_EQ(c.SelectionColorStart, 0x0000FF);
    EXPECT_EQ(c.SelectionColorStop, 0x00ABCDEF);
    EXPECT_EQ(c.SelectionFrameColor, COLOR_BTNSHADOW);
    EXPECT_EQ(c.IconBarColorStart, 0xFFFFFF);
    EXPECT_EQ(c.GradientColorStyle, gcsSystem);
    // Values that do not fit are read errors; the colour keeps its value.
    for (const qz::StoredValue& bad : {qz::StoredValue{ValueType::Ident, 0, "clNoSuchColour"},
                                       qz::StoredValue{ValueType::Integer, 0x1'0000'0000, ""},
                                       qz::StoredValue{ValueType::String, 0, "clRed"}}) {
        // An unknown colour name, a value of 2^32 (0x1'0000'0000, past 32 bits), and a string in
        // place of an identifier each throw EReadError.
        qz::ValueReader reader({bad});
        EXPECT_THROW(qz::ReadDefinedProperty(c, "FrameColor", reader), qz::EReadError);
    }
    // An integer is not a boolean, even when it is 1.
    qz::ValueReader notBoolean({{ValueType::Integer, 1, ""}});
    EXPECT_THROW(qz::ReadDefinedProperty(c, "ThemeAware", notBoolean), qz::EReadError);
    // The failed reads left the frame colour as the first loop set it.
    EXPECT_EQ(c.SelectionFrameColor, COLOR_BTNSHADOW);
}

// Three items get a solid green icon bar, because start and stop are equal. Loaded and SetupMenus
// hook them and make the menu OwnerDraw. The Qt menu built from it is grabbed, and its pure green
// pixels are counted.
TEST_F(Menus, AnOwnerDrawnPopupShowsThroughQt) {
    QObject form;
    qz::Menu menu(&form, false);
    MenuItem open(&form, &menu), line(&form, &menu), wrap(&form, &menu);
    open.SetCaption("Open");
    line.SetCaption("-");
    wrap.SetCaption("Wrap");
    TNcMenuController controller(&form);
    // Start and stop are the same green, so every icon-bar pixel is exactly qRgb(0, 0xFF, 0)
    // whatever the gradient does.
    controller.GradientColorStyle = gcsCustom;
    controller.IconBarColorStart = 0x00FF00;
    controller.IconBarColorStop = 0x00FF00;
    controller.Loaded();
    controller.SetupMenus();
    ASSERT_TRUE(menu.OwnerDraw);
    // CreateQMenu gives one action per item, separator included, which makes three.
    std::unique_ptr<QMenu> shown(qz::CreateQMenu(menu));
    ASSERT_EQ(shown->actions().size(), 3);
    shown->popup(QPoint(10, 10));
    // Lets the pop-up lay out and paint before it is grabbed.
    QApplication::processEvents();
    const QImage grab = shown->grab().toImage();
    ASSERT_FALSE(grab.isNull());
    int green = 0;
    for (int y = 0; y < grab.height(); ++y) {
        for (int x = 0; x < grab.width(); ++x)
            green += grab.pixel(x, y) == qRgb(0, 0xFF, 0) ? 1 : 0;
    }
    // Items keep their measured heights; the icon bars of the separator and
    // of at least one caption item (the other may show selected) are there.
    EXPECT_GE(grab.height(), 22 + 3 + 22);
    // The icon bar is 24 wide without an image list. Across the separator (3) and one 22-high item
    // that makes 24 × 25 = 600 green pixels at least.
    EXPECT_GE(green, 24 * (3 + 22));
    shown->close();
}

// ---- menus on screen ------------------------------------------------------------

// The mouse moved to `pos` of `widget`, with no button down; straight to
// the widget, as the window system would deliver it.
void Hover(QWidget* widget, QPoint pos) {
    // sendEvent delivers at once, so the hover has taken effect when Hover returns. The global
    // position is derived from pos with mapToGlobal.
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(widget->mapToGlobal(pos)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// The pixels of `rect` in a grabbed widget, as 0x00BBGGRR.
std::vector<TColor> Region(const QImage& grab, const QRect& rect) {
    // QRect's right() and bottom() are inclusive, so the loops cover exactly width × height
    // pixels, row by row, in the same order as Painted.
    std::vector<TColor> pixels;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = grab.pixel(x, y);
            // Repacks Qt's pixel into 0x00BBGGRR, so it compares directly with the controller's
            // TColor pictures.
            pixels.push_back(static_cast<TColor>(qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16)));
        }
    }
    return pixels;
}

// Items painted by the controller alone, as the platform hands them over.
std::vector<TColor> Painted(TNcMenuController& controller, MenuItem* item, QSize size,
                            std::uint32_t state) {
    // The bitmap is painted alone, at the action's size, so each pixel lines up with the same
    // pixel of the grabbed region.
    qz::TBitmap bitmap;
    bitmap.SetPixelFormat(qz::pf24bit);
    bitmap.SetSize(size.width(), size.height());
    // Untouched pixels get qz::SystemColor(4) rather than black, so the picture can equal what the
    // shown menu grabs.
    bitmap.Canvas().Brush.Color = qz::SystemColor(4);
    bitmap.Canvas().FillRect(qz::Rect(0, 0, size.width(), size.height()));
    controller.PaintMenuItem(item, bitmap.Canvas(), qz::Rect(0, 0, size.width(), size.height()),
                             state);
    std::vector<TColor> pixels;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            pixels.push_back(bitmap.Canvas().Pixel(x, y));
    }
    return pixels;
}

// The action standing for `item` in a shown menu or bar.
QAction* ActionOf(const QWidget& shown, MenuItem* item) {
    // Finds the action by asking MenuItemOf for each one in turn.
    for (QAction* a : shown.actions()) {
        if (qz::MenuItemOf(a) == item)
            return a;
    }
    // Records a failure and returns nullptr when no action stands for the item.
    ADD_FAILURE() << item->Caption() << " not shown";
    return nullptr;
}

// A pop-up menu of the controller's: a checked item without image, a
// submenu parent, a separator, a disabled item and a checked item with an
// image; the submenu has two items.
class ShownMenu : public CellMenus {
protected:
    // The menu holds wrap_, more_ (with alpha_ and beta_ under it), a separator, a disabled save_,
    // and a checked print_ that uses image 0. After hooking, each item's draw handler is wrapped
    // to record the state it is given, and OnClick records the clicked item.
    void SetUp() override {
        CellMenus::SetUp();
        images_.Add(TestImage());
        menu_.Images = &images_;
        wrap_.SetCaption("&Wrap");
        wrap_.SetChecked(true);
        more_.SetCaption("&More");
        alpha_.SetCaption("&Alpha");
        beta_.SetCaption("&Beta");
        line_.SetCaption("-");
        save_.SetCaption("&Save");
        save_.SetEnabled(false);
        print_.SetCaption("&Print");
        print_.SetChecked(true);
        print_.SetImageIndex(0);
        // The custom colours make the shown menu's pixels comparable with Painted, which uses the
        // same controller.
        ConfigureCustom(controller_);
        controller_.Loaded();
        controller_.SetupMenus();
        // This runs after SetupMenus, so item->OnAdvancedDrawItem is already the controller's
        // handler. The wrapper captures it as paint and calls it after recording the state.
        for (MenuItem* item : {&wrap_, &more_, &alpha_, &beta_, &line_, &save_, &print_}) {
            item->OnClick = [this](MenuItem* sender) { clicked_.push_back(sender); };
            // Keep the state each paint was given, then paint as before.
            item->OnAdvancedDrawItem = [this, paint = item->OnAdvancedDrawItem](
                                           MenuItem* sender, qz::TCanvas& canvas,
                                           const qz::TRect& rect, std::uint32_t state) {
                // Keyed by item, so each repaint overwrites that item's last state.
                states_[sender] = state;
                paint(sender, canvas, rect, state);
            };
        }
    }
    // Opens the menu at (40,40) and waits until it is exposed. EXPECT rather than ASSERT is used
    // because the helper returns a value.
    std::unique_ptr<QMenu> Show() {
        std::unique_ptr<QMenu> shown(qz::CreateQMenu(menu_));
        shown->popup(QPoint(40, 40));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(shown.get()));
        return shown;
    }
    // Every item is the controller's picture of it, selected where Qt's
    // active item is; the submenu parent also has its arrow at the right.
    void ExpectPainted(QMenu& shown, MenuItem* active) {
        // Checks that Qt's active action is `active`'s item, then grabs the menu and compares
        // every action's rectangle with a picture painted directly. Those pictures get only
        // ODS_SELECTED or 0, so the checked and disabled looks must match without their state bits
        // being passed.
        SCOPED_TRACE("active " + (active != nullptr ? active->Caption() : std::string("none")));
        EXPECT_EQ(qz::MenuItemOf(shown.activeAction()), active);
        // Cleared before the grab, so every entry read below comes from this grab's paint.
        states_.clear();
        const QImage grab = shown.grab().toImage();
        for (QAction* action : shown.actions()) {
            MenuItem* item = qz::MenuItemOf(action);
            ASSERT_NE(item, nullptr);
            SCOPED_TRACE(item->Caption());
            const QRect rect = shown.actionGeometry(action);
            const bool selected = item == active;
            ASSERT_TRUE(states_.count(item)) << "not drawn through its handler";
            // Only the item Qt shows as active may receive ODS_SELECTED.
            EXPECT_EQ(states_[item] & qz::ODS_SELECTED, selected ? qz::ODS_SELECTED : 0u);
            auto want = Painted(controller_, item, rect.size(), selected ? qz::ODS_SELECTED : 0u);
            auto got = Region(grab, rect);
            // A submenu parent also has Qt's arrow, which the controller's picture does not.
            if (!item->Items().empty()) {
                // The arrow: the 4 columns from 12 before the right edge.
                int arrow = 0;
                // The loop covers columns width−12 to width−9, four wide. It counts pixels of
                // SystemColor(7), then overwrites every pixel in those columns with the expected
                // one so the rest compares exactly.
                for (int y = 0; y < rect.height(); ++y) {
                    for (int x = rect.width() - 12; x < rect.width() - 8; ++x) {
                        const auto at = static_cast<std::size_t>(y * rect.width() + x);
                        arrow += got[at] == qz::ColorToRGB(qz::SystemColor(7)) ? 1 : 0;
                        got[at] = want[at];
                    }
                }
                // The arrow must be exactly 16 pixels of that colour.
                EXPECT_EQ(arrow, 16);
            }
            EXPECT_TRUE(got == want) << "differs from the controller's picture";
        }
    }

    // Members are built in this order: form, image list, menu, items, then the controller. So the
    // controller is destroyed first, before the items it hooked.
    QObject form_;
    qz::ImageList images_{16, 16};
    qz::Menu menu_{&form_, false};
    MenuItem wrap_{&form_, &menu_}, more_{&form_, &menu_}, alpha_{&form_, &menu_, &more_},
        beta_{&form_, &menu_, &more_}, line_{&form_, &menu_}, save_{&form_, &menu_},
        print_{&form_, &menu_};
    TNcMenuController controller_{&form_};
    std::vector<MenuItem*> clicked_;
    // Filled by the wrapped draw handlers and cleared by ExpectPainted before each grab.
    std::map<MenuItem*, std::uint32_t> states_;
};

// Before any key, nothing is active and every item gets ODS_NOACCEL. After the first key press the
// underlines show. Right opens the submenu on alpha_ while more_ stays selected, and Return clicks
// alpha_ and closes the whole menu.
TEST_F(ShownMenu, KeyboardMovesTheSelectionAndReturnClicksIt) {
    auto shown = Show();
    ExpectPainted(*shown, nullptr);
    // The state bits of what Qt shows; no underlines before the keyboard.
    EXPECT_EQ(states_[&wrap_], qz::ODS_CHECKED | qz::ODS_NOACCEL);
    EXPECT_EQ(states_[&save_], qz::ODS_GRAYED | qz::ODS_DISABLED | qz::ODS_NOACCEL);
    EXPECT_EQ(states_[&print_], qz::ODS_CHECKED | qz::ODS_NOACCEL);
    // The first Down selects wrap_, and from here ODS_NOACCEL is no longer passed.
    QTest::keyClick(shown.get(), Qt::Key_Down);
    ExpectPainted(*shown, &wrap_);
    EXPECT_EQ(states_[&wrap_], qz::ODS_SELECTED | qz::ODS_CHECKED);
    QTest::keyClick(shown.get(), Qt::Key_Down);
    ExpectPainted(*shown, &more_);
    // Right opens more_'s submenu. Its QMenu is reached through the parent action's menu.
    QTest::keyClick(shown.get(), Qt::Key_Right);
    QMenu* sub = ActionOf(*shown, &more_)->menu<QMenu*>();
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sub));
    ExpectPainted(*sub, &alpha_);
    ExpectPainted(*shown, &more_);  // the parent stays selected
    EXPECT_TRUE(clicked_.empty());
    // Return in the submenu chooses alpha_, which is the only click recorded, and the top menu
    // closes too.
    QTest::keyClick(sub, Qt::Key_Return);
    EXPECT_EQ(clicked_, std::vector<MenuItem*>{&alpha_});
    EXPECT_FALSE(shown->isVisible());
}

TEST_F(ShownMenu, TheKeyboardRestsOnDisabledItemsAndSkipsSeparators) {
    auto shown = Show();
    // Down stops on wrap_, more_, save_ and print_ in turn. It skips the separator between more_
    // and save_ but rests on the disabled save_.
    for (MenuItem* item : {&wrap_, &more_, &save_, &print_}) {
        QTest::keyClick(shown.get(), Qt::Key_Down);
        ExpectPainted(*shown, item);
    }
    // Up from print_ goes back to save_, and Return there clicks nothing.
    QTest::keyClick(shown.get(), Qt::Key_Up);
    ExpectPainted(*shown, &save_);
    QTest::keyClick(shown.get(), Qt::Key_Return);  // disabled: nothing
    EXPECT_TRUE(clicked_.empty());
}

// Hovering selects each item, and ODS_NOACCEL stays set because no key was used. Return then
// chooses the last one hovered. In a second menu, a click on the disabled save_ records nothing,
// while a click on wrap_ does.
TEST_F(ShownMenu, TheMouseMovesTheSelectionAndChooses) {
    auto shown = Show();
    for (MenuItem* item : {&wrap_, &save_, &more_, &print_}) {
        Hover(shown.get(), shown->actionGeometry(ActionOf(*shown, item)).center());
        ExpectPainted(*shown, item);
        EXPECT_TRUE(states_[item] & qz::ODS_NOACCEL);
    }
    QTest::keyClick(shown.get(), Qt::Key_Return);
    EXPECT_EQ(clicked_, std::vector<MenuItem*>{&print_});
    // A click chooses too; the disabled item is not chosen.
    shown = Show();
    const QPoint save = shown->actionGeometry(ActionOf(*shown, &save_)).center();
    Hover(shown.get(), save);
    // Hovered and then clicked, the disabled item still records nothing, so clicked_ keeps only
    // print_.
    QTest::mouseClick(shown.get(), Qt::LeftButton, {}, save);
    EXPECT_EQ(clicked_.size(), 1u);
    const QPoint wrap = shown->actionGeometry(ActionOf(*shown, &wrap_)).center();
    Hover(shown.get(), wrap);
    QTest::mouseClick(shown.get(), Qt::LeftButton, {}, wrap);
    EXPECT_EQ(clicked_, (std::vector<MenuItem*>{&print_, &wrap_}));
}

// Disabling the item while the menu is shown updates its action at once. The keyboard still rests
// on it and it is painted grayed, but neither Return nor Click() runs it.
TEST_F(ShownMenu, AnItemDisabledWhileShownIsNotChosen) {
    auto shown = Show();
    wrap_.SetEnabled(false);
    EXPECT_FALSE(ActionOf(*shown, &wrap_)->isEnabled());
    QTest::keyClick(shown.get(), Qt::Key_Down);
    ExpectPainted(*shown, &wrap_);
    EXPECT_EQ(states_[&wrap_] & qz::ODS_GRAYED, qz::ODS_GRAYED);
    // Return on the now-disabled wrap_ records nothing, and the direct Click() below records
    // nothing either.
    QTest::keyClick(shown.get(), Qt::Key_Return);
    wrap_.Click();
    EXPECT_TRUE(clicked_.empty());
}

// Each time the menu is shown again, its actions are rebuilt from the items. The old ones are
// deleted through DeferredDelete. An item freed while shown leaves an action that maps to no item,
// and that action is deleted after the next paint.
TEST_F(ShownMenu, ItemsAreTakenAfreshAndGoneItemsStandForNothing) {
    auto shown = Show();
    QPointer<QAction> saveAction(ActionOf(*shown, &save_));
    // Closed before the items change, so the next popup must pick the changes up.
    shown->close();
    // Changed and added items show the next time.
    save_.SetEnabled(true);
    auto extra = std::make_unique<MenuItem>(&form_, &menu_);
    extra->SetCaption("&Extra");
    // Showing again rebuilds the actions, so the new item appears and save_ shows as enabled.
    shown->popup(QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.get()));
    ASSERT_NE(ActionOf(*shown, extra.get()), nullptr);
    EXPECT_TRUE(ActionOf(*shown, &save_)->isEnabled());
    // Delivers the pending deferred deletes, which removes the previous showing's actions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(saveAction.isNull());  // last time's action is gone
    // An item that goes while shown leaves an action that stands for
    // nothing, and goes itself soon after.
    QPointer<QAction> extraAction(ActionOf(*shown, extra.get()));
    // The item goes while its action is still in the shown menu.
    extra.reset();
    ASSERT_FALSE(extraAction.isNull());
    // The action stays in the menu, but MenuItemOf no longer maps it to an item.
    EXPECT_EQ(qz::MenuItemOf(extraAction), nullptr);
    (void)shown->grab();
    // The grab above repainted the menu with the orphaned action. The delete it left pending runs
    // here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(extraAction.isNull());
}

// The bar's items against menu_golden.py's pictures, caption included.
class ShownBar : public CellMenus {
protected:
    // Loads menubar_golden.txt and its 31 system colours. The OS version is fixed at one where
    // inactive bar items grey, and full colour is on, so the pictures match the fixture.
    void SetUp() override {
        CellMenus::SetUp();
        std::vector<TColor> sys;
        cases_ = ReadCases(sys, "menubar_golden.txt");
        ASSERT_EQ(sys.size(), 31u);
        for (int i = 0; i < 31; ++i)
            qz::SetSysColorForTest(i, sys[static_cast<std::size_t>(i)]);
        SetOsVersion("2.5.1.2600");  // greys inactive bar items
        FullColorSupported = true;
    }
    // Finds the case by name and requires the action's rectangle to have its size. If the pixels
    // differ, they are copied into a bitmap so SaveMismatch can save them and record the failure.
    void Expect(QMenuBar& bar, const QImage& grab, QAction* action, const std::string& name) {
        SCOPED_TRACE(name);
        const auto c = std::find_if(cases_.begin(), cases_.end(),
                                    [&name](const MenuCase& k) { return k.name == name; });
        ASSERT_NE(c, cases_.end());
        const QRect rect = bar.actionGeometry(action);
        // The size is checked before Region, so a wrong layout fails here instead of giving a
        // vector of a different length.
        ASSERT_EQ(rect.size(), QSize(c->width, c->height));
        const std::vector<TColor> got = Region(grab, rect);
        if (got != c->expected) {
            auto actual = Picture(c->width, c->height);
            for (int y = 0; y < c->height; ++y) {
                for (int x = 0; x < c->width; ++x)
                    actual->Canvas().SetPixel(x, y,
                                              got[static_cast<std::size_t>(y * c->width + x)]);
            }
            SaveMismatch(*c, *actual);
        }
    }
    std::vector<MenuCase> cases_;
};

// Two bar items, each with one drop-down child, are grabbed and compared in sequence: plain, hot
// under the mouse, hot with the hiding mask, both while another window is active, and selected
// after Alt+F.
TEST_F(ShownBar, HotInactiveAndOpenItemsMatchTheirPictures) {
    QWidget form;
    form.resize(300, 120);
    qz::Menu main(&form, true);
    MenuItem file(&form, &main), open(&form, &main, &file), edit(&form, &main),
        undo(&form, &main, &edit);
    file.SetCaption("&File");
    open.SetCaption("&Open");
    edit.SetCaption("&Edit");
    undo.SetCaption("&Undo");
    TNcMenuController controller(&form);
    ConfigureCustom(controller);
    controller.Loaded();
    controller.SetupMenus();
    // The bar holds only the two top-level items, because their children go into drop-downs.
    QMenuBar* bar = qz::AttachMainMenu(form, main);
    ASSERT_EQ(bar->actions().size(), 2);
    QAction* fileAction = bar->actions()[0];
    QAction* editAction = bar->actions()[1];
    EXPECT_EQ(qz::MenuItemOf(fileAction), &file);
    form.show();
    form.activateWindow();
    // Items are painted in their active look only once the form is the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    Expect(*bar, bar->grab().toImage(), editAction, "bar_plain");
    // Under the mouse: hot.
    Hover(bar, bar->actionGeometry(fileAction).center());
    QImage grab = bar->grab().toImage();
    Expect(*bar, grab, fileAction, "bar_hot");
    Expect(*bar, grab, editAction, "bar_plain");
    // With the setting that hides underlines until the keyboard is used.
    SetMask({0x1E, 0x3E, 0x07, 0x80});
    Expect(*bar, bar->grab().toImage(), fileAction, "bar_hot_hidden");
    // Writing the 0x3E first byte shows underlines again before the inactive step.
    SetMask({0x3E, 0x3E, 0x07, 0x80});
    // Another window active: grey text.
    Hover(bar, QPoint(bar->width() - 5, bar->height() / 2));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // Makes sure the grabs below see an inactive form.
    ASSERT_FALSE(form.isActiveWindow());
    grab = bar->grab().toImage();
    Expect(*bar, grab, editAction, "bar_inactive");
    Expect(*bar, grab, fileAction, "bar_inactive_file");
    other.hide();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Alt+F drops File down from the keyboard: selected, underline shown.
    QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
    QMenu* drop = fileAction->menu<QMenu*>();
    ASSERT_NE(drop, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(drop));
    Expect(*bar, bar->grab().toImage(), fileAction, "bar_selected");
    // Return chooses Open, the drop-down's first item.
    QTest::keyClick(drop, Qt::Key_Return);  // Open, the first
    drop->close();
}

// After it was attached, the bar shows its menu as it is now: an item
// disabled, renamed, added, hidden, given a drop-down or removed shows so
// at once, and a disabled item is never run, by a click or by Click().
TEST_F(CellMenus, ABarFollowsItsMenu) {
    QWidget form;
    form.resize(400, 120);
    qz::Menu main(&form, true);
    MenuItem file(&form, &main), edit(&form, &main);
    // Held by a unique_ptr so it can be freed while the bar is shown.
    auto view = std::make_unique<MenuItem>(&form, &main);
    file.SetCaption("&File");
    edit.SetCaption("&Edit");
    view->SetCaption("&View");
    TNcMenuController controller(&form);
    controller.Loaded();
    controller.SetupMenus();
    std::vector<MenuItem*> clicked;
    const auto record = [&clicked](MenuItem* sender) { clicked.push_back(sender); };
    // All three record into clicked, so the order of runs can be checked.
    file.OnClick = edit.OnClick = view->OnClick = record;
    std::uint32_t editState = 0;
    // Wraps the hooked paint handler, which exists only after SetupMenus, to keep the last state
    // given to edit.
    edit.OnAdvancedDrawItem = [&editState, paint = edit.OnAdvancedDrawItem](
                                  MenuItem* sender, qz::TCanvas& canvas, const qz::TRect& rect,
                                  std::uint32_t state) {
        editState = state;
        paint(sender, canvas, rect, state);
    };
    // The bar is attached after the items and hooks exist, and the checks below change the menu
    // afterwards.
    QMenuBar* bar = qz::AttachMainMenu(form, main);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    using Shown = std::vector<std::pair<MenuItem*, int>>;  // item, width
    // Lists only visible actions that stand for an item, each with the width Qt gives it.
    const auto shown = [bar] {
        Shown items;
        for (QAction* a : bar->actions()) {
            if (a->isVisible() && qz::MenuItemOf(a) != nullptr)
                items.emplace_back(qz::MenuItemOf(a), bar->actionGeometry(a).width());
        }
        return items;
    };
    const auto click = [bar](MenuItem* item) {
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->actionGeometry(ActionOf(*bar, item)).center());
    };
    // A cell is 6 wide; the platform adds 16 to a bar item's caption.
    EXPECT_EQ(shown(), (Shown{{&file, 46}, {&edit, 46}, {view.get(), 46}}));
    // The widths follow the caption strings' lengths: 5 × 6 + 16 = 46 for "&File", and 13 × 6 + 16
    // = 94 for "&File && more" further down.
    click(&file);
    EXPECT_EQ(clicked, std::vector<MenuItem*>{&file});

    // Disabling updates the bar's action at once, without the bar being built again.
    edit.SetEnabled(false);
    EXPECT_FALSE(ActionOf(*bar, &edit)->isEnabled());
    (void)bar->grab();
    // The grab above repainted edit, so editState holds the grayed bit.
    EXPECT_EQ(editState & qz::ODS_GRAYED, qz::ODS_GRAYED);
    click(&edit);
    // Neither a click on the bar nor Click() runs the disabled item, so clicked still has only
    // file.
    edit.Click();
    EXPECT_EQ(clicked, std::vector<MenuItem*>{&file});

    file.SetCaption("&File && more");
    // The action's text is the caption string as set, with the doubled && left as it is.
    EXPECT_EQ(ActionOf(*bar, &file)->text(), QString::fromLatin1("&File && more"));
    MenuItem help(&form, &main);
    help.SetCaption("&Help");
    help.OnClick = record;
    // An item added after attaching shows at once at the end, and the renamed File is now 94 wide.
    EXPECT_EQ(shown(), (Shown{{&file, 94}, {&edit, 46}, {view.get(), 46}, {&help, 46}}));
    // Hiding makes the action invisible, which shown() skips. Showing it again keeps its place at
    // the end.
    help.SetVisible(false);
    EXPECT_EQ(shown(), (Shown{{&file, 94}, {&edit, 46}, {view.get(), 46}}));
    help.SetVisible(true);
    // Freeing view removes its action from the bar.
    view.reset();
    EXPECT_EQ(shown(), (Shown{{&file, 94}, {&edit, 46}, {&help, 46}}));

    // help runs, then edit runs again once it is enabled, giving the order file, help, edit.
    click(&help);
    edit.SetEnabled(true);
    click(&edit);
    EXPECT_EQ(clicked, (std::vector<MenuItem*>{&file, &help, &edit}));
    // Its first drop-down item gives a bar item a drop-down; the last one
    // going takes it away.
    auto undo = std::make_unique<MenuItem>(&form, &main, &edit);
    // Creating undo under edit gives edit's action a drop-down menu at once.
    EXPECT_NE(ActionOf(*bar, &edit)->menu<QMenu*>(), nullptr);
    // Freeing the only child removes the drop-down again.
    undo.reset();
    EXPECT_EQ(ActionOf(*bar, &edit)->menu<QMenu*>(), nullptr);
}

// Attaching to a QMainWindow makes the new bar the window's menuBar. Triggering its action runs
// OnClick once.
TEST_F(Menus, AMainMenuBecomesAMainWindowsBar) {
    QMainWindow window;
    qz::Menu main(&window, true);
    MenuItem file(&window, &main);
    file.SetCaption("File");
    int clicks = 0;
    file.OnClick = [&clicks](MenuItem*) { ++clicks; };
    // No controller exists here, so the menu is not made owner-drawn and Qt draws the item from
    // its text.
    QMenuBar* bar = qz::AttachMainMenu(window, main);
    EXPECT_EQ(window.menuBar(), bar);
    ASSERT_EQ(bar->actions().size(), 1);
    // Triggering the action directly runs the item's OnClick without any mouse or keyboard input.
    bar->actions()[0]->trigger();
    EXPECT_EQ(clicks, 1);
    // Without an owner-drawn menu Qt draws the item itself.
    EXPECT_EQ(bar->actions()[0]->text(), QString::fromLatin1("File"));
}

}  // namespace
