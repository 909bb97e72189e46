// NcCommon: the component library's common unit. Colour arithmetic on a
// hue-saturation-luminance scale of 0..240, shades and blends, the XP colour
// scheme and the colour sets of the Office gradient look; text, font,
// Windows-version and screen-placement utilities. Its start-up records
// whether the screen shows more than 256 colours and which XP colour scheme
// the user chose.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>

#include "platform/clock/clock.h"
#include "platform/framework/component.h"
#include "platform/graphics/canvas.h"
#include "platform/inifile/inifile.h"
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
inline constexpr TColor COLOR_WINDOWTEXT = qz::SystemColor(8);
inline constexpr TColor COLOR_GRAYTEXT = qz::SystemColor(17);
inline constexpr TColor COLOR_BTNTEXT = qz::SystemColor(18);
inline constexpr TColor COLOR_BTNHIGHLIGHT = qz::SystemColor(20);
inline constexpr TColor COLOR_3DDKSHADOW = qz::SystemColor(21);
inline constexpr TColor COLOR_3DLIGHT = qz::SystemColor(22);
inline constexpr TColor COLOR_INFOBK = qz::SystemColor(24);
inline constexpr TColor COLOR_MENUBAR = qz::SystemColor(30);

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

// Adds a bitmap to an image list, masked with the colour of the added
// bitmap's pixel at (0, 15) (its bottom row when it has fewer rows): a square
// bitmap as one image; with twoImages a strip cut into the list's width;
// otherwise its top-left list-sized part, copied unscaled into a new
// list-sized bitmap (black where the bitmap is smaller). `index` is the
// image added (with twoImages the list's last but one, `secondIndex` its
// last); -1 for none.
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

// ---- borders and frames (NcCommonBorders.cpp) ----------------------------------
//
// Every border routine takes the bounds and returns what remains inside the
// border, so that borders stack. Lines end one pixel short, as the canvas's.

enum TSide : std::uint8_t { sdLeft, sdTop, sdRight, sdBottom };
using TSides = qz::TSet<TSide>;
inline constexpr TSides AllSides{sdLeft, sdTop, sdRight, sdBottom};

enum TFrameStyleEx : std::uint8_t {
    fsNone,
    fsFlat,
    fsGroove,
    fsBump,
    fsLowered,
    fsButtonDown,
    fsRaised,
    fsButtonUp,
    fsStatus,
    fsPopup,
    fsFlatBold,
    fsFlatRounded,
};

// Upper-left and lower-right system colours of fsNone .. fsFlatBold.
extern const TColor ULFrameColor[11];
extern const TColor LRFrameColor[11];

qz::TRect DrawSides(qz::TCanvas& canvas, const qz::TRect& bounds, TColor ulColor, TColor lrColor,
                    TSides sides);
qz::TRect DrawBevel(qz::TCanvas& canvas, const qz::TRect& bounds, TColor ulColor, TColor lrColor,
                    int width, TSides sides);
qz::TRect DrawCtl3DBorder(qz::TCanvas& canvas, const qz::TRect& bounds, bool lowered);
qz::TRect DrawCtl3DBorderSides(qz::TCanvas& canvas, const qz::TRect& bounds, bool lowered,
                               TSides sides);
qz::TRect DrawButtonBorder(qz::TCanvas& canvas, const qz::TRect& bounds, bool lowered);
qz::TRect DrawButtonBorderSides(qz::TCanvas& canvas, const qz::TRect& bounds, bool lowered,
                                TSides sides);
qz::TRect DrawColorButtonBorder(qz::TCanvas& canvas, const qz::TRect& bounds, TColor color,
                                bool lowered);
qz::TRect DrawColorButtonBorderSides(qz::TCanvas& canvas, const qz::TRect& bounds, TColor color,
                                     bool lowered, TSides sides);
// Styles beyond fsFlatRounded draw nothing; fsFlatRounded is the rounded
// flat border in fsFlat's colour.
qz::TRect DrawBorder(qz::TCanvas& canvas, const qz::TRect& bounds, TFrameStyleEx style);
qz::TRect DrawBorderSides(qz::TCanvas& canvas, const qz::TRect& bounds, TFrameStyleEx style,
                          TSides sides);
qz::TRect DrawColorBorder(qz::TCanvas& canvas, const qz::TRect& bounds, TColor color,
                          TFrameStyleEx style);
qz::TRect DrawColorBorderSides(qz::TCanvas& canvas, const qz::TRect& bounds, TColor color,
                               TFrameStyleEx style, TSides sides);
qz::TRect DrawBox(qz::TCanvas& canvas, const qz::TRect& bounds, TColor color);
qz::TRect DrawBoxCorners(qz::TCanvas& canvas, const qz::TRect& bounds, TColor color, int length);
// Dotted; the pen stays dotted afterwards.
qz::TRect DrawDashedBorder(qz::TCanvas& canvas, const qz::TRect& bounds, TColor color);
qz::TRect DrawFocusBorder(qz::TCanvas& canvas, const qz::TRect& bounds);
qz::TRect DrawRoundedFlatBorder(qz::TCanvas& canvas, const qz::TRect& bounds, TColor color,
                                TSides sides);
qz::TRect DrawInnerOuterBorders(qz::TCanvas& canvas, const qz::TRect& bounds,
                                TFrameStyleEx outerStyle, TFrameStyleEx innerStyle, int borderWidth,
                                TSides sides, int bevelWidth, TColor borderColor,
                                TColor highlightColor, TColor shadowColor, TColor flatColor,
                                int flatColorAdjustment, TColor controlColor, TColor parentColor,
                                bool transparent, bool softInnerFlatBorder);
void DrawFrame(qz::TCanvas& canvas, int width, int height, TFrameStyleEx style, TColor color,
               TColor frameColor, TSides sides, bool transparent);
// Right of and below the bounds, fading outward; pixels off the canvas are
// left out.
void DrawDropShadow(qz::TCanvas& canvas, const qz::TRect& bounds, int shadowDepth,
                    TColor shadowColor);
// Repaints `bounds` of a window that shows something.
void InvalidateWindowFrame(QWidget* window, const qz::TRect& bounds);
// Repaints the children whose "Transparent" property is true.
void InvalidateControls(QWidget* container);

// ---- glyphs, check boxes and progress bars (NcCommonGlyphs.cpp) ------------------

enum TGradientDirection : std::uint8_t;  // NcGrafx.h
enum TOrientation : std::uint8_t { orHorizontal, orVertical };
enum TNcUIStyle : std::uint8_t { uiWindows95, uiWindowsXP };
enum TNcVisualStyle : std::uint8_t { vsClassic, vsWinXP, vsGradient };
enum TNcGroupBarGradientPath : std::uint8_t { gpTopToBottom, gpBottomToTop };
enum TNcButtonDisplayState : std::uint8_t { bdsNormal, bdsDown, bdsHot, bdsDisabled };
enum TNcButtonHotTrackStyle : std::uint8_t { htsInterior, htsFrame };
enum TCheckBoxState : std::uint8_t { cbUnchecked, cbChecked, cbGrayed };

void DrawGroupBarBackground(qz::TCanvas& canvas, const qz::TRect& bounds,
                            TNcVisualStyle visualStyle, TNcGradientColorStyle colorStyle,
                            TNcGroupBarGradientPath path, TColor startColor, TColor stopColor);
// Percent is taken within 0..100; fewer than one segment count as one, more
// than there are pixels as one a pixel.
void DrawLEDBar(qz::TCanvas& canvas, const qz::TRect& bounds, TOrientation orientation,
                TColor barColor, TColor backColor, int segments, int percent, bool themeAware,
                bool transparent);
// The text is the percent given with "%"; at 100 and above the bar fills the
// bounds; a negative percent counts as 0.
void DrawPercentBar(qz::TCanvas& canvas, const qz::TRect& bounds, TOrientation orientation,
                    TColor barColor, TColor backColor, int percent, bool showText,
                    bool transparent);
void DrawGradientPercentBar(qz::TCanvas& canvas, const qz::TRect& bounds, TOrientation orientation,
                            TColor barStartColor, TColor barStopColor, TColor backStartColor,
                            TColor backStopColor, TGradientDirection direction, int percent,
                            bool showText, bool transparent);
// A two-pixel gradient ring; the caller's clip is kept.
void DrawHighlightBox(qz::TCanvas& canvas, const qz::TRect& bounds, TGradientDirection direction,
                      TColor startColor, TColor stopColor);
void DrawDropDownArrow(qz::TCanvas& canvas, const qz::TRect& bounds, TNcUIStyle style, bool pressed,
                       bool enabled);
void DrawSpinArrow(qz::TCanvas& canvas, const qz::TRect& bounds, TNcUIStyle style,
                   TDirection direction, bool pressed, bool enabled);
void DrawCloseX(qz::TCanvas& canvas, const qz::TRect& bounds, TNcUIStyle style, bool pressed,
                bool enabled);
void DrawCheckBox(qz::TCanvas& canvas, const qz::TRect& bounds, TCheckBoxState state,
                  TNcButtonDisplayState displayState, bool focused,
                  TNcButtonHotTrackStyle hotTrackStyle, TColor frameColor, TColor checkColor,
                  TColor fillColor, TColor faceColor, TColor disabledColor, TColor hotFillStart,
                  TColor hotFrameColor, bool flagA, bool flagB, TColor focusedFillColor);
void DrawRadioButton(qz::TCanvas& canvas, const qz::TRect& bounds, bool checked,
                     TNcButtonDisplayState displayState, bool focused,
                     TNcButtonHotTrackStyle hotTrackStyle, TColor frameColor, TColor dotColor,
                     TColor fillColor, TColor faceColor, TColor disabledColor, TColor hotFillStart,
                     TColor hotFrameColor, TColor parentColor, bool useTransparentColor,
                     TColor transparentColor, bool flagA, bool flagB, TColor focusedFillColor);

// ---- settings store (NcCommonRegIni.cpp) ------------------------------------------

enum TNcPathType : std::uint8_t { ptIniFile, ptRegistry };
enum TNcRegKey : std::uint8_t {
    hkeyClassesRoot,
    hkeyCurrentUser,
    hkeyLocalMachine,
    hkeyUsers,
    hkeyPerformanceData,
    hkeyCurrentConfig,
    hkeyDynData,
};
enum TNcRegAccessKey : std::uint8_t {
    keyQueryValue,
    keySetValue,
    keyCreateSubKey,
    keyEnumerateSubKeys,
    keyNotify,
    keyCreateLink,
    keyRead,
    keyWrite,
    keyExecute,
    keyAllAccess,
};
using TNcRegAccess = qz::TSet<TNcRegAccessKey>;
enum TNcSpecialFolder : std::uint8_t {
    sfNone,
    sfUserAppDataRoaming,
    sfUserAppDataLocal,
    sfUserDocuments,
    sfProgramData,
};

// Raised by the users of a settings store when none is attached.
class ENoRegIniFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The OR of the members' access masks.
std::uint32_t RegAccessMask(TNcRegAccess access);

// One place for the library's components to keep settings: an INI file or
// a registry key, made when first used after a property changed.
//
// INI files: "/" and "\" both separate. With a special folder, on NT 5 or
// later only ($XDG_CONFIG_HOME roaming, $XDG_DATA_HOME local, the documents
// folder, the registry's store folder for program data), Path's folders are
// made under it and the file takes ".ini". Two choices of ours there: a
// Path whose ".." would leave the special folder is refused (the access
// raises EIniFileException naming the Path; nothing is made outside), and
// a Path without a file name (empty, or folders only) gives the program's
// name with ".ini" in that folder, not a nameless ".ini". Otherwise an
// empty Path is the program's name with ".ini", a bare name takes ".ini" in
// the program's folder, and a Path with a folder is used as it is,
// extension included (relative to the working directory when relative);
// its folder must exist when it is written.
//
// Registry keys: an empty Path is "\Software\Temp\" and the application's
// title (or the program's name); only HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE can be opened.
//
// Path reads back the resolved name after an access; the next resolution
// starts again from the Path the caller set.
class TNcRegIniFile : public qz::Component {
public:
    explicit TNcRegIniFile(QObject* owner = nullptr);
    ~TNcRegIniFile() override;

    std::string Path() const;
    void SetPath(const std::string& value);
    TNcPathType PathType() const { return pathType_; }
    void SetPathType(TNcPathType value);
    TNcRegKey RegKey() const { return regKey_; }
    void SetRegKey(TNcRegKey value);
    TNcRegAccess RegAccess() const { return regAccess_; }
    void SetRegAccess(TNcRegAccess value);
    TNcSpecialFolder SpecialFolder() const { return specialFolder_; }
    void SetSpecialFolder(TNcSpecialFolder value);

    // Brings the store up to date with the properties.
    void CheckAccess();
    // The store behind, made up to date.
    qz::ini::CustomIniFile& Store();

    bool SectionExists(std::string_view section);
    bool ValueExists(std::string_view section, std::string_view ident);
    bool ReadBool(std::string_view section, std::string_view ident, bool defaultValue);
    void WriteBool(std::string_view section, std::string_view ident, bool value);
    int ReadInteger(std::string_view section, std::string_view ident, int defaultValue);
    void WriteInteger(std::string_view section, std::string_view ident, int value);
    std::string ReadString(std::string_view section, std::string_view ident,
                           std::string_view defaultValue);
    void WriteString(std::string_view section, std::string_view ident, std::string_view value);
    double ReadFloat(std::string_view section, std::string_view ident, double defaultValue);
    void WriteFloat(std::string_view section, std::string_view ident, double value);
    qz::ini::TDateTime ReadDate(std::string_view section, std::string_view ident,
                                qz::ini::TDateTime defaultValue);
    void WriteDate(std::string_view section, std::string_view ident, qz::ini::TDateTime value);
    qz::ini::TDateTime ReadTime(std::string_view section, std::string_view ident,
                                qz::ini::TDateTime defaultValue);
    void WriteTime(std::string_view section, std::string_view ident, qz::ini::TDateTime value);
    qz::ini::TDateTime ReadDateTime(std::string_view section, std::string_view ident,
                                    qz::ini::TDateTime defaultValue);
    void WriteDateTime(std::string_view section, std::string_view ident, qz::ini::TDateTime value);
    int ReadBinaryStream(std::string_view section, std::string_view ident,
                         std::vector<std::uint8_t>& data);
    void WriteBinaryStream(std::string_view section, std::string_view ident,
                           const std::vector<std::uint8_t>& data);
    void ReadSection(std::string_view section, std::vector<std::string>& names);
    void ReadSections(std::vector<std::string>& sections);
    // INI: the section's lines replace the list. Registry: lines for each
    // value, names in sorted order, are added after what the list holds.
    void ReadSectionValues(std::string_view section, std::vector<std::string>& lines);
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view ident);

private:
    void Changed();
    std::string path_;      // as the caller set it
    std::string resolved_;  // after the last access
    TNcPathType pathType_ = ptIniFile;
    TNcRegKey regKey_ = hkeyCurrentUser;
    TNcRegAccess regAccess_{keyAllAccess};
    TNcSpecialFolder specialFolder_ = sfNone;
    std::unique_ptr<qz::ini::IniFile> ini_;
    std::unique_ptr<qz::ini::RegIniFile> registry_;
    bool outOfDate_ = true;
};

// ---- unit start-up -----------------------------------------------------------------

// Once per process (counted): FullColorSupported, then CurrentXPColorScheme.
void NcCommonStartup();
void NcCommonShutdown();

// ---- blinking list, custom colours, dialog base (NcCommonLists.cpp) --------------

enum TBlinkState : std::uint8_t { bsOn, bsOff };

// Component messages between the blinking list and its controls: the query
// (a blinking control answers 1) and the new state (wParam a TBlinkState).
inline constexpr std::uint32_t CM_NCBLINKQUERY = 0xB3E8;
inline constexpr std::uint32_t CM_NCBLINKSTATE = 0xB3E9;

// One blink timer shared by every control that blinks. Controls are held
// weakly: one destroyed without being removed is skipped and dropped.
class TNcBlinkingControlsList {
public:
    TNcBlinkingControlsList();
    virtual ~TNcBlinkingControlsList();
    TNcBlinkingControlsList(const TNcBlinkingControlsList&) = delete;
    TNcBlinkingControlsList& operator=(const TNcBlinkingControlsList&) = delete;

    // The same control may be added more than once; Remove takes its first
    // entry.
    void Add(QWidget* control);
    void Remove(QWidget* control);
    // Controls still alive.
    virtual int GetCount();

    TBlinkState BlinkState() const { return blinkState_; }
    qz::Millis FirstInterval() const { return firstInterval_; }
    void SetFirstInterval(qz::Millis ms) { firstInterval_ = ms; }
    qz::Millis SecondInterval() const { return secondInterval_; }
    void SetSecondInterval(qz::Millis ms) { secondInterval_ = ms; }
    qz::AppTimer& Timer() { return *timer_; }

private:
    void Tick();
    void DropDestroyed();

    TBlinkState blinkState_ = bsOff;
    qz::Millis firstInterval_ = 500;
    qz::Millis secondInterval_ = 500;
    std::unique_ptr<qz::AppTimer> timer_;
    std::vector<QPointer<QWidget>> controls_;
};

// The shared list; none until a control makes it.
extern TNcBlinkingControlsList* BlinkingControls;
// Frees the shared list when it holds no control; nothing without a list.
void FreeBlinkingControlsListIfEmpty();

// The sixteen custom colours of a colour dialog as "ColorA=FFFFFF" lines,
// kept in a settings store.
class TNcCustomColors : public qz::Component {
public:
    explicit TNcCustomColors(QObject* owner = nullptr);
    ~TNcCustomColors() override;

    const std::vector<std::string>& Colors() const { return colors_; }
    // Takes a copy with every value fixed up; a bad value leaves Colors as
    // it was.
    virtual void SetColors(const std::vector<std::string>& list);
    TNcRegIniFile* RegIniFile() const { return regIniFile_; }
    virtual void SetRegIniFile(TNcRegIniFile* value);

    // Appends "ColorA=FFFFFF" .. "ColorP=FFFFFF".
    virtual void InitColors();
    // The name part of line `index`; std::out_of_range outside the list.
    std::string GetColorName(int index) const;
    // Every value to exactly six upper-case hex digits (masked to 24 bits).
    // All values are checked first: qz::EConvertError for one that is not
    // hexadecimal, with no line changed.
    void FixupColors();
    // The section's lines replace Colors (the sixteen defaults for an empty
    // section); nothing changes when a value is bad or the store fails.
    void Load(std::string_view section);
    void Save(std::string_view section);

    void Notification(qz::Component* component, qz::Operation operation) override;

private:
    std::vector<std::string> colors_;
    TNcRegIniFile* regIniFile_ = nullptr;
};

// The class library's form border styles and placements.
namespace qz {
enum TFormBorderStyle : std::uint8_t {
    bsNone,
    bsSingle,
    bsSizeable,
    bsDialog,
    bsToolWindow,
    bsSizeToolWin,
};
enum TPosition : std::uint8_t {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter,
};
}  // namespace qz

enum TFramingPreference : std::uint8_t { fpCustomFraming, fpXPThemes };

// The settings every dialog component of the library shares.
class TNcDialogComponent : public qz::Component {
public:
    // The font is a copy of the owner's when the owner is a form (a window
    // widget), else "MS Sans Serif", 8 points.
    explicit TNcDialogComponent(QObject* owner = nullptr);
    ~TNcDialogComponent() override;

    const qz::TFont& Font() const { return *font_; }
    virtual void SetFont(const qz::TFont& value);
    int OriginLeft() const { return originLeft_; }
    void SetOriginLeft(int value) { originLeft_ = value; }
    int OriginTop() const { return originTop_; }
    void SetOriginTop(int value) { originTop_ = value; }
    int Width() const { return width_; }
    void SetWidth(int value) { width_ = value; }
    int Height() const { return height_; }
    void SetHeight(int value) { height_ = value; }
    qz::TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(qz::TFormBorderStyle value) { borderStyle_ = value; }
    int HelpContext() const { return helpContext_; }
    void SetHelpContext(int value) { helpContext_ = value; }
    bool CenterToParent() const { return centerToParent_; }
    // Also sets Position: poOwnerFormCenter when true, poScreenCenter when
    // false.
    virtual void SetCenterToParent(bool value);
    qz::TPosition Position() const { return position_; }
    void SetPosition(qz::TPosition value) { position_ = value; }
    TColor FrameColor() const { return frameColor_; }
    void SetFrameColor(TColor value) { frameColor_ = value; }
    TFrameStyleEx FrameStyle() const { return frameStyle_; }
    void SetFrameStyle(TFrameStyleEx value) { frameStyle_ = value; }
    bool FrameVisible() const { return frameVisible_; }
    void SetFrameVisible(bool value) { frameVisible_ = value; }
    TFramingPreference FramingPreference() const { return framingPreference_; }
    void SetFramingPreference(TFramingPreference value) { framingPreference_ = value; }
    const std::string& CaptionOK() const { return captionOK_; }
    void SetCaptionOK(std::string value) { captionOK_ = std::move(value); }
    const std::string& CaptionCancel() const { return captionCancel_; }
    void SetCaptionCancel(std::string value) { captionCancel_ = std::move(value); }
    const std::string& CaptionHelp() const { return captionHelp_; }
    void SetCaptionHelp(std::string value) { captionHelp_ = std::move(value); }

    // Places the form as Position asks: over its parent window for
    // poOwnerFormCenter (the screen without one), in the middle of its
    // screen for poScreenCenter; other positions leave it where it is.
    void CenterForm(QWidget* form) const;

private:
    std::unique_ptr<qz::TFont> font_;
    int originLeft_ = 100;
    int originTop_ = 100;
    int width_ = 350;
    int height_ = 300;
    qz::TFormBorderStyle borderStyle_ = qz::bsSizeable;
    int helpContext_ = 0;
    bool centerToParent_ = false;
    qz::TPosition position_ = qz::poScreenCenter;
    TColor frameColor_ = COLOR_BTNSHADOW;
    TFrameStyleEx frameStyle_ = fsFlat;
    bool frameVisible_ = false;
    TFramingPreference framingPreference_ = fpXPThemes;
    std::string captionOK_ = "OK";
    std::string captionCancel_ = "Cancel";
    std::string captionHelp_ = "&Help";
};

// ---- shared framing settings (NcCommonFraming.cpp) ----------------------------------

namespace qz {
class Filer;
class ValueReader;
struct StoredValue;
}  // namespace qz

enum TNcFrameControllerProperty : std::uint8_t {
    fcpColor,
    fcpFocusColor,
    fcpDisabledColor,
    fcpReadOnlyColor,
    fcpReadOnlyColorOnFocus,
    fcpParentColor,
    fcpFlatButtonColor,
    fcpFlatButtons,
    fcpFrameColor,
    fcpFrameHotColor,
    fcpFrameHotTrack,
    fcpFrameHotStyle,
    fcpFrameSides,
    fcpFrameStyle,
    fcpFrameVisible,
    fcpFramingPreference,
    fcpAll,
};
// Bit n for property n; a control lists the ones it takes in its published
// "FrameControllerNotifications".
using TNcFrameControllerNotifications = std::uint16_t;
inline constexpr TNcFrameControllerNotifications AllFrameControllerNotifications = 0xFFFF;

// A control that fetches the framing settings itself when told they changed,
// instead of receiving them through its properties.
class INcCustomFramingNotification {
public:
    static constexpr const char* IID = "{F946DEF8-F302-4BB1-BE79-F3EE7A494E38}";
    virtual ~INcCustomFramingNotification() = default;
    virtual void NotifyFramingChanged() = 0;
};

// The text form of a set of sides, "[sdLeft,sdTop]".
std::string SidesToString(TSides sides);
// The frame style of that name (case ignored); none for an unknown one.
std::optional<TFrameStyleEx> FrameStyleFromName(std::string_view name);

// One set of framing and colour settings that every registered control
// shares. A control takes the values through its properties of the same
// names (those its notification set lists), or, implementing
// INcCustomFramingNotification, is told to fetch them. Controls are held
// weakly: one destroyed while registered simply drops out.
class TNcFrameController : public qz::Component {
public:
    explicit TNcFrameController(QObject* owner = nullptr);
    ~TNcFrameController() override;

    void AddControl(QWidget* control);
    void RemoveControl(QWidget* control);
    void BeginUpdate();
    void EndUpdate();
    void UpdateControls();
    // The control's "FrameControllerNotifications", or all bits without one.
    static TNcFrameControllerNotifications GetNotifications(QWidget* control);
    // Raise ENoRegIniFile without a store. Load reads every value before it
    // changes anything, so a store error leaves the settings as they were;
    // ordinals outside their enumeration take the default.
    void Load(std::string_view section);
    void Save(std::string_view section);
    // From another controller all settings, with one full update; anything
    // else raises std::invalid_argument.
    void Assign(const qz::Component* source);

    TColor Color() const { return s_.color; }
    bool ParentColor() const { return s_.parentColor; }
    TColor FlatButtonColor() const { return s_.flatButtonColor; }
    bool FlatButtons() const { return s_.flatButtons; }
    TColor DisabledColor() const { return s_.disabledColor; }
    TColor ReadOnlyColor() const { return s_.readOnlyColor; }
    bool ReadOnlyColorOnFocus() const { return s_.readOnlyColorOnFocus; }
    TColor FocusColor() const { return s_.focusColor; }
    TColor FrameColor() const { return s_.frameColor; }
    TColor FrameHotColor() const { return s_.frameHotColor; }
    bool FrameHotTrack() const { return s_.frameHotTrack; }
    TFrameStyleEx FrameHotStyle() const { return s_.frameHotStyle; }
    TSides FrameSides() const { return s_.frameSides; }
    TFrameStyleEx FrameStyle() const { return s_.frameStyle; }
    bool FrameVisible() const { return s_.frameVisible; }
    TFramingPreference FramingPreference() const { return s_.framingPreference; }
    TNcRegIniFile* RegIniFile() const { return regIniFile_; }
    void SetRegIniFile(TNcRegIniFile* value);

    virtual void UpdateControlFrame(QObject* component, TNcFrameControllerProperty property);
    virtual void UpdateFrames(TNcFrameControllerProperty property);
    virtual void SetColor(TColor value);
    virtual void SetParentColor(bool value);
    virtual void SetFlatButtonColor(TColor value);
    virtual void SetFlatButtons(bool value);
    virtual void SetDisabledColor(TColor value);
    virtual void SetReadOnlyColor(TColor value);
    virtual void SetReadOnlyColorOnFocus(bool value);
    virtual void SetFocusColor(TColor value);
    virtual void SetFrameColor(TColor value);
    virtual void SetFrameHotColor(TColor value);
    virtual void SetFrameHotTrack(bool value);
    virtual void SetFrameHotStyle(TFrameStyleEx value);
    virtual void SetFrameSides(TSides value);
    virtual void SetFrameStyle(TFrameStyleEx value);
    virtual void SetFrameVisible(bool value);
    virtual void SetFramingPreference(TFramingPreference value);

    // Reads "FrameFlat", "FrameFocusStyle" and "FrameFlatStyle" of older
    // stored forms; writes none of them.
    void DefineProperties(qz::Filer& filer) override;
    void Loaded() override;
    void Notification(qz::Component* component, qz::Operation operation) override;

private:
    struct Settings {
        TColor color = COLOR_WINDOW;
        bool parentColor = false;
        TColor flatButtonColor = COLOR_BTNFACE;
        bool flatButtons = true;
        TColor disabledColor = COLOR_BTNFACE;
        TColor readOnlyColor = COLOR_INFOBK;
        bool readOnlyColorOnFocus = false;
        TColor focusColor = COLOR_WINDOW;
        TColor frameColor = COLOR_BTNSHADOW;
        TColor frameHotColor = COLOR_BTNSHADOW;
        bool frameHotTrack = false;
        TFrameStyleEx frameHotStyle = fsFlatBold;
        TSides frameSides = AllSides;
        TFrameStyleEx frameStyle = fsFlat;
        bool frameVisible = false;
        TFramingPreference framingPreference = fpXPThemes;
    };
    struct ControlList;
    Settings s_;
    int updateCount_ = 0;
    std::unique_ptr<ControlList> controls_;  // none while no control is registered
    TNcRegIniFile* regIniFile_ = nullptr;
};

// Consumes properties that older versions of the library stored and this one
// no longer has, so that their forms still load; keeps nothing.
class TNcOldPropReader {
public:
    static void ReadOldBooleanProp(qz::ValueReader& reader);
    static void ReadOldIntegerProp(qz::ValueReader& reader);
    static void ReadOldStringProp(qz::ValueReader& reader);
    static void ReadOldEnumProp(qz::ValueReader& reader);
    static void ReadOldIdentProp(qz::ValueReader& reader);
    static void ReadOldSetProp(qz::ValueReader& reader);
    static void WriteOldProp(std::vector<qz::StoredValue>& writer);
};

// ---- owner-drawn gradient menus (NcCommonMenus.cpp) -------------------------------

namespace qz {
class Menu;
class MenuItem;
}  // namespace qz

// Takes over the painting of every menu item of its owner: a gradient icon
// bar, a framed gradient selection, framed check marks and bullets, captions
// and right-aligned shortcuts. Items with a draw handler of their own keep it.
class TNcMenuController : public qz::Component {
public:
    explicit TNcMenuController(QObject* owner = nullptr);
    ~TNcMenuController() override;

    TNcGradientColorStyle GradientColorStyle = gcsSystem;
    // Used only with gcsCustom.
    TColor SelectionColorStart = COLOR_BTNFACE;
    TColor SelectionColorStop = COLOR_BTNSHADOW;
    TColor SelectionFrameColor = COLOR_3DDKSHADOW;
    TColor IconBarColorStart = 0xFFFFFF;
    TColor IconBarColorStop = COLOR_BTNFACE;
    TColor MenuColor = COLOR_WINDOW;
    TColor MenuFontColor = COLOR_WINDOWTEXT;

    void SetupMenus();
    void SetupMenuItems();
    void SetupMenuItem(qz::MenuItem* item);
    void CleanupMenuItem(qz::MenuItem* item);
    void CleanupMenuItems();
    // The items whose events are ours, in the order they were hooked.
    const std::vector<qz::MenuItem*>& HookedItems() const { return items_; }

    void AdvancedDrawItemHandler(qz::MenuItem* sender, qz::TCanvas& canvas, const qz::TRect& rect,
                                 std::uint32_t state);
    void MeasureItemHandler(qz::MenuItem* sender, qz::TCanvas& canvas, int& width, int& height);
    void MeasureMenuItem(qz::MenuItem* item, qz::TCanvas& canvas, int& width, int& height);
    void PaintMenuItem(qz::MenuItem* item, qz::TCanvas& canvas, const qz::TRect& rect,
                       std::uint32_t state);

    // Reads the properties of older stored forms, writing none of them:
    // "GradientColorStart", "GradientColorStop" and "FrameColor" (a colour
    // name or an integer) into the selection colours; "GradientColorDefault"
    // and "ThemeAware" (Booleans) are read and dropped. A value of another
    // kind, an unknown colour name or an integer outside 32 bits is a
    // qz::EReadError.
    void DefineProperties(qz::Filer& filer) override;
    void Loaded() override;
    void Notification(qz::Component* component, qz::Operation operation) override;

private:
    void DrawCheckBox(qz::MenuItem* item, qz::TCanvas& canvas, const qz::TRect& iconBar,
                      bool selected, TColor frame, TColor selStart, TColor selStop);
    std::vector<qz::MenuItem*> items_;
};

enum : std::uint32_t {
    DFC_MENU = 2,
    DFCS_MENUCHECK = 0x0001,
    DFCS_MENUBULLET = 0x0002,
    DFCS_FLAT = 0x4000,
};
// The menu's check mark or radio bullet, black on white, centred in a
// 16 x 16 cell in the middle of `rect`; false (nothing drawn) for other kinds.
bool DrawFrameControl(qz::TCanvas& canvas, const qz::TRect& rect, std::uint32_t type,
                      std::uint32_t state);

// Whether access-key underlines are to be hidden: bit 0x20 of the first
// byte of "UserPreferencesMask" clear, read whole at its expected size.
bool HideMenuPrefix();
// The colour of a class-library colour name ("clRed", "clBtnFace", ...).
std::optional<TColor> IdentToColor(std::string_view ident);
