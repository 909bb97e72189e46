// The visual-styles stand-in: a plain theme with fixed tables (see uxtheme.h).
// Built a second time with QZ_UXTHEME_PARTIAL, lacking some exports, for the
// tests of callers that must cope with an older library.
#include "platform/uxtheme/uxtheme.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "platform/text/ascii.h"
#include "platform/uxtheme/uxtheme_control.h"

namespace {

// Theme classes by index. An open theme keeps only its index, and both the first element of every
// ColorKey and the red channel in PartColors come from it, so reordering this list moves
// colour-table entries to other classes.
constexpr std::array<const char*, 24> kClasses = {
    "button",   "clock",      "combobox", "edit",       "explorerbar", "header",
    "listview", "menu",       "page",     "progress",   "rebar",       "scrollbar",
    "spin",     "startpanel", "status",   "tab",        "taskband",    "taskbar",
    "toolbar",  "tooltip",    "trackbar", "traynotify", "treeview",    "window"};

// The system colours of the theme (COLOR_SCROLLBAR .. COLOR_MENUBAR).
constexpr std::array<qz::TColor, 31> kSysColors = {
    0xC8D0D4, 0x984E00, 0xE35400, 0xDF967A, 0xFFFFFF, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0xC56A31, 0xFFFFFF, 0xD8E9EC,
    0x99A8AC, 0x99A8AC, 0x000000, 0xF8E4D8, 0xFFFFFF, 0x646F71, 0xE2EFF1, 0x000000,
    0xE1FFFF, 0xB5B5B5, 0xCC6600, 0xFF953D, 0xEBB99D, 0xC56A31, 0xD8E9EC};

// Property identifiers of the colour table.
constexpr int kBorderColor = 3801, kFillColor = 3802, kTextColor = 3803, kGradient1 = 3810;

using ColorKey = std::tuple<int, int, int>;  // class, part, property

// Built fresh for each State and on each QzUxReset, so QzUxSetColor edits last only until the next
// reset. The class numbers in the keys index kClasses: 0 is button, 3 edit and 4 explorerbar.
std::map<ColorKey, qz::TColor> DefaultColors() {
    return {
        {{3, 0, kBorderColor}, 0xB99D7F},  // edit
        {{4, 5, kTextColor}, 0xC65D21},    // explorer bar, normal group background
        {{4, 9, kTextColor}, 0xFFFFFF},    // special group background
        {{4, 5, kFillColor}, 0xF7DFD6},    // normal group background
        {{4, 0, kGradient1}, 0xE7A27B},    // explorer bar
        {{4, 12, kFillColor}, 0xB55A00},   // special group head
        {{0, 4, kTextColor}, 0xD54600},    // button, group box
    };
}

// A theme handle is the address of one of these, owned by State::open until CloseThemeData erases
// it.
struct Theme {
    int classIndex;
};

struct State {
    std::mutex m;
    bool active = true;
    bool themed = true;
    std::uint32_t properties = STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS | STAP_ALLOW_WEBCONTENT;
    std::map<ColorKey, qz::TColor> colors = DefaultColors();
    // Calls per exported function name, read by QzUxCallCount and cleared on reset; the control
    // functions below do not count themselves.
    std::map<std::string, int> calls;
    // Keyed by the same pointer the handle carries, so Find and CloseThemeData check a handle by
    // lookup without reading through it.
    std::map<const Theme*, std::unique_ptr<Theme>> open;  // freed with the library

    State() { ReadEnvironment(); }
    // Any value other than "classic" in any ASCII case, or no variable at all, leaves both flags
    // on; read on first use of S() and again by QzUxReset.
    void ReadEnvironment() {
        const char* env = std::getenv("QZWLAN_VISUALSTYLES");
        const bool classic = env != nullptr && qz::SameTextAscii(env, "classic");
        active = themed = !classic;
    }
};

// Function-local static, so the state is built on the first call from any entry point with C++'s
// thread-safe initialisation, and destroyed at unload together with every theme still open.
State& S() {
    static State s;
    return s;
}

// Takes the state lock itself, so callers must count before they lock: std::mutex is not
// recursive, and counting while holding it would deadlock.
void Count(const char* function) {
    std::lock_guard lock(S().m);
    ++S().calls[function];
}

// Linear, case-insensitive search that returns -1 for null or an unknown name, which callers treat
// as no class.
int ClassIndex(const char* name) {
    if (name == nullptr)
        return -1;
    for (std::size_t i = 0; i < kClasses.size(); ++i) {
        if (qz::SameTextAscii(name, kClasses[i]))
            return static_cast<int>(i);
    }
    return -1;
}

// The theme behind a handle, or null for one that is not open.
[[maybe_unused]] const Theme* Find(HTHEME theme) {
    // The handle is only compared as a key, never read through, until the map shows it is open; 0
    // and closed handles give null.
    const auto* t = reinterpret_cast<const Theme*>(theme);
    std::lock_guard lock(S().m);
    return S().open.count(t) != 0 ? t : nullptr;
}

[[maybe_unused]] void PartColors(int classIndex, int part, int state, qz::TColor& fill,
                                 qz::TColor& frame) {
    // Colours follow from the numbers alone. For class 3 (edit), part 2, state 1: r = 56, g = 112,
    // b = 128, and the frame is half of each (28, 56, 64). g and b wrap at 256, so part 9 gives g
    // = 280 & 0xFF = 24. r needs no mask because the largest index, 23, gives 216.
    const int r = 32 + 8 * classIndex, g = (64 + 24 * part) & 0xFF, b = (96 + 32 * state) & 0xFF;
    fill = qz::RGB(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                   static_cast<std::uint8_t>(b));
    frame = qz::RGB(static_cast<std::uint8_t>(r / 2), static_cast<std::uint8_t>(g / 2),
                    static_cast<std::uint8_t>(b / 2));
}

}  // namespace

// Defines an exported function with unnamed parameters that only records the call under its own
// name and answers E_NOTIMPL.
#define QZUX_NOTIMPL(name, ...) \
    HRESULT name(__VA_ARGS__) { \
        Count(#name);           \
        return E_NOTIMPL;       \
    }

extern "C" {

HTHEME OpenThemeData(const QzHwnd*, const char* classList) {
    Count("OpenThemeData");
    // A list of classes separated by semicolons: the first known one.
    std::string list = classList != nullptr ? classList : "";
    std::size_t start = 0;
    for (;;) {
        const std::size_t semi = list.find(';', start);
        // With no semicolon left, semi is npos and substr takes the rest of the list. For example,
        // "foo;Edit" fails on "foo" and then finds "Edit" as index 3.
        const int index = ClassIndex(list.substr(start, semi - start).c_str());
        if (index >= 0) {
            auto t = std::make_unique<Theme>(Theme{index});
            // The handle is taken before the unique_ptr moves into the map; the lock covers only
            // the insertion, since Count above has already taken and released it.
            const HTHEME handle = reinterpret_cast<HTHEME>(t.get());
            std::lock_guard lock(S().m);
            S().open.emplace(t.get(), std::move(t));
            return handle;
        }
        if (semi == std::string::npos)
            return 0;
        start = semi + 1;
    }
}

#ifndef QZ_UXTHEME_PARTIAL
// Left out of the partial build, together with DrawThemeBackground, GetThemeColor and
// DrawThemeParentBackground.
HRESULT CloseThemeData(HTHEME theme) {
    Count("CloseThemeData");
    std::lock_guard lock(S().m);
    // Closing frees the Theme; a second close or an unknown handle reports E_HANDLE.
    return S().open.erase(reinterpret_cast<const Theme*>(theme)) != 0 ? S_OK : E_HANDLE;
}

HRESULT DrawThemeBackground(HTHEME theme, qz::TCanvas* dc, int part, int state,
                            const qz::TRect* rect, const qz::TRect* clip) {
    Count("DrawThemeBackground");
    // The handle is checked before the arguments, so a bad handle with a null canvas reports
    // E_HANDLE.
    const Theme* t = Find(theme);
    if (t == nullptr)
        return E_HANDLE;
    if (dc == nullptr || rect == nullptr)
        return E_INVALIDARG;
    qz::TColor fill, frame;
    PartColors(t->classIndex, part, state, fill, frame);
    dc->SaveDC();
    if (clip != nullptr)
        dc->IntersectClipRect(*clip);
    // Intersecting with the rectangle as well keeps the fill and the one-pixel frame inside rect,
    // within both the caller's clip and the canvas's.
    dc->IntersectClipRect(*rect);
    dc->Brush = qz::TBrush{fill, qz::bsSolid};
    dc->FillRect(*rect);
    // A clear brush makes Rectangle draw only the outline, leaving the fill just made.
    dc->Brush.Style = qz::bsClear;
    dc->Pen = qz::TPen{frame, qz::psSolid, 1};
    dc->Rectangle(*rect);
    dc->RestoreDC(-1);
    return S_OK;
}
#endif

QZUX_NOTIMPL(DrawThemeText, HTHEME, qz::TCanvas*, int, int, const char*, int, std::uint32_t,
             std::uint32_t, const qz::TRect*)
QZUX_NOTIMPL(GetThemeBackgroundContentRect, HTHEME, qz::TCanvas*, int, int, const qz::TRect*,
             qz::TRect*)
QZUX_NOTIMPL(GetThemeBackgroundExtent, HTHEME, qz::TCanvas*, int, int, const qz::TRect*, qz::TRect*)
QZUX_NOTIMPL(GetThemePartSize, HTHEME, qz::TCanvas*, int, int, const qz::TRect*, int, qz::TSize*)
QZUX_NOTIMPL(GetThemeTextExtent, HTHEME, qz::TCanvas*, int, int, const char*, int, std::uint32_t,
             const qz::TRect*, qz::TRect*)
QZUX_NOTIMPL(GetThemeTextMetrics, HTHEME, qz::TCanvas*, int, int, qz::TTextMetric*)
QZUX_NOTIMPL(GetThemeBackgroundRegion, HTHEME, qz::TCanvas*, int, int, const qz::TRect*, void**)
QZUX_NOTIMPL(HitTestThemeBackground, HTHEME, qz::TCanvas*, int, int, std::uint32_t,
             const qz::TRect*, void*, qz::TPoint, std::uint16_t*)
QZUX_NOTIMPL(DrawThemeEdge, HTHEME, qz::TCanvas*, int, int, const qz::TRect*, std::uint32_t,
             std::uint32_t, qz::TRect*)
QZUX_NOTIMPL(DrawThemeIcon, HTHEME, qz::TCanvas*, int, int, const qz::TRect*, void*, int)

int IsThemePartDefined(HTHEME, int, int) {
    Count("IsThemePartDefined");
    return 0;
}

int IsThemeBackgroundPartiallyTransparent(HTHEME, int, int) {
    Count("IsThemeBackgroundPartiallyTransparent");
    return 0;
}

#ifndef QZ_UXTHEME_PARTIAL
// The state argument is ignored, because colours depend only on class, part and property.
HRESULT GetThemeColor(HTHEME theme, int part, int, int propId, qz::TColor* color) {
    Count("GetThemeColor");
    const Theme* t = Find(theme);
    if (t == nullptr)
        return E_HANDLE;
    if (color == nullptr)
        return E_INVALIDARG;
    std::lock_guard lock(S().m);
    // The lock is taken after Find has released it. An entry removed by QzUxSetColor with clNone,
    // or never present, gives E_PROP_ID_UNSUPPORTED.
    const auto it = S().colors.find(ColorKey{t->classIndex, part, propId});
    if (it == S().colors.end())
        return E_PROP_ID_UNSUPPORTED;
    *color = it->second;
    return S_OK;
}
#endif

QZUX_NOTIMPL(GetThemeMetric, HTHEME, qz::TCanvas*, int, int, int, int*)
QZUX_NOTIMPL(GetThemeString, HTHEME, int, int, int, char*, int)
QZUX_NOTIMPL(GetThemeBool, HTHEME, int, int, int, int*)
QZUX_NOTIMPL(GetThemeInt, HTHEME, int, int, int, int*)
QZUX_NOTIMPL(GetThemeEnumValue, HTHEME, int, int, int, int*)
QZUX_NOTIMPL(GetThemePosition, HTHEME, int, int, int, qz::TPoint*)
QZUX_NOTIMPL(GetThemeFont, HTHEME, qz::TCanvas*, int, int, int, qz::TLogFont*)
QZUX_NOTIMPL(GetThemeRect, HTHEME, int, int, int, qz::TRect*)
QZUX_NOTIMPL(GetThemeMargins, HTHEME, qz::TCanvas*, int, int, int, const qz::TRect*, QzMargins*)
QZUX_NOTIMPL(GetThemeIntList, HTHEME, int, int, int, QzIntList*)
QZUX_NOTIMPL(GetThemePropertyOrigin, HTHEME, int, int, int, int*)
QZUX_NOTIMPL(SetWindowTheme, const QzHwnd*, const char*, const char*)
QZUX_NOTIMPL(GetThemeFilename, HTHEME, int, int, int, char*, int)

qz::TColor GetThemeSysColor(HTHEME, int colorId) {
    Count("GetThemeSysColor");
    // Ids 0 through 30 index the table; any other id gives black rather than a failure.
    if (colorId < 0 || colorId >= static_cast<int>(kSysColors.size()))
        return qz::clBlack;
    return kSysColors[static_cast<std::size_t>(colorId)];
}

void* GetThemeSysColorBrush(HTHEME, int) {
    Count("GetThemeSysColorBrush");
    return nullptr;
}

int GetThemeSysBool(HTHEME, int) {
    Count("GetThemeSysBool");
    return 0;
}

int GetThemeSysSize(HTHEME, int) {
    Count("GetThemeSysSize");
    return 0;
}

QZUX_NOTIMPL(GetThemeSysFont, HTHEME, int, qz::TLogFont*)
QZUX_NOTIMPL(GetThemeSysString, HTHEME, int, char*, int)
QZUX_NOTIMPL(GetThemeSysInt, HTHEME, int, int*)

int IsThemeActive() {
    // Answers from the flag set by the environment or by QzUxSetThemeActive.
    Count("IsThemeActive");
    std::lock_guard lock(S().m);
    return S().active ? 1 : 0;
}

int IsAppThemed() {
    Count("IsAppThemed");
    std::lock_guard lock(S().m);
    return S().themed ? 1 : 0;
}

// No window ever carries a theme here, so callers always get 0.
HTHEME GetWindowTheme(const QzHwnd*) {
    Count("GetWindowTheme");
    return 0;
}

QZUX_NOTIMPL(EnableThemeDialogTexture, const QzHwnd*, std::uint32_t)

int IsThemeDialogTextureEnabled(const QzHwnd*) {
    Count("IsThemeDialogTextureEnabled");
    return 0;
}

std::uint32_t GetThemeAppProperties() {
    Count("GetThemeAppProperties");
    std::lock_guard lock(S().m);
    return S().properties;
}

// Only counted: properties change only through QzUxSetAppProperties, so a later
// GetThemeAppProperties still returns the earlier value.
void SetThemeAppProperties(std::uint32_t) {
    Count("SetThemeAppProperties");
}

QZUX_NOTIMPL(GetCurrentThemeName, char*, int, char*, int, char*, int)
QZUX_NOTIMPL(GetThemeDocumentationProperty, const char*, const char*, char*, int)
#ifndef QZ_UXTHEME_PARTIAL
QZUX_NOTIMPL(DrawThemeParentBackground, const QzHwnd*, qz::TCanvas*, const qz::TRect*)
#endif
QZUX_NOTIMPL(EnableTheming, int)

// ---- control ---------------------------------------------------------------

void QzUxReset() {
    // Re-reads the environment and restores the defaults, but leaves open handles in place, so
    // QzUxOpenHandles still counts themes that were not closed.
    State& s = S();
    std::lock_guard lock(s.m);
    s.ReadEnvironment();
    s.properties = STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS | STAP_ALLOW_WEBCONTENT;
    s.colors = DefaultColors();
    s.calls.clear();
}

void QzUxSetThemeActive(int active) {
    std::lock_guard lock(S().m);
    S().active = active != 0;
}

void QzUxSetAppThemed(int themed) {
    std::lock_guard lock(S().m);
    S().themed = themed != 0;
}

void QzUxSetAppProperties(std::uint32_t properties) {
    std::lock_guard lock(S().m);
    S().properties = properties;
}

// Unknown class names are ignored; clNone removes the entry, so GetThemeColor then answers
// E_PROP_ID_UNSUPPORTED for that key.
void QzUxSetColor(const char* themeClass, int part, int propId, qz::TColor color) {
    const int index = ClassIndex(themeClass);
    if (index < 0)
        return;
    std::lock_guard lock(S().m);
    if (color == qz::clNone)
        S().colors.erase(ColorKey{index, part, propId});
    else
        S().colors[ColorKey{index, part, propId}] = color;
}

int QzUxCallCount(const char* function) {
    std::lock_guard lock(S().m);
    // A null name looks up the empty text, which no function records, so the answer is 0.
    const auto it = S().calls.find(function != nullptr ? function : "");
    return it == S().calls.end() ? 0 : it->second;
}

// Counts themes opened and not yet closed, so tests can check that callers close each handle.
int QzUxOpenHandles() {
    std::lock_guard lock(S().m);
    return static_cast<int>(S().open.size());
}

int QzUxPartColors(const char* themeClass, int part, int state, qz::TColor* fill,
                   qz::TColor* frame) {
    // Takes a class name instead of a handle, so tests can predict what DrawThemeBackground paints
    // without opening a theme; returns 0 for an unknown class or a null output.
    const int index = ClassIndex(themeClass);
    if (index < 0 || fill == nullptr || frame == nullptr)
        return 0;
    PartColors(index, part, state, *fill, *frame);
    return 1;
}

}  // extern "C"
