// Colour arithmetic against colors_golden.py, the XP colour scheme and colour
// sets, and the text, font, version and placement utilities.
#include "trayicon/NcCommon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include "platform/framework/component.h"
#include "platform/framework/imagelist.h"
#include "platform/graphics/bitmap.h"
#include "platform/osinfo/osinfo.h"
#include "platform/qtgraphics/text_engine_qt.h"
#include "platform/registry/registry.h"
#include "platform/uxtheme/uxtheme_control.h"
#include "tests/support/private_env.h"
#include "tests/support/qt_app.h"
#include "trayicon/NcThemeSrv.h"

namespace {

// std::stoul with base 16 accepts the digits with or without an "0x" prefix.
TColor Hex(const std::string& s) {
    return static_cast<TColor>(std::stoul(s, nullptr, 16));
}

// Each line's first word picks the check. Other words, blank lines and anything unrecognised are
// skipped without being counted.
TEST(Colours, MatchTheReferenceScript) {
    std::ifstream in(std::string(QZ_TRAY_FIXTURES) + "/colors_golden.txt");
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string kind;
        w >> kind;
        if (kind == "hsl") {
            std::string c;
            int h, s, l;
            w >> c >> h >> s >> l;
            std::uint8_t gh, gs, gl;
            ColorToHSL(Hex(c), gh, gs, gl);
            // The three values are compared as vectors of int, so one mismatch shows all three
            // numbers instead of uint8_t characters.
            EXPECT_EQ((std::vector<int>{gh, gs, gl}), (std::vector<int>{h, s, l})) << line;
        } else if (kind == "rgb") {
            int h, s, l;
            std::string c;
            w >> h >> s >> l >> c;
            EXPECT_EQ(HSLtoColor(static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(s),
                                 static_cast<std::uint8_t>(l)),
                      Hex(c))
                << line;
        } else if (kind == "darker" || kind == "lighter") {
            std::string c, r;
            int n;
            w >> c >> n >> r;
            // The amount is narrowed to uint8_t before it is passed to DarkerColor or
            // LighterColor.
            const auto amount = static_cast<std::uint8_t>(n);
            EXPECT_EQ(kind == "darker" ? DarkerColor(Hex(c), amount) : LighterColor(Hex(c), amount),
                      Hex(r))
                << line;
        } else if (kind == "blend") {
            std::string a, b, r;
            int n;
            w >> a >> b >> n >> r;
            EXPECT_EQ(BlendColors(Hex(a), Hex(b), static_cast<std::uint8_t>(n)), Hex(r)) << line;
        } else {
            continue;
        }
        ++checked;
    }
    // A missing or short fixture file leaves checked at or near zero. This check turns that into a
    // failure instead of a silent pass.
    EXPECT_GT(checked, 500);
}

TEST(Colours, EdgeCases) {
    // An amount of 0 returns the colour unchanged, even a system colour. A negative amount means
    // DarkerColor and a positive one LighterColor, by the absolute value.
    EXPECT_EQ(AdjustColor(qz::SystemColor(15), 0), qz::SystemColor(15));
    EXPECT_EQ(AdjustColor(0x808080, -20), DarkerColor(0x808080, 20));
    EXPECT_EQ(AdjustColor(0x808080, 20), LighterColor(0x808080, 20));
    EXPECT_EQ(BlendColors(qz::SystemColor(5), 0x000000, 255), 0xFFFFFF);
    // Lightening white and darkening black stay at the ends of the range.
    EXPECT_EQ(LighterColor(0xFFFFFF, 20), 0xFFFFFF);
    EXPECT_EQ(DarkerColor(0x000000, 20), 0x000000);
    // Hue 0 vs 19 close, 20 not; luminance difference 59 close, 60 not.
    EXPECT_TRUE(ColorsTooClose(HSLtoColor(0, 240, 120), HSLtoColor(19, 240, 120)));
    EXPECT_FALSE(ColorsTooClose(HSLtoColor(0, 240, 120), HSLtoColor(21, 240, 120)));
    EXPECT_TRUE(ColorsTooClose(0x000000, HSLtoColor(0, 0, 59)));
    EXPECT_FALSE(ColorsTooClose(0x000000, HSLtoColor(0, 0, 60)));
    // The test expects the complement of 0x0000FF to be HSL (120, 240, 120). With a second
    // argument of 60 it expects the result's luminance to be 60.
    EXPECT_EQ(ComplementaryColor(0x0000FF), HSLtoColor(120, 240, 120));
    EXPECT_EQ(ComplementaryColor(0xFF0000, 60), HSLtoColor(40, 240, 60));
}

// Any amount and any colour value, the extremes of int among them: a shade
// of at most 255 steps, without overflow (the sanitizer build checks).
TEST(Colours, AnyArgumentOfTheColourHelpers) {
    // The int extremes are used both as colour values and as amounts.
    constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    // Negative values and clNone are passed as colours too, to check that no input overflows.
    const TColor colours[] = {0x808080, qz::clWhite, qz::clBlack, qz::SystemColor(15),
                              kMin,     kMax,        -1,          qz::clNone};
    // Each amount is listed with the shade it must equal. Anything beyond ±255 is held at 255
    // steps, so -256 and kMin darken by 255, and 256 and kMax lighten by 255. Negating kMin would
    // overflow, which the sanitizer build would report.
    const struct {
        int amount;
        std::uint8_t steps;
        bool darker;
    } amounts[] = {{kMin, 255, true}, {kMin + 1, 255, true}, {-256, 255, true},
                   {-255, 255, true}, {-1, 1, true},         {1, 1, false},
                   {255, 255, false}, {256, 255, false},     {kMax, 255, false}};
    for (TColor c : colours) {
        for (const auto& a : amounts) {
            EXPECT_EQ(AdjustColor(c, a.amount),
                      a.darker ? DarkerColor(c, a.steps) : LighterColor(c, a.steps))
                << c << " " << a.amount;
        }
        EXPECT_EQ(AdjustColor(c, 0), c);
        for (TColor d : colours) {
            // These results are not checked; the calls are there only so that the sanitizer build
            // sees every colour pair.
            BlendColors(c, d, 128);
            ColorsTooClose(c, d);
        }
        ComplementaryColor(c);
        ComplementaryColor(c, 255);
        // Darkening by 255 gives black for every colour in the list.
        EXPECT_EQ(DarkerColor(c, 255), qz::clBlack) << c;
    }
}

// The colour scheme, depth and theme state are globals shared by every test. SetUp resets them all
// to one start: a fresh registry and OS information, a program path under UXTHEME_DIR, no
// visual-styles override, full colour and the blue scheme. TearDown shuts down the theme server
// and resets state again, so later tests start clean.
class Scheme : public ::testing::Test {
protected:
    void SetUp() override {
        qz::test::EnsureApplication<QApplication>();
        qz::reg::ResetForTest();
        qz::osinfo::ResetForTest();
        qz::osinfo::SetProgramPathForTest(std::string(UXTHEME_DIR) + "/QzWlan");
        ::unsetenv("QZWLAN_VISUALSTYLES");
        QzUxReset();
        FullColorSupported = true;
        CurrentXPColorScheme = xpcsBlue;
    }
    void TearDown() override {
        NcThemeSrvShutdown();
        QzUxReset();
        qz::osinfo::ResetForTest();
        qz::reg::ResetForTest();
    }
    // Writes the ColorName value under the current user's ThemeManager key in the test registry. A
    // failed ASSERT returns only from this helper, not from the test.
    static void SetColorName(const char* name) {
        qz::reg::HKey key;
        ASSERT_EQ(qz::reg::RegCreateKey(qz::reg::Hive::CurrentUser,
                                        "Software\\Microsoft\\Windows\\CurrentVersion\\"
                                        "ThemeManager",
                                        key),
                  qz::reg::ERROR_SUCCESS);
        qz::reg::RegSetString(key, "ColorName", name);
    }
    // As a fixture member it is built before SetUp and destroyed after TearDown.
    qz::test::PrivateEnvironment env_;
};

TEST_F(Scheme, ColorNameChoosesTheScheme) {
    EXPECT_EQ(GetXPColorScheme(), xpcsBlue);  // missing
    // Both "homestead" and the "Homestead" used later select green, so the name match ignores
    // case. An empty name falls back to blue, as a missing value does.
    const std::pair<const char*, TNcXPColorScheme> cases[] = {{"homestead", xpcsGreen},
                                                              {"Metallic", xpcsSilver},
                                                              {"NormalColor", xpcsBlue},
                                                              {"", xpcsBlue}};
    for (const auto& [name, scheme] : cases) {
        SetColorName(name);
        EXPECT_EQ(GetXPColorScheme(), scheme) << name;
    }
}

TEST_F(Scheme, GradientSetsInBothLooksAtEachDepth) {
    TColor frame, start, stop;
    // Themed Office look.
    for (auto [scheme, frameColor] : {std::pair{xpcsBlue, xpOfficeBlue_Selection_FrameColor},
                                      std::pair{xpcsGreen, xpOfficeGreen_Selection_FrameColor},
                                      std::pair{xpcsSilver, xpOfficeSilver_Selection_FrameColor}}) {
        CurrentXPColorScheme = scheme;
        GetGradientSelectionColors(gcsMSOffice, frame, start, stop);
        EXPECT_EQ(frame, frameColor);
        EXPECT_EQ(start, 0xC2EEFF);
        EXPECT_EQ(stop, 0xA0D9FF);
    }
    // The loop ends on silver, so the panel, category and status-bar colours below come from the
    // silver scheme.
    EXPECT_EQ(GetGradientPanelFrameColor(gcsMSOffice), xpOfficeSilver_Panel_FrameColor);
    TColor c[10];
    GetGradientCategoryGroupColors(gcsMSOffice, true, c[0], c[1], c[2], c[3], c[4], c[5], c[6],
                                   c[7], c[8], c[9]);
    EXPECT_EQ(c[0], 0xAB9594);
    EXPECT_EQ(c[9], 0xFFFFFF);
    GetGradientStatusBarColors(gcsMSOffice, start, stop, frame);
    EXPECT_EQ(start, xpOfficeSilver_Panel_ColorStop);
    EXPECT_EQ(frame, start);

    // Depth 8: no gradient.
    FullColorSupported = false;
    // Without full colour, the selection gradient collapses to a single colour.
    GetGradientSelectionColors(gcsMSOffice, frame, start, stop);
    EXPECT_EQ(start, stop);

    // The system look: asked for, or themes off.
    FullColorSupported = true;
    CurrentXPColorScheme = xpcsBlue;
    // The weight 77 is the one the selection colours are expected to use.
    const TColor mix = BlendColors(COLOR_HIGHLIGHT, COLOR_WINDOW, 77);
    for (TNcGradientColorStyle style : {gcsSystem, gcsMSOffice}) {
        // gcsSystem runs first while themes are still active. Themes are then turned off and
        // UpdateThemes is called, so the change takes effect and gcsMSOffice must fall back to the
        // same system colours.
        if (style == gcsMSOffice) {
            QzUxSetThemeActive(0);
            VisualStyles().UpdateThemes();
        }
        GetGradientSelectionColors(style, frame, start, stop);
        EXPECT_EQ(frame, COLOR_HIGHLIGHT);
        EXPECT_EQ(start, LighterColor(mix, 20));
        EXPECT_EQ(stop, mix);
        GetGradientPanelColors(style, start, stop);
        EXPECT_EQ(stop, DarkerColor(COLOR_BTNFACE, 10));
        GetGradientGroupBarColors(style, start, stop);
        EXPECT_EQ(start, BlendColors(0, COLOR_BTNFACE, 40));
        TColor o[6];
        GetGradientOutlookGroupColors(style, o[0], o[1], o[2], o[3], o[4], o[5]);
        EXPECT_EQ(o[2], DarkerColor(COLOR_HIGHLIGHT, 30));
        EXPECT_EQ(o[4], o[0]);
    }
    FullColorSupported = false;
    // At depth 8 the system start colour is the plain mix, not its lightened form.
    GetGradientSelectionColors(gcsSystem, frame, start, stop);
    EXPECT_EQ(start, mix);
}

TEST_F(Scheme, XPThemeColorsThemedUnthemedAndFailing) {
    // With the test theme loaded, each colour comes from the theme. Value 9 of the enum yields
    // white.
    EXPECT_EQ(GetXPThemeColor(xptcEditBorder), 0xB99D7F);
    EXPECT_EQ(GetXPThemeColor(xptcGroupBoxFont), 0xD54600);
    EXPECT_EQ(GetXPThemeColor(xptcListGroupFill), 0xE7A27B);
    EXPECT_EQ(GetXPThemeColor(static_cast<TNcXPThemeColor>(9)), qz::clWhite);
    QzUxSetColor("edit", 0, TMT_BORDERCOLOR, qz::clNone);  // the query fails
    // A failed theme query, and a later unthemed application, both yield COLOR_BTNFACE.
    EXPECT_EQ(GetXPThemeColor(xptcEditBorder), COLOR_BTNFACE);
    QzUxSetAppThemed(0);
    VisualStyles().UpdateThemes();
    EXPECT_EQ(GetXPThemeColor(xptcGroupBoxFont), COLOR_BTNFACE);
}

TEST_F(Scheme, StartUpRunsOnceFromDepthAndRegistry) {
    // The first startup reads both the monitor depth and the registry.
    SetColorName("Homestead");
    qz::osinfo::Monitor m = qz::osinfo::PrimaryMonitor();
    m.depth = 8;
    qz::osinfo::SetMonitors({m});
    NcCommonStartup();
    EXPECT_FALSE(FullColorSupported);
    EXPECT_EQ(CurrentXPColorScheme, xpcsGreen);
    SetColorName("Metallic");
    NcCommonStartup();  // counted: nothing read again
    EXPECT_EQ(CurrentXPColorScheme, xpcsGreen);
    NcCommonShutdown();
    // Two shutdowns balance the two startups. IsFullColorSupported then reads the new depth of 16
    // itself.
    NcCommonShutdown();
    m.depth = 16;
    qz::osinfo::SetMonitors({m});
    EXPECT_TRUE(IsFullColorSupported());
}

// ---- utilities ---------------------------------------------------------------------

TEST(Utilities, Strings) {
    // The empty string gives '\0' rather than failing.
    EXPECT_EQ(LastChar(""), '\0');
    EXPECT_EQ(LastChar("ab"), 'b');
    EXPECT_EQ(CountChar('a', ""), 0);
    EXPECT_EQ(CountChar('a', "banana"), 3);
    struct CopyCase {
        const char* s;
        int start;
        int n;
        const char* want;
    };
    // Start is a 1-based position, and n parts are copied, each with its closing delimiter. On
    // "a.b.c.d", start 3 with n 2 gives "b.c.". If fewer than n delimiters follow the start, or
    // the start is past the end, the whole string comes back: start 5 with n 3 finds only one '.',
    // and start 9 lies past the end.
    for (const CopyCase& c : std::initializer_list<CopyCase>{{"a.b.c.d", 1, 2, "a.b."},
                                                             {"a.b.c.d", 3, 2, "b.c."},
                                                             {"a.b.c.d", 3, 1, "b."},
                                                             {"a.b.c.d", 5, 3, "a.b.c.d"},
                                                             {"a.b", 9, 1, "a.b"},
                                                             {"a.b", 3, 1, "a.b"}}) {
        EXPECT_EQ(CopyEx(c.s, c.start, '.', c.n), c.want) << c.s << " " << c.start << " " << c.n;
    }
    std::string s = "a-b-c";
    // Only the first '-' is removed. The return value tells whether the character was found.
    EXPECT_TRUE(RemoveChar(s, '-'));
    EXPECT_EQ(s, "ab-c");
    EXPECT_FALSE(RemoveChar(s, 'x'));
    for (auto [in, out] :
         std::initializer_list<std::pair<const char*, const char*>>{{"&File", "File"},
                                                                    {"A&&B", "A&B"},
                                                                    {"&&&B", "&B"},
                                                                    {"&&", "&"},
                                                                    {"End&", "End&"},
                                                                    {"", ""},
                                                                    {"x&y&z", "xyz"}}) {
        // A single '&' is dropped and "&&" becomes '&'. A trailing '&' stays. In "&&&B" the pair
        // gives '&' and the lone '&' before B is dropped.
        EXPECT_EQ(RemovePrefixChars(in), out) << in;
    }
    ::setenv("QZ_TEST_VAR", "value", 1);
    ::unsetenv("QZ_NO_SUCH_VAR");
    for (auto [in, out] : std::initializer_list<std::pair<const char*, const char*>>{
             {"%QZ_TEST_VAR%", "value"},
             {"a%QZ_TEST_VAR%b", "avalueb"},
             {"%QZ_NO_SUCH_VAR%", "%QZ_NO_SUCH_VAR%"},
             {"%QZ_NO_SUCH_VAR%QZ_TEST_VAR%", "%QZ_NO_SUCH_VARvalue"},
             {"100%", "100%"},
             {"%%", "%%"}}) {
        // Each %NAME% is replaced by the variable's value. An unset name is kept with its opening
        // '%'. Its closing '%' then opens the next name, which is why
        // "%QZ_NO_SUCH_VAR%QZ_TEST_VAR%" gives "%QZ_NO_SUCH_VARvalue". A lone '%' and "%%" stay as
        // they are.
        EXPECT_EQ(ExpandEnvironmentVariables(in), out) << in;
    }
    for (auto [in, out] :
         std::initializer_list<std::pair<const char*, const char*>>{{"Good_1", "Good_1"},
                                                                    {"", "Def"},
                                                                    {"1abc", "abc"},
                                                                    {"a b-c", "abc"},
                                                                    {"!?-", "Def"},
                                                                    {"_x", "_x"}}) {
        // Leading digits and characters other than letters, digits and '_' are dropped. If nothing
        // is left, the default "Def" is returned.
        EXPECT_EQ(CreateValidIdent(in, "Def"), out) << in;
    }
    // A 4 x 4 rectangle in a 10 x 10 one starts at (10 - 4) / 2 = 3 on each axis.
    EXPECT_EQ(CenterRect(qz::Rect(0, 0, 10, 10), 4, 4), qz::Rect(3, 3, 7, 7));
    EXPECT_EQ(CenterRect(qz::Rect(-5, 0, 0, 3), 4, 4), qz::Rect(-4, 0, 0, 4));
    EXPECT_EQ(Min(3, -2), -2);
    EXPECT_EQ(Max(3, -2), 3);
    std::int16_t a = 1, b = 2;
    Swap(a, b);
    EXPECT_EQ(a, 2);
}

TEST(Utilities, ComponentNames) {
    qz::test::EnsureApplication<QApplication>();
    QWidget form;
    auto* edit = new QWidget(&form);
    edit->setObjectName("Edit1");
    qz::Component first(&form), other(nullptr);
    first.SetName("TrayIcon");
    other.SetName("TrayIcon1");
    // With true, the bare base name is used while it is free. With false, a number is always
    // appended.
    EXPECT_EQ(GetNewComponentName(&form, "Button", true), "Button");
    EXPECT_EQ(GetNewComponentName(&form, "Button", false), "Button1");
    // "trayicon" collides with the form's "TrayIcon" regardless of case. other's "TrayIcon1" is
    // not counted, because other has no owner.
    EXPECT_EQ(GetNewComponentName(&form, "trayicon", true), "trayicon1");
    // Child widgets' object names count as well, so "Edit1" pushes "edit" to 2.
    EXPECT_EQ(GetNewComponentName(&form, "edit", false), "edit2");  // a child object has "Edit1"
    EXPECT_EQ(qz::Component::ComponentsOf(&form), std::vector<qz::Component*>{&first});

    int told = 0;
    // The designer callback counts its calls. Outside a DesignerScope the update does not reach
    // it.
    qz::Component::SetDesigner(&form, [&told] { ++told; });
    UpdateObjectInspector(&first);  // not designing
    EXPECT_EQ(told, 0);
    {
        qz::DesignerScope scope;
        qz::Component designed(&form);
        UpdateObjectInspector(&designed);
        designed.BeginLoad();
        UpdateObjectInspector(&designed);
    }
    // Of the two calls inside the scope, one before BeginLoad and one after, exactly one reached
    // the designer.
    EXPECT_EQ(told, 1);
    // The callback captures told by reference, so it is removed before the form and the counter go
    // out of scope.
    qz::Component::SetDesigner(&form, nullptr);
}

TEST(Utilities, Versions) {
    struct Case {
        const char* version;  // platform.major.minor.build; null: unknown
        std::vector<TNcWindowsVersion> under;
        std::vector<TNcWindowsVersion> atLeast;
    };
    // RunningUnder holds only for the exact version. RunningAtLeast holds for every version at or
    // below it in this order: NT 4 ranks above 95 but below 98. An unknown version matches
    // nothing.
    const Case cases[] = {
        {"1.4.0.950", {Win95}, {Win95}},
        {"1.4.10.1998", {Win98}, {Win95, Win98}},
        {"1.4.90.3000", {WinMe}, {Win95, Win98, WinMe}},
        {"2.4.0.1381", {WinNT}, {Win95, WinNT}},
        {"2.5.0.2195", {Win2000}, {Win95, WinNT, Win98, WinMe, Win2000}},
        {"2.5.1.2600", {WinXP}, {Win95, WinNT, Win98, WinMe, Win2000, WinXP}},
        {"2.5.2.3790",
         {WinServer2003},
         {Win95, WinNT, Win98, WinMe, Win2000, WinXP, WinServer2003}},
        {"2.6.0.6000",
         {WinVista},
         {Win95, WinNT, Win98, WinMe, Win2000, WinXP, WinServer2003, WinVista}},
        {"2.6.1.7600", {}, {Win95, WinNT, Win98, WinMe, Win2000, WinXP, WinServer2003, WinVista}},
        {nullptr, {}, {}},
    };
    for (const Case& c : cases) {
        qz::osinfo::SetOsVersionForTest(c.version ? qz::osinfo::ParseOsVersion(c.version)
                                                  : std::nullopt);
        // The enumerators from Win95 to WinVista are walked as consecutive ints.
        for (int v = Win95; v <= WinVista; ++v) {
            const auto version = static_cast<TNcWindowsVersion>(v);
            const bool under = std::find(c.under.begin(), c.under.end(), version) != c.under.end();
            const bool atLeast =
                std::find(c.atLeast.begin(), c.atLeast.end(), version) != c.atLeast.end();
            EXPECT_EQ(RunningUnder(version), under)
                << (c.version ? c.version : "unknown") << " " << v;
            EXPECT_EQ(RunningAtLeast(version), atLeast)
                << (c.version ? c.version : "unknown") << " " << v;
        }
    }
    // Resets the forced OS version so later tests do not see it.
    qz::osinfo::ResetForTest();
}

// Copies the rectangles field by field into the osinfo monitor types.
qz::osinfo::Monitor MonitorAt(qz::TRect b, qz::TRect w, bool primary) {
    qz::osinfo::Monitor m;
    m.bounds = {b.Left, b.Top, b.Right, b.Bottom};
    m.workArea = {w.Left, w.Top, w.Right, w.Bottom};
    m.primary = primary;
    return m;
}

TEST(Utilities, TaskbarAtEachEdge) {
    const qz::TRect screen = qz::Rect(0, 0, 1024, 768);
    const std::pair<qz::TRect, qz::TRect> cases[] = {
        {qz::Rect(0, 0, 1024, 738), qz::Rect(0, 0, 1024, 738)},    // bottom
        {qz::Rect(0, 30, 1024, 768), qz::Rect(0, 30, 1024, 768)},  // top
        {qz::Rect(60, 0, 1024, 768), qz::Rect(60, 0, 1024, 768)},  // left
        {qz::Rect(0, 0, 964, 768), qz::Rect(0, 0, 964, 768)},      // right
        {screen, screen},                                          // none
    };
    for (const auto& [work, want] : cases) {
        // A secondary monitor sits to the left of the primary. The result must still be the
        // primary's work area, whichever edge holds the taskbar.
        qz::osinfo::SetMonitors(
            {MonitorAt(qz::Rect(-800, 0, 0, 600), qz::Rect(-800, 0, 0, 560), false),
             MonitorAt(screen, work, true)});
        EXPECT_EQ(GetDesktopClientRect(), want);
    }
    qz::osinfo::ResetForTest();
}

TEST(Utilities, CentringKeepsToTheWorkArea) {
    const qz::TRect work = qz::Rect(-1280, 0, 0, 1000);
    struct Case {
        qz::TRect bounds;
        int w, h;
        int left, top;
    };
    // Centring is followed by two clamps. First, the left and top edges are moved into the work
    // area. Then, if the right or bottom edge sticks out, it is pulled back. In the last case, the
    // centred left is -1280 + (200 - 2000) / 2 = -2180, which is clamped to -1280. The right edge
    // then lands at 720, so left becomes 0 - 2000 = -2000, and the right clamp wins. The top is 0
    // + (200 - 50) / 2 = 75.
    const Case cases[] = {
        {qz::Rect(-1000, 100, -600, 400), 200, 100, -900, 200},  // centred
        {qz::Rect(-1280, 0, -1180, 50), 300, 200, -1280, 0},     // held at left and top
        {qz::Rect(-100, 950, 0, 1000), 300, 200, -300, 800},     // held at right and bottom
        {qz::Rect(-1280, 0, -1080, 200), 2000, 50, -2000, 75},   // wider than the area
    };
    for (const Case& c : cases) {
        int left = 0, top = 0;
        CenterToBounds(c.w, c.h, c.bounds, work, left, top);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(top, c.top);
    }
    qz::osinfo::SetMonitors({MonitorAt(qz::Rect(0, 0, 1024, 768), qz::Rect(0, 0, 1024, 738), true),
                             MonitorAt(qz::Rect(-1280, 0, 0, 1024), work, false)});
    // A rectangle wholly on the left monitor gets that monitor's work area. One that lies mostly
    // on the primary (900 of its 1000 pixels) gets the primary's. One that touches neither gets
    // the nearest monitor's.
    EXPECT_EQ(GetActiveWorkArea(qz::Rect(-700, 10, -100, 300)), work);
    EXPECT_EQ(GetActiveWorkArea(qz::Rect(-100, 10, 900, 300)), qz::Rect(0, 0, 1024, 738));
    EXPECT_EQ(GetActiveWorkArea(qz::Rect(-3000, 10, -2900, 30)), work);  // nearest
    ASSERT_TRUE(GetMonitorContainingPoint(qz::TPoint{-1, 5}).has_value());
    EXPECT_EQ(GetMonitorBoundsRect(*GetMonitorContainingPoint(qz::TPoint{-1, 5})),
              qz::Rect(-1280, 0, 0, 1024));
    // (5, 900) lies below the primary's 768 rows and right of the left monitor, so no monitor
    // contains it.
    EXPECT_FALSE(GetMonitorContainingPoint(qz::TPoint{5, 900}).has_value());
    qz::osinfo::ResetForTest();
}

// Fills the whole bitmap with the mask colour, then sets one green dot at (1, 1) to show that real
// pixels survive.
std::unique_ptr<qz::TBitmap> Strip(int w, int h) {
    auto b = std::make_unique<qz::TBitmap>();
    b->SetPixelFormat(qz::pf24bit);
    b->SetSize(w, h);
    b->Canvas().Brush.Color = 0xFF00FF;  // the mask colour, also at (0, h - 1)
    b->Canvas().FillRect(qz::Rect(0, 0, w, h));
    b->Canvas().SetPixel(1, 1, 0x00FF00);
    return b;
}

TEST(Utilities, ImagesAddedToAList) {
    qz::test::EnsureApplication<QApplication>();
    struct Case {
        int w, h;
        bool two;
        int index, second, count;
    };
    // Starting from an empty 8 x 8 list: a strip of two or more images adds one image per 8
    // columns and reports the list's last two indexes. For example, 24 x 8 gives indexes 1 and 2
    // and three images. A square, or a strip with two false, adds one image. A 4 x 8 strip adds
    // nothing and reports -1.
    const Case cases[] = {
        {8, 8, false, 0, -1, 1}, {16, 8, true, 0, 1, 2},   {24, 8, true, 1, 2, 3},
        {8, 8, true, 0, -1, 1},  {24, 8, false, 0, -1, 1}, {4, 8, true, -1, -1, 0},
    };
    for (const Case& c : cases) {
        qz::ImageList list(8, 8);
        auto bitmap = Strip(c.w, c.h);
        // The indexes start at 5 so the test can see that each case overwrites them.
        int index = 5, second = 5;
        AddImageToImageList(&list, bitmap.get(), c.two, index, second);
        EXPECT_EQ(index, c.index) << c.w;
        EXPECT_EQ(second, c.second) << c.w;
        EXPECT_EQ(list.Count(), c.count) << c.w;
        if (list.Count() > 0) {
            const QImage img = list.Image(0);
            EXPECT_EQ(qAlpha(img.pixel(0, 7)), 0);  // masked
            EXPECT_EQ(img.pixel(1, 1), qRgb(0, 255, 0));
        }
    }
    int index = 5, second = 5;
    // A null list and null bitmap add nothing and set both indexes to -1.
    AddImageToImageList(nullptr, nullptr, false, index, second);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(second, -1);
}

// The mask colour is the added bitmap's pixel at (0, 15), the bottom row for
// fewer rows; a strip's indexes are the list's last two.
TEST(Utilities, ImageMaskAndStripIndexes) {
    qz::test::EnsureApplication<QApplication>();
    constexpr TColor kMask = 0xFF00FF, kBottom = 0xFF0000, kDot = 0x00FF00;  // 0x00BBGGRR
    struct Case {
        int w, h;
        bool two;
        int index, second, count;
    };
    const Case cases[] = {
        {16, 16, false, 1, -1, 2},  // (0, 15) is the bottom row
        {32, 32, false, 1, -1, 2},  // (0, 15), not the bottom row
        {48, 32, true, 2, 3, 4},    // a three-image strip after one image
        {32, 8, true, 1, 2, 3},     // under 16 rows: the bottom row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        qz::ImageList list(16, 16);
        // With one image already in the list, the new images start at index 1.
        list.Add(QImage());  // one image there before
        qz::TBitmap bitmap;
        bitmap.SetPixelFormat(qz::pf24bit);
        bitmap.SetSize(c.w, c.h);
        bitmap.Canvas().Brush.Color = kMask;
        bitmap.Canvas().FillRect(qz::Rect(0, 0, c.w, c.h));
        // For bitmaps taller than 16 rows, the bottom row gets a different colour, so the mask
        // must be taken from (0, 15) and not from the last row.
        if (c.h > 16)
            bitmap.Canvas().SetPixel(0, c.h - 1, kBottom);
        else
            bitmap.Canvas().SetPixel(1, 1, qz::clBlack);  // black is no mask stand-in
        bitmap.Canvas().SetPixel(4, 4, kDot);
        int index = 9, second = 9;
        AddImageToImageList(&list, &bitmap, c.two, index, second);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(second, c.second);
        ASSERT_EQ(list.Count(), c.count);
        const QImage first = list.Image(1);
        EXPECT_EQ(qAlpha(first.pixel(10, 2)), 0);  // the mask colour is see-through
        if (c.h == 16 || (c.two && c.h > 16)) {    // kept at its size
            EXPECT_EQ(first.pixel(4, 4), qRgb(0, 255, 0));
        }
        if (c.h < 16) {  // stretched to 16 rows, the black pixel still shows
            EXPECT_GT(std::max(qAlpha(first.pixel(1, 2)), qAlpha(first.pixel(1, 3))), 0);
        }
    }
}

// A bitmap neither square nor a strip gives its top-left part unscaled in a
// list-sized picture; the rest is black, the mask colour at (0, 15) then.
TEST(Utilities, ASmallBitmapIsCopiedNotStretched) {
    qz::test::EnsureApplication<QApplication>();
    qz::ImageList list(16, 16);
    qz::TBitmap bitmap;
    bitmap.SetPixelFormat(qz::pf24bit);
    bitmap.SetSize(10, 8);
    // Every pixel has a distinct colour. For example, (3, 2) gives 0x102030 + 0x30 + 0x2000 =
    // 0x104060.
    auto colour = [](int x, int y) {
        return static_cast<TColor>(0x102030 + x * 0x10 + y * 0x1000);
    };
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x)
            bitmap.Canvas().SetPixel(x, y, colour(x, y));
    }
    // The padding around the copy is black, so black becomes the mask colour. This pixel must then
    // turn see-through as well.
    bitmap.Canvas().SetPixel(5, 5, qz::clBlack);
    int index = 9, second = 9;
    AddImageToImageList(&list, &bitmap, false, index, second);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(second, -1);
    ASSERT_EQ(list.Count(), 1);
    const QImage image = list.Image(0);
    ASSERT_EQ(image.size(), QSize(16, 16));
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const QRgb got = image.pixel(x, y);
            if (x < 10 && y < 8 && !(x == 5 && y == 5)) {
                const TColor c = colour(x, y);
                // TColor keeps red in its low byte, so the channels are reversed for qRgb.
                EXPECT_EQ(got, qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
            } else {
                EXPECT_EQ(qAlpha(got), 0);
            }
        }
    }
}

TEST(Utilities, Fonts) {
    qz::test::EnsureApplication<QApplication>();
    // Installs the Qt text engine so the canvas below measures real glyphs. It is removed at the
    // end so later tests do not inherit it.
    qz::InstallQtTextEngine();
    qz::TFont font;
    font.Name = "DejaVu Sans";
    font.Height = -13;
    font.Style = qz::TFontStyles{qz::fsBold};
    font.Pitch = qz::fpVariable;
    // Rotating by 90 degrees stores 900 as the escapement, in tenths of a degree, and leaves the
    // orientation at 0. Bold maps to weight 700.
    qz::HFONT h = RotateFont(font, 90);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->lfEscapement, 900);
    EXPECT_EQ(h->lfOrientation, 0);
    EXPECT_EQ(h->lfWeight, 700);
    EXPECT_EQ(h->lfPitchAndFamily, qz::VARIABLE_PITCH);
    EXPECT_EQ(h->lfFaceName, "DejaVu Sans");
    EXPECT_TRUE(qz::DeleteObject(h));
    EXPECT_TRUE(IsTrueTypeFont(font));
    qz::TBitmap b;
    b.SetSize(1, 1);
    b.Canvas().Font = font;
    qz::TTextMetric tm;
    b.Canvas().GetTextMetrics(tm);
    // The minimum font height is expected to be the canvas's text height plus 2.
    EXPECT_EQ(GetMinFontHeight(font), tm.tmHeight + 2);
    const int all = b.Canvas().TextWidth("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The average width must be within half a pixel of the width of all 52 letters divided by 52.
    EXPECT_NEAR(GetAvgCharWidth(font), all / 52.0, 0.5);
    qz::SetTextEngine(nullptr);
}

}  // namespace
