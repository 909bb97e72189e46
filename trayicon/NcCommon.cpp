/*
 * Shared helpers of the tray icon code. They cover colour arithmetic on a 0..240 hue, saturation
 * and luminance scale, gradient colour sets picked by style and XP colour scheme, small string
 * helpers, font metrics, image-list insertion with a mask colour, Windows version tests, and
 * monitor geometry. The gradient getters read FullColorSupported and CurrentXPColorScheme, which
 * NcCommonStartup fills on its first call; before that they hold false and blue. The Office look
 * applies only when gcsMSOffice is asked for and visual styles are enabled; otherwise colours come
 * from system colours through the HSL helpers.
 */
#include "trayicon/NcCommon.h"

#include <QObject>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/framework/component.h"
#include "platform/framework/imagelist.h"
#include "platform/graphics/bitmap.h"
#include "platform/qtgraphics/bitmap_qimage.h"
#include "platform/registry/registry.h"
#include "platform/text/ascii.h"
#include "platform/text/qtext.h"
#include "trayicon/NcThemeSrv.h"
#include "trayicon/NcUxTheme.h"

// When false, GetGradientSelectionColors collapses selection gradients to a single colour.
bool FullColorSupported = false;
// Picks the branch or table row in every Office colour set; NcCommonStartup sets it from the
// registry.
TNcXPColorScheme CurrentXPColorScheme = xpcsBlue;

namespace {

// Counts nested NcCommonStartup calls, so that only the first one reads the screen and the
// registry.
int g_initCount = 0;

std::uint8_t RoundByte(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0));
}

// Office look: asked for, and themes in use.
bool OfficeLook(TNcGradientColorStyle style) {
    return style == gcsMSOffice && VisualStyles().GetThemesEnabled();
}

}  // namespace

// ---- colours -------------------------------------------------------------------

void ColorToHSL(TColor color, std::uint8_t& hue, std::uint8_t& saturation,
                std::uint8_t& luminance) {
    // Channels are scaled to 0..1 and the three parts are scaled to 0..240 at the end. Pure red
    // (255,0,0) gives max 1, min 0, l 0.5, s 1 and h 0, so hue 0, saturation 240, luminance 120.
    // Pure blue gives h = 4/6, which is hue 160.
    const TColor rgb = qz::ColorToRGB(color);
    const double r = qz::GetRValue(rgb) / 255.0, g = qz::GetGValue(rgb) / 255.0,
                 b = qz::GetBValue(rgb) / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double l = (mx + mn) / 2;
    double h = 0, s = 0;
    // A grey, with all channels equal, keeps hue and saturation 0 and only luminance carries its
    // value: (128,128,128) gives luminance 120.
    if (mx != mn) {
        const double d = mx - mn;
        // The denominator depends on which half of the lightness range the colour lies in, which
        // keeps s within 0..1.
        s = l < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
        if (r == mx)
            h = (g - b) / d;
        else if (g == mx)
            h = 2 + (b - r) / d;
        else
            h = 4 + (r - g) / d;
        // Hue is counted in sixths of a turn before this division. A negative result, as for a red
        // with more blue than green, wraps into 0..1.
        h /= 6;
        if (h < 0)
            h += 1;
    }
    hue = RoundByte(h * 240);
    saturation = RoundByte(s * 240);
    luminance = RoundByte(l * 240);
}

// Each of these three runs the full conversion and returns one part of it.
std::uint8_t ColorHue(TColor color) {
    std::uint8_t h, s, l;
    ColorToHSL(color, h, s, l);
    return h;
}

std::uint8_t ColorSaturation(TColor color) {
    std::uint8_t h, s, l;
    ColorToHSL(color, h, s, l);
    return s;
}

std::uint8_t ColorLuminance(TColor color) {
    std::uint8_t h, s, l;
    ColorToHSL(color, h, s, l);
    return l;
}

// Inverse of ColorToHSL. Hue is divided by 239, so hue 239 gives h6 = 6; saturation and luminance
// are divided by 240. For example, hue 0, saturation 240 and luminance 120 give l 0.5, s 1, m2 1,
// m1 0, sextant 0 and f 0, hence (255,0,0).
TColor HSLtoColor(std::uint8_t hue, std::uint8_t saturation, std::uint8_t luminance) {
    const double h = hue / 239.0, s = saturation / 240.0, l = luminance / 240.0;
    const double m2 = l < 0.5 ? l * (1 + s) : l + s - l * s;
    // m2 is 0 only when luminance is 0, so that input is black whatever the hue and saturation,
    // and the division by m2 below never sees 0.
    if (m2 <= 0)
        return qz::clBlack;
    const double m1 = 2 * l - m2;
    // m1 is the lowest channel and m2 the highest. x grows from 0 to m2 - m1 across a sextant, so
    // up rises from m1 to m2 and down falls from m2 to m1.
    const double v = (m2 - m1) / m2;
    const double h6 = h * 6;
    const int sextant = static_cast<int>(h6);
    const double f = h6 - sextant;
    const double x = m2 * v * f;
    const double up = m1 + x, down = m2 - x;
    double r, g, b;
    switch (sextant) {
        case 1:
            r = down, g = m2, b = m1;
            break;
        case 2:
            r = m1, g = m2, b = up;
            break;
        case 3:
            r = m1, g = down, b = m2;
            break;
        case 4:
            r = up, g = m1, b = m2;
            break;
        case 5:
            r = m2, g = m1, b = down;
            break;
        default:  // 0, and 6 for the last hue
            r = m2, g = up, b = m1;
    }
    // For luminance 240 or more, m1 is at least 1, so every channel is capped here and the result
    // is white.
    auto component = [](double c) { return RoundByte(std::min(c, 1.0) * 255); };
    return qz::RGB(component(r), component(g), component(b));
}

TColor DarkerColor(TColor color, std::uint8_t amount) {
    std::uint8_t h, s, l;
    ColorToHSL(color, h, s, l);
    // The luminance is floored at 0, so luminance 15 darkened by 20 becomes 0, which HSLtoColor
    // turns into black.
    return HSLtoColor(h, s, static_cast<std::uint8_t>(std::max(l - amount, 0)));
}

TColor LighterColor(TColor color, std::uint8_t amount) {
    std::uint8_t h, s, l;
    ColorToHSL(color, h, s, l);
    // The luminance is capped at 255, above the 240 top of the scale. Anything that reaches 240
    // comes out of HSLtoColor as white.
    return HSLtoColor(h, s, static_cast<std::uint8_t>(std::min(l + amount, 255)));
}

// For example, -30 darkens by 30, 300 lightens by 255 and -1000 darkens by 255. 0 returns the
// colour unchanged, without a round trip through HSL.
TColor AdjustColor(TColor color, int amount) {
    // Compared before negating: -INT_MIN does not exist.
    if (amount < 0)
        return DarkerColor(color, static_cast<std::uint8_t>(amount < -255 ? 255 : -amount));
    if (amount > 0)
        return LighterColor(color, static_cast<std::uint8_t>(std::min(amount, 255)));
    return color;
}

// amount is a's weight: 255 gives a, 0 gives b, and 77 gives about 30% of a and 70% of b.
TColor BlendColors(TColor a, TColor b, std::uint8_t amount) {
    const TColor ca = qz::ColorToRGB(a), cb = qz::ColorToRGB(b);
    // The weight passes through float, so it carries float precision even though the mix itself is
    // done in double.
    const double x = static_cast<float>(amount / 255.0);
    auto mix = [x](std::uint8_t p, std::uint8_t q) { return RoundByte(p * x + q * (1 - x)); };
    return qz::RGB(mix(qz::GetRValue(ca), qz::GetRValue(cb)),
                   mix(qz::GetGValue(ca), qz::GetGValue(cb)),
                   mix(qz::GetBValue(ca), qz::GetBValue(cb)));
}

bool ColorsTooClose(TColor a, TColor b) {
    std::uint8_t ha, sa, la, hb, sb, lb;
    ColorToHSL(a, ha, sa, la);
    ColorToHSL(b, hb, sb, lb);
    // Colours count as close when their hues differ by less than 20 and their luminances by less
    // than 60 on the 0..240 scale; saturation is not compared. Hue 100 with luminance 120 and hue
    // 115 with luminance 170 are too close.
    return std::abs(ha - hb) < 20 && std::abs(la - lb) < 60;
}

TColor ComplementaryColor(TColor color, std::uint8_t luminance) {
    const std::uint8_t h = ColorHue(color);
    // Turns the hue half way round the 240 scale (30 becomes 150, 200 becomes 80) and forces full
    // saturation, so even a grey input gives a saturated colour.
    return HSLtoColor(static_cast<std::uint8_t>(h < 120 ? h + 120 : h - 120), 240, luminance);
}

TColor ComplementaryColor(TColor color) {
    // Keeps the input's own luminance.
    return ComplementaryColor(color, ColorLuminance(color));
}

// Without visual styles every kind gives COLOR_BTNFACE, and a kind outside the switch gives white.
// A known kind reads one colour property of one theme part and state.
TColor GetXPThemeColor(TNcXPThemeColor kind) {
    TVisualStyles& styles = VisualStyles();
    if (!styles.GetThemesEnabled())
        return COLOR_BTNFACE;
    TVsElementDetails details;
    int property = 0;
    switch (kind) {
        case xptcEditBorder:
            details = TVisualStyles::GetElementDetails(teEditRoot);
            property = TMT_BORDERCOLOR;
            break;
        case xptcNormalGroupFont:
            details = TVisualStyles::GetElementDetails(tebNormalGroupBackground);
            property = TMT_TEXTCOLOR;
            break;
        case xptcSpecialGroupFont:
            details = TVisualStyles::GetElementDetails(tebSpecialGroupBackground);
            property = TMT_TEXTCOLOR;
            break;
        case xptcGroupBarFill:
            details = TVisualStyles::GetElementDetails(tebNormalGroupBackground);
            property = TMT_FILLCOLOR;
            break;
        case xptcListGroupFill:
            details = TVisualStyles::GetElementDetails(tebExplorerBarRoot);
            property = TMT_GRADIENTCOLOR1;
            break;
        case xptcListGroupFont:
            details = TVisualStyles::GetElementDetails(tebSpecialGroupHead);
            property = TMT_FILLCOLOR;
            break;
        case xptcGroupBoxFont:
            details = TVisualStyles::GetElementDetails(tbGroupBoxNormal);
            property = TMT_TEXTCOLOR;
            break;
        default:
            return qz::clWhite;
    }
    // A theme that cannot be opened or does not know the colour gives the
    // unthemed answer rather than an undefined one.
    const HTHEME theme = styles.GetTheme(details.Element);
    TColor color = COLOR_BTNFACE;
    if (theme == 0 ||
        NcUxTheme::GetThemeColor(theme, details.Part, details.State, property, &color) != S_OK)
        return COLOR_BTNFACE;
    return color;
}

// The name is compared in upper case, so any casing matches. A missing key or value leaves the
// name empty, which gives blue, as does any name other than the two checked.
TNcXPColorScheme GetXPColorScheme() {
    std::string name;
    qz::reg::HKey key;
    if (qz::reg::RegOpenKeyEx(qz::reg::Hive::CurrentUser,
                              "Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager",
                              key) == qz::reg::ERROR_SUCCESS) {
        if (qz::reg::RegQueryString(key, "ColorName", name) != qz::reg::ERROR_SUCCESS)
            name.clear();
    }
    name = qz::AsciiUpper(name);
    if (name == "HOMESTEAD")
        return xpcsGreen;
    if (name == "METALLIC")
        return xpcsSilver;
    return xpcsBlue;
}

// More than 8 bits per pixel on the primary monitor counts as full colour.
bool IsFullColorSupported() {
    return qz::osinfo::PrimaryMonitor().depth > 8;
}

// The Office look takes all three colours from the scheme's constants. Otherwise the frame is the
// highlight colour, and the gradient runs from a lightened mix to the plain mix of about 30%
// highlight with the window colour.
void GetGradientSelectionColors(TNcGradientColorStyle style, TColor& frame, TColor& start,
                                TColor& stop) {
    if (OfficeLook(style)) {
        switch (CurrentXPColorScheme) {
            case xpcsBlue:
                frame = xpOfficeBlue_Selection_FrameColor;
                start = xpOfficeBlue_Selection_ColorStart;
                stop = xpOfficeBlue_Selection_ColorStop;
                break;
            case xpcsGreen:
                frame = xpOfficeGreen_Selection_FrameColor;
                start = xpOfficeGreen_Selection_ColorStart;
                stop = xpOfficeGreen_Selection_ColorStop;
                break;
            case xpcsSilver:
                frame = xpOfficeSilver_Selection_FrameColor;
                start = xpOfficeSilver_Selection_ColorStart;
                stop = xpOfficeSilver_Selection_ColorStop;
                break;
        }
    } else {
        frame = COLOR_HIGHLIGHT;
        const TColor mix = BlendColors(COLOR_HIGHLIGHT, COLOR_WINDOW, 77);
        start = LighterColor(mix, 20);
        stop = mix;
    }
    // Without full colour, start takes stop's value, so the gradient is flat in both looks.
    if (!FullColorSupported)
        start = stop;
}

// Outside the Office look the panel runs from the window colour to the button face darkened by 10
// luminance steps.
void GetGradientPanelColors(TNcGradientColorStyle style, TColor& start, TColor& stop) {
    if (OfficeLook(style)) {
        switch (CurrentXPColorScheme) {
            case xpcsBlue:
                start = xpOfficeBlue_Panel_ColorStart;
                stop = xpOfficeBlue_Panel_ColorStop;
                break;
            case xpcsGreen:
                start = xpOfficeGreen_Panel_ColorStart;
                stop = xpOfficeGreen_Panel_ColorStop;
                break;
            case xpcsSilver:
                start = xpOfficeSilver_Panel_ColorStart;
                stop = xpOfficeSilver_Panel_ColorStop;
                break;
        }
    } else {
        start = COLOR_WINDOW;
        stop = DarkerColor(COLOR_BTNFACE, 10);
    }
}

// The final return is reached only for a scheme value that none of the three cases matches.
TColor GetGradientPanelFrameColor(TNcGradientColorStyle style) {
    if (!OfficeLook(style))
        return LighterColor(COLOR_BTNSHADOW, 30);
    switch (CurrentXPColorScheme) {
        case xpcsBlue:
            return xpOfficeBlue_Panel_FrameColor;
        case xpcsGreen:
            return xpOfficeGreen_Panel_FrameColor;
        case xpcsSilver:
            return xpOfficeSilver_Panel_FrameColor;
    }
    return COLOR_BTNSHADOW;
}

void GetGradientStatusBarColors(TNcGradientColorStyle style, TColor& start, TColor& stop,
                                TColor& frame) {
    if (OfficeLook(style)) {
        // The temporaries are seeded from the outputs, so a scheme missed by the panel switch
        // passes the caller's colours through. The status bar takes the panel pair reversed, and
        // its frame takes the new start.
        TColor panelStart = start, panelStop = stop;
        GetGradientPanelColors(style, panelStart, panelStop);
        start = panelStop;
        stop = panelStart;
        frame = start;
    } else {
        start = DarkerColor(COLOR_BTNFACE, 20);
        stop = COLOR_WINDOW;
        frame = DarkerColor(COLOR_BTNFACE, 40);
    }
}

void GetGradientGroupBarColors(TNcGradientColorStyle style, TColor& start, TColor& stop) {
    if (OfficeLook(style)) {
        switch (CurrentXPColorScheme) {
            case xpcsBlue:
                start = xpOfficeBlue_GroupBar_ColorStart;
                stop = xpOfficeBlue_GroupBar_ColorStop;
                break;
            case xpcsGreen:
                start = xpOfficeGreen_GroupBar_ColorStart;
                stop = xpOfficeGreen_GroupBar_ColorStop;
                break;
            case xpcsSilver:
                start = xpOfficeSilver_GroupBar_ColorStart;
                stop = xpOfficeSilver_GroupBar_ColorStop;
                break;
        }
    } else {
        // Black is blended into the button face with weights 40 and 80 of 255, about 16% and 31%
        // black, so stop is darker than start.
        start = BlendColors(qz::clBlack, COLOR_BTNFACE, 40);
        stop = BlendColors(qz::clBlack, COLOR_BTNFACE, 80);
    }
}

void GetGradientGroupItemColors(TNcGradientColorStyle style, TColor& c1, TColor& c2) {
    if (OfficeLook(style)) {
        switch (CurrentXPColorScheme) {
            case xpcsBlue:
                c1 = 0xC65D21, c2 = 0xFF8E42;
                break;
            case xpcsGreen:
                c1 = 0x2D6656, c2 = 0x1D9272;
                break;
            case xpcsSilver:
                c1 = 0x3D3D3F, c2 = 0x7C7C7E;
                break;
        }
    } else if (CurrentXPColorScheme == xpcsSilver) {
        c1 = 0x3D3D3F, c2 = 0x7C7C7E;
    } else {
        c1 = DarkerColor(COLOR_HIGHLIGHT, 30), c2 = COLOR_HIGHLIGHT;
    }
}

void GetGradientOutlookGroupColors(TNcGradientColorStyle style, TColor& c1, TColor& c2, TColor& c3,
                                   TColor& c4, TColor& c5, TColor& c6) {
    // c1 and c2 are the panel colours and c5 and c6 repeat them, so only c3 and c4 are specific to
    // this set.
    GetGradientPanelColors(style, c1, c2);
    if (OfficeLook(style)) {
        switch (CurrentXPColorScheme) {
            case xpcsBlue:
                c3 = 0xA53C00, c4 = 0xFF8E42;
                break;
            case xpcsGreen:
                c3 = 0x1C674B, c4 = 0x1D9272;
                break;
            case xpcsSilver:
                c3 = 0x3D3D3F, c4 = 0x7C7C7E;
                break;
        }
    } else if (CurrentXPColorScheme == xpcsSilver) {
        c3 = qz::clBlack, c4 = 0x555556;
    } else {
        c3 = DarkerColor(COLOR_HIGHLIGHT, 30), c4 = COLOR_HIGHLIGHT;
    }
    c5 = c1;
    c6 = c2;
}

void GetGradientCategoryGroupColors(TNcGradientColorStyle style, bool special, TColor& c1,
                                    TColor& c2, TColor& c3, TColor& c4, TColor& c5, TColor& c6,
                                    TColor& c7, TColor& c8, TColor& c9, TColor& c10) {
    // Set before any branch, so c10 is white even when the table path returns early.
    c10 = qz::clWhite;
    if (OfficeLook(style)) {
        // The outer index follows the scheme's value, and the inner index picks the plain set (0)
        // or the special set (1); each entry holds c1 to c9 in order.
        static constexpr TColor kTable[3][2][9] = {
            {{0xFFFFFF, 0xFFFFFF, 0xF7D3C6, 0xA53C00, 0xFF8E42, 0xFCFCFC, 0xD9BAB3, 0xC56A31,
              0xF7DFD6},
             {0xC56A31, 0xBE500F, 0xCE5D29, 0xFFFFFF, 0xF7DFD6, 0xC35E2F, 0xDE9A6A, 0xC56A31,
              0xFFF3EF}},
            {{0xB8E7E0, 0xD5F3F1, 0xB8E7E0, 0x1C674B, 0x1D9272, 0xFCFCFC, 0xBED5CA, 0x70A093,
              0xECF6F6},
             {0x70A093, 0x4E9682, 0x67A896, 0xFFFFFF, 0xA9D6C8, 0x4FA382, 0x81B7A9, 0x70A093,
              0xECF6F6}},
            {{0xE0D7D6, 0xFCFBFB, 0xE0D7D6, 0x3D3D3F, 0x7C7C7E, 0xFCFCFC, 0xD1C5C3, 0xBFB4B2,
              0xF5F1F0},
             {0xAB9594, 0xA58D8C, 0xC7B6B4, 0xFFFFFF, 0xE0D7D6, 0x96746E, 0xDEC7C1, 0xBFB4B2,
              0xF5F1F0}}};
        // Guards the outer index: a scheme value past the last row returns with c1 to c9
        // unchanged.
        if (CurrentXPColorScheme > xpcsSilver)
            return;
        const TColor* t = kTable[CurrentXPColorScheme][special ? 1 : 0];
        c1 = t[0], c2 = t[1], c3 = t[2], c4 = t[3], c5 = t[4], c6 = t[5], c7 = t[6], c8 = t[7],
        c9 = t[8];
        return;
    }
    // Outside the Office look, special groups are built from the highlight colour. Plain groups
    // use the button face and window colours, and the silver scheme keeps its own pair for c4 and
    // c5.
    if (special) {
        c1 = c2 = c6 = COLOR_HIGHLIGHT;
        c3 = DarkerColor(COLOR_HIGHLIGHT, 20);
        c4 = COLOR_HIGHLIGHTTEXT;
        c5 = c7 = LighterColor(COLOR_HIGHLIGHT, 30);
    } else {
        c1 = COLOR_BTNFACE;
        c2 = c6 = COLOR_WINDOW;
        c3 = DarkerColor(COLOR_BTNFACE, 10);
        if (CurrentXPColorScheme == xpcsSilver) {
            c4 = qz::clBlack, c5 = 0x555556;
        } else {
            c4 = DarkerColor(COLOR_HIGHLIGHT, 30), c5 = COLOR_HIGHLIGHT;
        }
        c7 = DarkerColor(COLOR_BTNFACE, 20);
    }
    // Both non-Office branches share these two.
    c8 = COLOR_HIGHLIGHT;
    c9 = COLOR_BTNFACE;
}

// ---- integers and texts --------------------------------------------------------

int Min(int a, int b) {
    return a < b ? a : b;
}

int Max(int a, int b) {
    return a > b ? a : b;
}

void Swap(std::int32_t& a, std::int32_t& b) {
    std::swap(a, b);
}

void Swap(std::int16_t& a, std::int16_t& b) {
    std::swap(a, b);
}

// Centres a width by height box on rect's midpoint, with the division rounding toward zero: rect
// 0..10 and width 3 give 3..6. A box larger than rect spills out of it, so width 14 gives left -2.
qz::TRect CenterRect(const qz::TRect& rect, int width, int height) {
    const int left = (rect.Left + rect.Right - width) / 2;
    const int top = (rect.Top + rect.Bottom - height) / 2;
    return qz::Rect(left, top, left + width, top + height);
}

// Gives NUL for an empty string, so callers can test the last character without checking the size
// first.
char LastChar(std::string_view s) {
    return s.empty() ? '\0' : s.back();
}

int CountChar(char c, std::string_view s) {
    return static_cast<int>(std::count(s.begin(), s.end(), c));
}

// start is 1-based and raised to at least 1. The copy runs from start through the n-th occurrence
// of c counted from there, inclusive: "a,b,c" with start 1, ',' and n 2 gives "a,b,". A start past
// the end, an n below 1, or fewer than n occurrences returns the whole of s, not its tail from
// start.
std::string CopyEx(const std::string& s, int start, char c, int n) {
    if (start < 1)
        start = 1;
    if (static_cast<std::size_t>(start) > s.size() || n < 1)
        return s;
    const std::size_t from = static_cast<std::size_t>(start) - 1;
    std::size_t pos = from;
    // After each hit, pos steps one past it so that the next search starts after that occurrence.
    for (int found = 0;; ++pos) {
        pos = s.find(c, pos);
        if (pos == std::string::npos)
            return s;
        if (++found == n)
            break;
    }
    // i counts from start, so the copy ends at the n-th occurrence.
    return s.substr(from, pos - from + 1);
}

// Removes only the first occurrence; the result tells whether there was one.
bool RemoveChar(std::string& s, char c) {
    const std::size_t pos = s.find(c);
    if (pos == std::string::npos)
        return false;
    s.erase(pos, 1);
    return true;
}

// An ampersand is dropped and the character after it is kept as it is, so "&File" gives "File" and
// "&&" gives "&". A trailing lone "&" stays.
std::string RemovePrefixChars(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size())
            ++i;
        out += s[i];
    }
    return out;
}

// A name between two percent signs is replaced by its environment value: with HOME set to /h,
// "%HOME%/x" gives "/h/x". An unmatched "%" and the rest of the text after it are copied
// unchanged.
std::string ExpandEnvironmentVariables(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '%') {
            out += s[i++];
            continue;
        }
        const std::size_t close = s.find('%', i + 1);
        if (close == std::string_view::npos) {
            out.append(s.substr(i));
            break;
        }
        const std::string name(s.substr(i + 1, close - i - 1));
        // An empty name, as in "%%", is never looked up and stays as text, so "%%" comes back as
        // "%%".
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value != nullptr) {
            out += value;
            i = close + 1;
        } else {
            // Unknown: the text stays, and its closing "%" may open the next.
            out.append(s.substr(i, close - i));
            i = close;
        }
    }
    return out;
}

namespace {

// Only ASCII letters and underscore count, so no non-ASCII byte is ever accepted.
bool IsIdentStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsIdentChar(char c) {
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}

}  // namespace

// Empty input gives defaultIdent, and an identifier that is already valid comes back unchanged.
// Otherwise a first character that cannot start an identifier is dropped, as is any later
// character that cannot continue one: "9ab-c" gives "abc" and "a b" gives "ab". If nothing is
// left, defaultIdent is returned.
std::string CreateValidIdent(std::string_view s, std::string_view defaultIdent) {
    if (s.empty())
        return std::string(defaultIdent);
    if (IsIdentStart(s[0]) && std::all_of(s.begin(), s.end(), IsIdentChar))
        return std::string(s);
    std::string out;
    if (IsIdentStart(s[0]))
        out += s[0];
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (IsIdentChar(s[i]))
            out += s[i];
    }
    return out.empty() ? std::string(defaultIdent) : out;
}

// With tryBase set, base itself is tried first; then come base1, base2 and so on. The first name
// that no component of owner has is returned, and the loop ends only on such a name.
std::string GetNewComponentName(QObject* owner, std::string_view base, bool tryBase) {
    if (tryBase && !qz::Component::ComponentExists(owner, base))
        return std::string(base);
    for (int n = 1;; ++n) {
        std::string name = std::string(base) + std::to_string(n);
        if (!qz::Component::ComponentExists(owner, name))
            return name;
    }
}

// ---- fonts -----------------------------------------------------------------------

qz::HFONT RotateFont(const qz::TFont& font, int angle) {
    // Escapement is in tenths of a degree, so angle 90 becomes 900. A width of 0 leaves the width
    // to the font mapper.
    qz::TLogFont lf;
    lf.lfHeight = font.Height;
    lf.lfWidth = 0;
    lf.lfEscapement = angle * 10;
    lf.lfOrientation = 0;
    lf.lfWeight = font.Style.Contains(qz::fsBold) ? qz::FW_BOLD : qz::FW_NORMAL;
    lf.lfItalic = font.Style.Contains(qz::fsItalic) ? 1 : 0;
    lf.lfUnderline = font.Style.Contains(qz::fsUnderline) ? 1 : 0;
    lf.lfStrikeOut = font.Style.Contains(qz::fsStrikeOut) ? 1 : 0;
    lf.lfCharSet = font.Charset;
    // Any pitch other than variable or fixed maps to the default pitch.
    lf.lfPitchAndFamily = font.Pitch == qz::fpVariable ? qz::VARIABLE_PITCH
                          : font.Pitch == qz::fpFixed  ? qz::FIXED_PITCH
                                                       : qz::DEFAULT_PITCH;
    lf.lfFaceName = font.Name;
    return qz::CreateFontIndirect(lf);
}

namespace {

// The screen's device context: a canvas of its own with the font selected.
qz::TTextMetric ScreenMetrics(const qz::TFont& font, int* extent52 = nullptr) {
    // A 1x1 bitmap is enough, since only its canvas's font metrics are read and nothing is drawn.
    qz::TBitmap screen;
    screen.SetSize(1, 1);
    screen.Canvas().Font = font;
    qz::TTextMetric tm;
    screen.Canvas().GetTextMetrics(tm);
    // The text holds the 52 letters A to Z in both cases, so its total width divided by 52 gives a
    // mean letter width.
    if (extent52 != nullptr)
        *extent52 =
            screen.Canvas().TextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz").cx;
    return tm;
}

}  // namespace

bool IsTrueTypeFont(const qz::TFont& font) {
    // Tests the TrueType bit of the pitch-and-family byte in the metrics.
    return (ScreenMetrics(font).tmPitchAndFamily & qz::TMPF_TRUETYPE) != 0;
}

int GetMinFontHeight(const qz::TFont& font) {
    return ScreenMetrics(font).tmHeight + 2;
}

int GetAvgCharWidth(const qz::TFont& font) {
    int width = 0;
    ScreenMetrics(font, &width);
    // For example, 52 letters 364 pixels wide give 7.
    return static_cast<int>(std::nearbyint(width / 52.0));
}

// ---- images and design time ------------------------------------------------------

namespace {

// The image with every pixel of the mask colour made transparent.
QImage Masked(const qz::TBitmap& bitmap) {
    // Converting to 32-bit ARGB lets each pixel be read and written as one QRgb. A null image
    // comes back unchanged.
    QImage image = qz::BitmapToQImage(bitmap).convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    // The mask colour sits at (0, 15); a bitmap of fewer rows has none
    // there, so its bottom row stands in.
    const QRgb key = image.pixel(0, std::min(15, image.height() - 1)) | 0xFF000000u;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Alpha is forced to opaque on both sides, so only RGB decides the match. Matching
            // pixels become 0, which is fully transparent.
            if ((line[x] | 0xFF000000u) == key)
                line[x] = 0;
        }
    }
    return image;
}

}  // namespace

// Both indices start at -1 and stay so for a null list, a null bitmap or an empty bitmap. A square
// bitmap is added as one image. A non-square one is added as a strip when twoImages is set, and
// otherwise as one list-sized crop of its top-left corner.
void AddImageToImageList(qz::ImageList* list, qz::TBitmap* bitmap, bool twoImages, int& index,
                         int& secondIndex) {
    index = -1;
    secondIndex = -1;
    if (list == nullptr || bitmap == nullptr || bitmap->Empty())
        return;
    // Counting before and after lets the indices follow what the list actually added, whatever Add
    // or AddStrip made of the size.
    const int before = list->Count();
    if (bitmap->Width() == bitmap->Height()) {
        list->Add(Masked(*bitmap));
    } else if (twoImages) {
        list->AddStrip(Masked(*bitmap));
    } else {
        // A list-sized bitmap with the top-left part copied in, never a
        // stretched picture; what the bitmap does not cover stays black.
        qz::TBitmap part;
        part.SetPixelFormat(qz::pf24bit);
        part.SetSize(list->Width(), list->Height());
        qz::BitBlt(part.Canvas(), 0, 0, list->Width(), list->Height(), bitmap->Canvas(), 0, 0,
                   qz::SRCCOPY);
        list->Add(Masked(part));
    }
    // The last images of the list: with twoImages the last two, so a longer
    // strip names its last pair. An index never names an image that was
    // there before.
    const int count = list->Count();
    const int added = count - before;
    // For example, a strip that adds 4 images to a list of 3 leaves 7, so index is 5 and
    // secondIndex is 6. If only 1 is added to a list of 3, index is 3 and secondIndex stays -1.
    if (twoImages && added >= 2) {
        index = count - 2;
        secondIndex = count - 1;
    } else if (added >= 1) {
        index = count - 1;
    }
}

void UpdateObjectInspector(qz::Component* control) {
    // Only at design time, and not while the control is loading, is the owner's designer notified;
    // a null control does nothing.
    if (control == nullptr || !control->Designing() || control->Loading())
        return;
    qz::Component::NotifyDesigner(control->Owner());
}

// ---- Windows versions ------------------------------------------------------------

bool RunningUnder(TNcWindowsVersion version) {
    const auto v = qz::osinfo::QueryOsVersion();
    // A failed version query makes every test false.
    if (!v)
        return false;
    // Platform 1 and platform 2 split the cases below into two families. The major <= 4 checks
    // also let a major below 4 with the same minor match.
    const std::uint32_t p = v->platformId, major = v->major, minor = v->minor;
    switch (version) {
        case Win95:
            return p == 1 && major <= 4 && minor == 0;
        case WinNT:
            return p == 2 && major <= 4;
        case Win98:
            return p == 1 && major <= 4 && minor == 10;
        case WinMe:
            return p == 1 && major <= 4 && minor == 90;
        case Win2000:
            return p == 2 && major == 5 && minor == 0;
        case WinXP:
            return p == 2 && major == 5 && minor == 1;
        case WinServer2003:
            return p == 2 && major == 5 && minor == 2;
        case WinVista:
            return p == 2 && major == 6 && minor == 0;
    }
    return false;
}

bool RunningAtLeast(TNcWindowsVersion version) {
    const auto v = qz::osinfo::QueryOsVersion();
    if (!v)
        return false;
    const std::uint32_t p = v->platformId;
    // Versions compare as (major, minor) pairs: 6.0 is at least 5.1.
    auto atLeast = [&v](std::uint32_t major, std::uint32_t minor) {
        return v->major > major || (v->major == major && v->minor >= minor);
    };
    // Win95, Win98 and WinMe accept either platform value, so a platform-2 system at 5.1 counts as
    // at least WinMe; the other cases need platform 2.
    const bool anyPlatform = p == 1 || p == 2;
    switch (version) {
        case Win95:
            return anyPlatform && atLeast(4, 0);
        case WinNT:
            return p == 2 && atLeast(4, 0);
        case Win98:
            return anyPlatform && atLeast(4, 10);
        case WinMe:
            return anyPlatform && atLeast(4, 90);
        case Win2000:
            return p == 2 && atLeast(5, 0);
        case WinXP:
            return p == 2 && atLeast(5, 1);
        case WinServer2003:
            return p == 2 && atLeast(5, 2);
        case WinVista:
            return p == 2 && atLeast(6, 0);
    }
    return false;
}

// ---- screens -----------------------------------------------------------------------

qz::TRect ToRect(const qz::osinfo::MonitorRect& r) {
    return qz::Rect(r.left, r.top, r.right, r.bottom);
}

namespace {

// Rectangles that do not overlap, or that only touch at an edge, give a default TRect rather than
// one with inverted sides.
qz::TRect Intersection(const qz::TRect& a, const qz::TRect& b) {
    qz::TRect r = qz::Rect(std::max(a.Left, b.Left), std::max(a.Top, b.Top),
                           std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom));
    if (r.Left >= r.Right || r.Top >= r.Bottom)
        return qz::TRect{};
    return r;
}

std::int64_t Area(const qz::TRect& r) {
    // Widened to 64 bits before multiplying, so large rectangles cannot overflow int.
    return static_cast<std::int64_t>(r.Width()) * r.Height();
}

// The taskbar: the largest strip of the primary monitor outside its work
// area; none when the work area is the whole monitor.
std::optional<qz::TRect> Taskbar() {
    // For example, bounds 0,0,1920,1080 with work area 0,0,1920,1040 leave only the bottom strip
    // of 1920 by 40; the top strip has height 0 and is skipped.
    const qz::osinfo::Monitor m = qz::osinfo::PrimaryMonitor();
    const qz::TRect b = ToRect(m.bounds), w = ToRect(m.workArea);
    const qz::TRect strips[] = {
        qz::Rect(b.Left, b.Top, b.Right, w.Top),        // top
        qz::Rect(b.Left, w.Bottom, b.Right, b.Bottom),  // bottom
        qz::Rect(b.Left, b.Top, w.Left, b.Bottom),      // left
        qz::Rect(w.Right, b.Top, b.Right, b.Bottom),    // right
    };
    std::optional<qz::TRect> best;
    for (const qz::TRect& s : strips) {
        // The strict greater-than keeps the earlier of two equal strips, in the order top, bottom,
        // left, right.
        if (s.Width() > 0 && s.Height() > 0 && (!best || Area(s) > Area(*best)))
            best = s;
    }
    return best;
}

// MONITOR_DEFAULTTONEAREST: the monitor sharing most of the window, else
// the one closest to it.
qz::osinfo::Monitor NearestMonitor(const qz::TRect& window) {
    // The vector is kept for the rest of the call, so best may point into it until the chosen
    // monitor is copied out.
    const std::vector<qz::osinfo::Monitor> monitors = qz::osinfo::Monitors();
    const qz::osinfo::Monitor* best = nullptr;
    std::int64_t bestArea = 0;
    for (const auto& m : monitors) {
        // Zero-area overlaps do not count, so a window that only touches a monitor's edge goes on
        // to the distance pass.
        const std::int64_t a = Area(Intersection(window, ToRect(m.bounds)));
        if (a > bestArea) {
            bestArea = a;
            best = &m;
        }
    }
    if (best != nullptr)
        return *best;
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    for (const auto& m : monitors) {
        const qz::TRect b = ToRect(m.bounds);
        // This is the gap along each axis, 0 where the spans overlap. Squared distances are
        // compared, so no square root is needed: a window 100 px from one monitor and 300 px from
        // another picks the first.
        const std::int64_t dx = std::max({b.Left - window.Right, window.Left - b.Right, 0});
        const std::int64_t dy = std::max({b.Top - window.Bottom, window.Top - b.Bottom, 0});
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            best = &m;
        }
    }
    // best stays null only when the monitor list is empty.
    return best != nullptr ? *best : qz::osinfo::PrimaryMonitor();
}

// A top-level window is measured with its frame; a child is measured by its own size at its global
// position. Null gives a default TRect.
qz::TRect ScreenRect(QWidget* w) {
    if (w == nullptr)
        return qz::TRect{};
    if (w->isWindow()) {
        const QRect g = w->frameGeometry();
        return qz::Rect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
    }
    const QPoint p = w->mapToGlobal(QPoint(0, 0));
    return qz::Rect(p.x(), p.y(), p.x() + w->width(), p.y() + w->height());
}

}  // namespace

// Removes the taskbar strip from the primary monitor's bounds. A strip at the top-left corner
// spanning the full width moves Top down, and one at that corner that does not span it moves Left
// right. A strip at the left edge but lower down moves Bottom up, and any other strip moves Right
// in. A 1920x1080 monitor with a 40 px bottom strip gives Bottom 1040.
qz::TRect GetDesktopClientRect() {
    qz::TRect r = ToRect(qz::osinfo::PrimaryMonitor().bounds);
    const std::optional<qz::TRect> bar = Taskbar();
    if (!bar)
        return r;
    const qz::TRect t = Intersection(*bar, r);
    if (t.Left == r.Left && t.Top == r.Top) {
        if (t.Width() == r.Width())
            r.Top += t.Height();
        else
            r.Left += t.Width();
    } else if (t.Left == r.Left) {
        r.Bottom -= t.Height();
    } else {
        r.Right -= t.Width();
    }
    return r;
}

qz::TRect GetActiveWorkArea(const qz::TRect& windowRect) {
    return ToRect(NearestMonitor(windowRect).workArea);
}

qz::TRect GetActiveWorkArea(QWidget* control) {
    // Uses the control's top-level window, so a child control gets its form's monitor; a null
    // control passes a default rectangle to the monitor search.
    return GetActiveWorkArea(ScreenRect(control != nullptr ? control->window() : nullptr));
}

int GetActiveWorkAreaWidth(QWidget* control) {
    return GetActiveWorkArea(control).Width();
}

int GetActiveWorkAreaHeight(QWidget* control) {
    return GetActiveWorkArea(control).Height();
}

qz::TRect GetMonitorWorkArea(const qz::osinfo::Monitor& monitor) {
    return ToRect(monitor.workArea);
}

qz::TRect GetMonitorBoundsRect(const qz::osinfo::Monitor& monitor) {
    return ToRect(monitor.bounds);
}

std::optional<qz::osinfo::Monitor> GetMonitorContainingPoint(qz::TPoint point) {
    // Right and bottom edges are exclusive, so a point on a monitor's right edge belongs only to a
    // monitor starting there. The first monitor in list order wins, and a point outside every
    // monitor gives nullopt.
    for (const auto& m : qz::osinfo::Monitors()) {
        const qz::TRect b = ToRect(m.bounds);
        if (point.X >= b.Left && point.X < b.Right && point.Y >= b.Top && point.Y < b.Bottom)
            return m;
    }
    return std::nullopt;
}

void CenterToBounds(int width, int height, const qz::TRect& bounds, const qz::TRect& limits,
                    int& left, int& top) {
    // The limits' own left and top, not 0: a monitor left of or above the
    // primary one has negative coordinates.
    left = bounds.Left + (bounds.Width() - width) / 2;
    // The min is applied last, so a box wider than the limits gets limits.Right - width and its
    // left edge lies before limits.Left. For example, bounds 100..900 and width 300 give left 350,
    // which limits of 0..1000 keep.
    left = std::min(std::max(left, limits.Left), limits.Right - width);
    top = bounds.Top + (bounds.Height() - height) / 2;
    top = std::min(std::max(top, limits.Top), limits.Bottom - height);
}

void CenterToWindow(QWidget* control, QWidget* window, int& left, int& top) {
    // The control's size is centred on the window's rectangle, kept within the work area of the
    // window's monitor.
    const qz::TRect bounds = ScreenRect(window);
    const qz::TRect c = ScreenRect(control);
    CenterToBounds(c.Width(), c.Height(), bounds, GetActiveWorkArea(window), left, top);
}

void CenterToForm(QWidget* control, QWidget* form, int& left, int& top) {
    // Same computation as CenterToWindow, with form as the reference.
    const qz::TRect bounds = ScreenRect(form);
    const qz::TRect c = ScreenRect(control);
    CenterToBounds(c.Width(), c.Height(), bounds, GetActiveWorkArea(form), left, top);
}

void CenterToMDIChild(QWidget* control, QWidget* child, int& left, int& top) {
    // Unlike the two above, this is limited by the primary monitor's area minus the taskbar, not
    // by the reference's monitor.
    const qz::TRect bounds = ScreenRect(child);
    const qz::TRect c = ScreenRect(control);
    CenterToBounds(c.Width(), c.Height(), bounds, GetDesktopClientRect(), left, top);
}

// ---- unit start-up -----------------------------------------------------------------

void NcCommonStartup() {
    // Only the first of nested calls reads the screen depth and colour scheme; later calls only
    // count. Once shutdowns bring the count back to 0, the next start-up reads them again.
    if (++g_initCount > 1)
        return;
    FullColorSupported = IsFullColorSupported();
    CurrentXPColorScheme = GetXPColorScheme();
}

void NcCommonShutdown() {
    // The count never goes below 0, so an extra shutdown leaves it at 0; the globals keep their
    // values.
    if (g_initCount > 0)
        --g_initCount;
}
