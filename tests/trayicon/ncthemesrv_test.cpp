// Theme services over the visual-styles stand-in: absent, off, classic, on,
// with common controls 5.8, without STAP_ALLOW_CONTROLS and lacking exports;
// the window watch (WM_THEMECHANGED, WM_DESTROY) and the element details.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/osinfo/osinfo.h"
#include "platform/uxtheme/uxtheme_control.h"
#include "platform/winmsg/winmsg.h"
#include "tests/support/private_env.h"
#include "tests/support/qt_app.h"
#include "trayicon/NcCommon.h"
#include "trayicon/NcThemeSrv.h"
#include "trayicon/NcUxTheme.h"

namespace wm = qz::wm;

namespace {

// SetUp points the program path at the library folder, clears the visual-styles variable and sets
// the common-controls version; TearDown shuts the services down and checks that no library
// reference remains and the library is unloaded.
class ThemeServices : public ::testing::Test {
protected:
    void SetUp() override {
        qz::test::EnsureApplication<QGuiApplication>();
        wm::ResetForTest();
        ::unsetenv("QZWLAN_VISUALSTYLES");
        // The theme library is looked for beside the program path, which is why pointing it at a
        // folder without the library makes themes unavailable.
        UseLibraryIn(UXTHEME_DIR);
        QzUxReset();
        qz::osinfo::SetCommonControlsVersionForTest(0x60000);
    }
    void TearDown() override {
        NcThemeSrvShutdown();
        ::unsetenv("QZWLAN_VISUALSTYLES");
        QzUxReset();
        qz::osinfo::ResetForTest();
        EXPECT_EQ(ThemeLibraryReferences(), 0);
        EXPECT_FALSE(ThemeLibraryLoaded());
    }
    static void UseLibraryIn(const std::string& dir) {
        qz::osinfo::SetProgramPathForTest(dir + "/QzWlan");
    }
    qz::test::PrivateEnvironment env_;
};

// One configuration and the answers it should give: library folder, visual-styles variable,
// common-controls version, application properties and the three expected flags.
struct Setting {
    const char* name;
    const char* dir;
    const char* env;  // QZWLAN_VISUALSTYLES, or null
    std::uint32_t commonControls;
    std::uint32_t appProperties;
    bool available, inUse, enabled;
};

// Each configuration is rebuilt from scratch, and after each the services must have released the
// library.
TEST_F(ThemeServices, EachSettingGivesItsAnswers) {
    const Setting settings[] = {
        {"absent", "/nonexistent", nullptr, 0x60000, 7, false, false, false},
        {"off", UXTHEME_DIR, "off", 0x60000, 7, false, false, false},
        {"classic", UXTHEME_DIR, "classic", 0x60000, 7, true, false, false},
        {"on", UXTHEME_DIR, "on", 0x60000, 7, true, true, true},
        {"comctl 5.8", UXTHEME_DIR, nullptr, 0x50050, 7, true, false, false},
        {"no controls", UXTHEME_DIR, nullptr, 0x60000, 5, true, true, false},
        {"lacking exports", UXTHEME_PARTIAL_DIR, nullptr, 0x60000, 7, true, true, true},
    };
    // The no-controls row differs from the default only in application properties 5 instead of 7,
    // which keeps themes in use but not enabled.
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.name);
        if (s.env)
            ::setenv("QZWLAN_VISUALSTYLES", s.env, 1);
        else
            ::unsetenv("QZWLAN_VISUALSTYLES");
        UseLibraryIn(s.dir);
        QzUxReset();
        // Set before the services are built so the constructor sees them.
        QzUxSetAppProperties(s.appProperties);
        qz::osinfo::SetCommonControlsVersionForTest(s.commonControls);
        {
            // Scoped so its destruction can be checked right after the block.
            TVisualStyles styles(nullptr);
            EXPECT_EQ(styles.ThemesAvailable(), s.available);
            EXPECT_EQ(styles.UseThemes(), s.inUse);
            EXPECT_EQ(styles.GetThemesEnabled(), s.enabled);
            // Each services object holds one library reference even when themes are unavailable,
            // as the absent row shows.
            EXPECT_EQ(ThemeLibraryReferences(), 1);
            const HTHEME button = styles.GetTheme(teButton);
            // A theme handle is opened only when themes are in use; a second request returns the
            // same cached handle.
            EXPECT_EQ(button != 0, s.inUse);
            EXPECT_EQ(styles.GetTheme(teButton), button);  // cached
            // With styles off nothing draws; a missing export fails the call.
            auto bitmap = std::make_unique<qz::TBitmap>();
            bitmap->SetPixelFormat(qz::pf24bit);
            bitmap->SetSize(4, 4);
            bitmap->Canvas().FillRect(qz::Rect(0, 0, 4, 4));
            const bool drew = styles.DrawElement(&bitmap->Canvas(),
                                                 TVisualStyles::GetElementDetails(tbPushButtonHot),
                                                 qz::Rect(0, 0, 4, 4));
            // Drawing succeeds only when themes are in use and the full library is loaded; the
            // partial library is in use but lacks what drawing needs.
            EXPECT_EQ(drew, s.inUse && std::string(s.dir) == UXTHEME_DIR);
            EXPECT_EQ(bitmap->Canvas().Pixel(1, 1) != qz::clWhite, drew);
        }
        EXPECT_EQ(ThemeLibraryReferences(), 0);
        EXPECT_FALSE(ThemeLibraryLoaded());
    }
    // Every theme handle opened in the loop was closed again.
    EXPECT_EQ(QzUxOpenHandles(), 0);
}

// Each InitThemeLibrary adds a reference and each FreeThemeLibrary removes one; the library
// unloads only when the count reaches zero.
TEST_F(ThemeServices, TheLibraryIsLoadedOnceAndCounted) {
    EXPECT_TRUE(InitThemeLibrary());
    EXPECT_TRUE(InitThemeLibrary());
    EXPECT_EQ(ThemeLibraryReferences(), 2);
    EXPECT_TRUE(UseThemes());
    EXPECT_TRUE(static_cast<bool>(NcUxTheme::OpenThemeData));
    FreeThemeLibrary();
    EXPECT_TRUE(ThemeLibraryLoaded());
    FreeThemeLibrary();
    FreeThemeLibrary();  // nothing left: stays at 0
    EXPECT_EQ(ThemeLibraryReferences(), 0);
    EXPECT_FALSE(ThemeLibraryLoaded());
    // Unloaded, every function fails its call instead of crashing.
    EXPECT_FALSE(static_cast<bool>(NcUxTheme::OpenThemeData));
    EXPECT_EQ(NcUxTheme::OpenThemeData(nullptr, "button"), 0u);
    EXPECT_EQ(NcUxTheme::CloseThemeData(1), E_NOTIMPL);
    EXPECT_EQ(NcUxTheme::IsThemeActive(), 0);
    NcUxTheme::SetThemeAppProperties(0);

    NcUxThemeStartup();
    NcUxThemeStartup();
    InitThemeLibrary();
    InitThemeLibrary();
    NcUxThemeShutdown();  // the inner one only counts down
    EXPECT_EQ(ThemeLibraryReferences(), 2);
    // The outer shutdown frees everything, including the two references from InitThemeLibrary that
    // were never freed.
    NcUxThemeShutdown();
    EXPECT_EQ(ThemeLibraryReferences(), 0);
}

// A themed background is drawn only where the rectangle and the clip overlap.
TEST_F(ThemeServices, ThemedBackgroundsKeepToRectangleAndClip) {
    TVisualStyles styles(nullptr);
    auto bitmap = std::make_unique<qz::TBitmap>();
    bitmap->SetPixelFormat(qz::pf24bit);
    bitmap->SetSize(16, 10);
    qz::TCanvas& c = bitmap->Canvas();
    c.FillRect(qz::Rect(0, 0, 16, 10));
    // The rectangle covers x 2 to 11 and y 2 to 7, but the clip stops at x 10, so columns 10 and
    // 11 are cut away.
    const qz::TRect rect = qz::Rect(2, 2, 12, 8), clip = qz::Rect(0, 0, 10, 10);
    const TVsElementDetails d = TVisualStyles::GetElementDetails(tbPushButtonHot);
    ASSERT_TRUE(styles.DrawElement(&c, d, rect, &clip));
    qz::TColor fill, frame;
    ASSERT_TRUE(QzUxPartColors("button", d.Part, d.State, &fill, &frame));
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 16; ++x) {
            qz::TColor want = qz::clWhite;
            if (x >= 2 && x < 10 && y >= 2 && y < 8)
                want = (x == 2 || y == 2 || y == 7) ? frame : fill;
            EXPECT_EQ(c.Pixel(x, y), want) << x << "," << y;
        }
    }
    qz::TColor themed = 0;
    ASSERT_EQ(NcUxTheme::GetThemeColor(styles.GetTheme(teEdit), 0, 2, TMT_BORDERCOLOR, &themed),
              S_OK);
    // System color 15 maps to a themed value only when element details are given; without them, or
    // for a plain RGB value, the color passes through unchanged.
    EXPECT_EQ(styles.ColorToRGB(qz::SystemColor(15), &d), 0xD8E9EC);
    EXPECT_EQ(styles.ColorToRGB(qz::SystemColor(15)), qz::SystemColor(15));
    EXPECT_EQ(styles.ColorToRGB(0x123456, &d), 0x123456);
}

// The services hook the window's procedure: a theme change closes and reopens handles, calls
// OnThemeChange and still reaches the old procedure, whose result is returned.
TEST_F(ThemeServices, ThemeChangesReopenNotifyAndReachTheOldProcedure) {
    std::vector<wm::Msg> seen;
    auto window = std::make_unique<wm::MessageWindow>("TApplication", "theme test",
                                                      [&seen](wm::Msg m, wm::WParam, wm::LParam) {
                                                          seen.push_back(m);
                                                          return wm::LResult{7};
                                                      });
    auto styles = std::make_unique<TVisualStyles>(window.get());
    int changes = 0;
    styles->OnThemeChange = [&changes](TVisualStyles&) { ++changes; };
    const HTHEME first = styles->GetTheme(teEdit);
    ASSERT_NE(first, 0u);
    // The old procedure's 7 comes back to the sender, so the message was passed on after the
    // services handled it.
    EXPECT_EQ(wm::SendMessage(window->Handle(), wm::WM_THEMECHANGED), 7);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(QzUxCallCount("CloseThemeData"), 1);
    EXPECT_NE(styles->GetTheme(teEdit), 0u);
    // The reopen happens lazily: one close on the message, then a second open on the next
    // GetTheme.
    EXPECT_EQ(QzUxCallCount("OpenThemeData"), 2);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], wm::WM_THEMECHANGED);

    // The desktop's palette changing comes in the same way.
    QGuiApplication::setPalette(QPalette(Qt::darkBlue));
    // The palette change arrives through the event loop, so up to five passes are allowed for it
    // to reach the services.
    for (int i = 0; i < 5 && changes < 2; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(changes, 2);
    QGuiApplication::setPalette(QPalette());

    // Destroying the window hands it back its procedure; the services
    // outlive it without touching it.
    window.reset();
    EXPECT_EQ(seen.back(), wm::WM_DESTROY);
    styles.reset();
    EXPECT_EQ(ThemeLibraryReferences(), 0);
}

TEST_F(ThemeServices, FreeingTheServicesPutsTheProcedureBack) {
    wm::MessageWindow window("TApplication", "theme test 2",
                             [](wm::Msg, wm::WParam, wm::LParam) { return wm::LResult{3}; });
    auto styles = std::make_unique<TVisualStyles>(&window);
    styles->GetTheme(teButton);
    styles.reset();
    EXPECT_EQ(QzUxOpenHandles(), 0);
    // With the services gone, calling the window's procedure reaches the original lambda and
    // returns its 3.
    EXPECT_EQ(window.Proc()(wm::WM_THEMECHANGED, 0, 0), 3);
}

// Every value of an enumeration: parts numbered 1, 2, ... in order, states
// counting from 1 within each part; the group sizes add up to the values.
template <class E>
std::vector<int> Groups(E last) {
    // Returns the number of values in each part, beginning with the third value; the first two
    // belong to part 0 and are not counted.
    std::vector<int> sizes;
    TVsElementDetails prev{};
    for (int v = 0; v <= static_cast<int>(last); ++v) {
        const TVsElementDetails d = TVisualStyles::GetElementDetails(static_cast<E>(v));
        // Values 0 and 1 are part 0, states 1 and 2, as the root entries show.
        if (v < 2) {
            EXPECT_EQ(d.Part, 0);
            EXPECT_EQ(d.State, v + 1);
        } else if (d.Part != prev.Part) {
            EXPECT_EQ(d.Part, prev.Part + 1) << v;
            EXPECT_EQ(d.State, 1) << v;
            sizes.push_back(1);
        } else {
            EXPECT_EQ(d.State, prev.State + 1) << v;
            ++sizes.back();
        }
        prev = d;
    }
    return sizes;
}

TEST(ElementDetails, GroupsFollowTheSchema) {
    using V = std::vector<int>;
    // Buttons: 5 + 8 + 12 + 2 + 1 = 28 values in parts, plus the two part-0 values, gives 30
    // values through tbUserButton.
    EXPECT_EQ(Groups(tbUserButton), (V{5, 8, 12, 2, 1}));
    EXPECT_EQ(TVisualStyles::GetElementDetails(tbGroupBoxDisabled),
              (TVsElementDetails{teButton, 4, 2}));
    EXPECT_EQ(TVisualStyles::GetElementDetails(tbButtonRoot), (TVsElementDetails{teButton, 0, 2}));
    EXPECT_EQ(Groups(tcTimeNormal), V{1});
    EXPECT_EQ(Groups(tcDropDownButtonDisabled), V{4});
    EXPECT_EQ(Groups(teEditCaret), (V{7, 1}));
    EXPECT_EQ(Groups(tebSpecialGroupHead), (V{3, 3, 6, 3, 1, 3, 3, 1, 1, 3, 3, 1}));
    EXPECT_EQ(Groups(thHeaderSortArrowSortedDown), (V{3, 3, 3, 2}));
    EXPECT_EQ(Groups(tlEmptyText), (V{5, 1, 1, 1, 1}));
    EXPECT_EQ(Groups(tmSeparator), (V{3, 1, 1, 1, 1, 1}));
    EXPECT_EQ(Groups(tpDownHorzDisabled), (V{4, 4, 4, 4}));
    EXPECT_EQ(Groups(tpChunkVert), (V{1, 1, 1, 1}));
    EXPECT_EQ(Groups(trChevronVertDisabled), (V{1, 1, 6, 4, 4}));
    EXPECT_EQ(Groups(tsSizeBoxLeftAlign), (V{16, 4, 4, 4, 4, 4, 4, 4, 4, 2}));
    EXPECT_EQ(Groups(tsDownHorzDisabled), (V{4, 4, 4, 4}));
    EXPECT_EQ(Groups(tspPreview), (V{1, 1, 3, 1, 1, 1, 1, 1, 3, 1, 1}));
    EXPECT_EQ(Groups(tsGripper), (V{1, 1, 1}));
    EXPECT_EQ(Groups(ttBody), (V{5, 5, 5, 5, 5, 5, 5, 5, 1, 1}));
    EXPECT_EQ(Groups(ttpFlashButtonGroupMenu), (V{1, 1, 1}));
    EXPECT_EQ(Groups(ttbTimeNormal), V{1});
    EXPECT_EQ(Groups(ttbSeparatorVertCheckedHot), (V{6, 6, 6, 6, 6, 6}));
    EXPECT_EQ(Groups(tttClosePressed), (V{2, 2, 2, 2, 3}));
    EXPECT_EQ(Groups(ttbThumbTicsVert), (V{1, 1, 5, 5, 5, 5, 5, 5, 1, 1}));
    EXPECT_EQ(Groups(ttnAnimBackground), (V{1, 1}));
    EXPECT_EQ(Groups(ttBranch), (V{5, 2, 1}));
    // Windows have 37 parts, and their sizes plus the two part-0 values add up to 117 values.
    const V window = Groups(twSmallFrameBottomSizingTemplate);
    EXPECT_EQ(window.size(), 37u);
    int values = 2;
    for (int n : window)
        values += n;
    EXPECT_EQ(values, 117);
    EXPECT_EQ(TVisualStyles::GetElementDetails(twCloseButtonHot),
              (TVsElementDetails{teWindow, 18, 2}));
}

}  // namespace
