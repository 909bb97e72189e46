// NcCommon: the component library's common unit. Colour arithmetic on a
// hue-saturation-luminance scale of 0..240, shades and blends, the XP colour
// scheme and the colour sets of the Office gradient look; text, font,
// Windows-version and screen-placement utilities. Its start-up records
// whether the screen shows more than 256 colours and which XP colour scheme
// the user chose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/graphics/canvas.h"
#include "platform/osinfo/osinfo.h"

class QObject;
class QWidget;

namespace qz {
class Component;
class ImageList;
class TBitmap;
}  // namespace qz

using TColor = qz::TColor;

// ---- colours -------------------------------------------------------------------

inline constexpr TColor COLOR_WINDOW = qz::SystemColor(5);
inline constexpr TColor COLOR_HIGHLIGHT = qz::SystemColor(13);
inline constexpr TColor COLOR_HIGHLIGHTTEXT = qz::SystemColor(14);
inline constexpr TColor COLOR_BTNFACE = qz::SystemColor(15);
inline constexpr TColor COLOR_BTNSHADOW = qz::SystemColor(16);

enum TNcGradientColorStyle : std::uint8_t { gcsSystem, gcsMSOffice, gcsCustom };
enum TNcXPColorScheme : std::uint8_t { xpcsBlue, xpcsGreen, xpcsSilver };
enum TNcXPThemeColor : std::uint8_t {
    xptcEditBorder,
    xptcNormalGroupFont,
    xptcSpecialGroupFont,
    xptcGroupBarFill,
    xptcListGroupFill,
    xptcListGroupFont,
    xptcGroupBoxFont,
};
enum TDirection : std::uint8_t { dirUp, dirDown, dirLeft, dirRight };

// Set once by the unit's start-up.
extern bool FullColorSupported;
extern TNcXPColorScheme CurrentXPColorScheme;

// The Office colours of each scheme (0xBBGGRR).
inline constexpr TColor xpOfficeBlue_Selection_FrameColor = 0x800000;
inline constexpr TColor xpOfficeBlue_Selection_ColorStart = 0xC2EEFF;
inline constexpr TColor xpOfficeBlue_Selection_ColorStop = 0xA0D9FF;
inline constexpr TColor xpOfficeBlue_Panel_ColorStart = 0xFFEFE3;
inline constexpr TColor xpOfficeBlue_Panel_ColorStop = 0xEABB99;
inline constexpr TColor xpOfficeBlue_Panel_FrameColor = 0xBF7F57;
inline constexpr TColor xpOfficeBlue_GroupBar_ColorStart = 0xE7A27B;
inline constexpr TColor xpOfficeBlue_GroupBar_ColorStop = 0xD67563;
inline constexpr TColor xpOfficeGreen_Selection_FrameColor = 0x385D3F;
inline constexpr TColor xpOfficeGreen_Selection_ColorStart = 0xC2EEFF;
inline constexpr TColor xpOfficeGreen_Selection_ColorStop = 0xA0D9FF;
inline constexpr TColor xpOfficeGreen_Panel_ColorStart = 0xEDFFFF;
inline constexpr TColor xpOfficeGreen_Panel_ColorStop = 0x92C7B8;
inline constexpr TColor xpOfficeGreen_Panel_FrameColor = 0x77A17F;
inline constexpr TColor xpOfficeGreen_GroupBar_ColorStart = 0xADD9CC;
inline constexpr TColor xpOfficeGreen_GroupBar_ColorStop = 0x84BDA5;
inline constexpr TColor xpOfficeSilver_Selection_FrameColor = 0x6F4B4B;
inline constexpr TColor xpOfficeSilver_Selection_ColorStart = 0xC2EEFF;
inline constexpr TColor xpOfficeSilver_Selection_ColorStop = 0xA0D9FF;
inline constexpr TColor xpOfficeSilver_Panel_ColorStart = 0xFFF9F9;
inline constexpr TColor xpOfficeSilver_Panel_ColorStop = 0xD0BCBD;
inline constexpr TColor xpOfficeSilver_Panel_FrameColor = 0xB19F9F;
inline constexpr TColor xpOfficeSilver_GroupBar_ColorStart = 0xD4C8C4;
inline constexpr TColor xpOfficeSilver_GroupBar_ColorStop = 0xC8B3B1;

// HSL on 0..240; conversions round halves to even.
void ColorToHSL(TColor color, std::uint8_t& hue, std::uint8_t& saturation, std::uint8_t& luminance);
std::uint8_t ColorHue(TColor color);
std::uint8_t ColorSaturation(TColor color);
std::uint8_t ColorLuminance(TColor color);
TColor HSLtoColor(std::uint8_t hue, std::uint8_t saturation, std::uint8_t luminance);
TColor DarkerColor(TColor color, std::uint8_t amount);
TColor LighterColor(TColor color, std::uint8_t amount);
TColor AdjustColor(TColor color, int amount);
TColor BlendColors(TColor a, TColor b, std::uint8_t amount);
bool ColorsTooClose(TColor a, TColor b);
TColor ComplementaryColor(TColor color);
TColor ComplementaryColor(TColor color, std::uint8_t luminance);

TColor GetXPThemeColor(TNcXPThemeColor kind);
TNcXPColorScheme GetXPColorScheme();
bool IsFullColorSupported();

void GetGradientSelectionColors(TNcGradientColorStyle style, TColor& frame, TColor& start,
                                TColor& stop);
void GetGradientPanelColors(TNcGradientColorStyle style, TColor& start, TColor& stop);
TColor GetGradientPanelFrameColor(TNcGradientColorStyle style);
void GetGradientStatusBarColors(TNcGradientColorStyle style, TColor& start, TColor& stop,
                                TColor& frame);
void GetGradientGroupBarColors(TNcGradientColorStyle style, TColor& start, TColor& stop);
void GetGradientGroupItemColors(TNcGradientColorStyle style, TColor& c1, TColor& c2);
void GetGradientOutlookGroupColors(TNcGradientColorStyle style, TColor& c1, TColor& c2, TColor& c3,
                                   TColor& c4, TColor& c5, TColor& c6);
void GetGradientCategoryGroupColors(TNcGradientColorStyle style, bool special, TColor& c1,
                                    TColor& c2, TColor& c3, TColor& c4, TColor& c5, TColor& c6,
                                    TColor& c7, TColor& c8, TColor& c9, TColor& c10);

// ---- integers and texts --------------------------------------------------------

enum TNcWindowsVersion : std::uint8_t {
    Win95,
    WinNT,
    Win98,
    WinMe,
    Win2000,
    WinXP,
    WinServer2003,
    WinVista,
};

inline constexpr std::uint32_t DrawTextAlignments[3] = {qz::DT_LEFT, qz::DT_RIGHT, qz::DT_CENTER};
inline constexpr std::uint32_t SetTextAlignments[3] = {qz::TA_LEFT, qz::TA_RIGHT, qz::TA_CENTER};
inline constexpr std::uint32_t DrawTextWordWrap[2] = {0, qz::DT_WORDBREAK};
inline constexpr int IncrementalSearchResetDelay = 1500;  // milliseconds

int Min(int a, int b);
int Max(int a, int b);
void Swap(std::int32_t& a, std::int32_t& b);
void Swap(std::int16_t& a, std::int16_t& b);
// The rectangle of that size centred in `rect` (halves truncated).
qz::TRect CenterRect(const qz::TRect& rect, int width, int height);
// The last character; NUL for an empty text.
char LastChar(std::string_view s);
int CountChar(char c, std::string_view s);
// From position `start` (1-based) up to and including the n-th `c` found
// from there; `s` itself when it is shorter than start or has fewer.
std::string CopyEx(const std::string& s, int start, char c, int n);
// Deletes the first `c`; whether there was one.
bool RemoveChar(std::string& s, char c);
// Drops access-key markers: "&x" gives "x", "&&" gives "&", a final "&" stays.
std::string RemovePrefixChars(std::string_view s);
// "%NAME%" replaced by the environment variable; unknown names stay as written.
std::string ExpandEnvironmentVariables(std::string_view s);
std::string CreateValidIdent(std::string_view s, std::string_view defaultIdent);
// A name for a new component of `owner`: base (when tryBase and free), else
// base1, base2, ...; names compare case-insensitively, child objects included.
std::string GetNewComponentName(QObject* owner, std::string_view base, bool tryBase);

// ---- fonts -----------------------------------------------------------------------

// A new font handle turned by `angle` degrees; the caller frees it
// (qz::DeleteObject).
qz::HFONT RotateFont(const qz::TFont& font, int angle);
bool IsTrueTypeFont(const qz::TFont& font);
int GetMinFontHeight(const qz::TFont& font);
int GetAvgCharWidth(const qz::TFont& font);

// ---- images and design time ------------------------------------------------------

// Adds a bitmap to an image list, masked with its pixel at (0, height - 1):
// a square bitmap as one image; with twoImages a strip cut into the list's
// width; otherwise its top-left list-sized part. `index` and `secondIndex`
// are the first and second images actually added, -1 for none.
void AddImageToImageList(qz::ImageList* list, qz::TBitmap* bitmap, bool twoImages, int& index,
                         int& secondIndex);
// Tells the designer of the control's form that the form changed (design
// time only).
void UpdateObjectInspector(qz::Component* control);

// ---- Windows versions ------------------------------------------------------------

// Both false when the version is unknown.
bool RunningUnder(TNcWindowsVersion version);
bool RunningAtLeast(TNcWindowsVersion version);

// ---- screens -----------------------------------------------------------------------

qz::TRect ToRect(const qz::osinfo::MonitorRect& r);
// The primary monitor's bounds without the taskbar, which is the strip of
// the primary monitor outside its work area.
qz::TRect GetDesktopClientRect();
// The work area of the monitor nearest to a window.
qz::TRect GetActiveWorkArea(const qz::TRect& windowRect);
qz::TRect GetActiveWorkArea(QWidget* control);
int GetActiveWorkAreaWidth(QWidget* control);
int GetActiveWorkAreaHeight(QWidget* control);
qz::TRect GetMonitorWorkArea(const qz::osinfo::Monitor& monitor);
qz::TRect GetMonitorBoundsRect(const qz::osinfo::Monitor& monitor);
std::optional<qz::osinfo::Monitor> GetMonitorContainingPoint(qz::TPoint point);

// Centring a control of width x height over `bounds` (screen coordinates),
// kept inside `limits`: left / top at least the limits' left / top, then at
// most their right - width / bottom - height.
void CenterToBounds(int width, int height, const qz::TRect& bounds, const qz::TRect& limits,
                    int& left, int& top);
// Over a window's screen rectangle within its monitor's work area.
void CenterToWindow(QWidget* control, QWidget* window, int& left, int& top);
// Over a form's bounds within its monitor's work area.
void CenterToForm(QWidget* control, QWidget* form, int& left, int& top);
// Over a child window of the main form within the desktop's client rectangle.
void CenterToMDIChild(QWidget* control, QWidget* child, int& left, int& top);

// ---- unit start-up -----------------------------------------------------------------

// Once per process (counted): FullColorSupported, then CurrentXPColorScheme.
void NcCommonStartup();
void NcCommonShutdown();
