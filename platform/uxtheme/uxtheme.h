// The visual-styles library (libuxtheme.so): the 47 functions of the
// original under their own names, with C signatures of our own. A device
// context is a qz::TCanvas*, a window a qz::wm::Hwnd*, texts are Latin-1.
//
// The library here is a stand-in with a plain theme, so that the themed
// paths of the program can run: OpenThemeData knows the 24 theme classes
// (case-insensitive), DrawThemeBackground fills the rectangle (within the
// clip rectangle and the canvas's clip) with the part's colour and frames it
// with one pixel of the part's frame colour (QzUxPartColors tells both),
// GetThemeColor and GetThemeSysColor answer from tables, IsThemeActive,
// IsAppThemed and GetThemeAppProperties (7) from its state. Every other
// function answers E_NOTIMPL (false, 0 or null where it returns no result
// code). QZWLAN_VISUALSTYLES=classic, read when the library loads, turns the
// styles off (not active, application not themed).
//
// Callers load it at run time (dlopen / dlsym); these declarations give the
// signatures (decltype(&OpenThemeData)).
#pragma once

#include <cstdint>

#include "platform/graphics/canvas.h"
#include "platform/graphics/types.h"

namespace qz::wm {
struct Hwnd;
}

using HTHEME = std::uintptr_t;  // 0: no theme
using HRESULT = std::int32_t;
using QzHwnd = qz::wm::Hwnd;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_PROP_ID_UNSUPPORTED = static_cast<HRESULT>(0x80070490u);

// GetThemeAppProperties bits.
inline constexpr std::uint32_t STAP_ALLOW_NONCLIENT = 1;
inline constexpr std::uint32_t STAP_ALLOW_CONTROLS = 2;
inline constexpr std::uint32_t STAP_ALLOW_WEBCONTENT = 4;

struct QzMargins {
    int cxLeftWidth, cxRightWidth, cyTopHeight, cyBottomHeight;
};
struct QzIntList {
    int iValueCount;
    int iValues[402];
};

extern "C" {
HTHEME OpenThemeData(const QzHwnd* window, const char* classList);
HRESULT CloseThemeData(HTHEME theme);
HRESULT DrawThemeBackground(HTHEME theme, qz::TCanvas* dc, int part, int state,
                            const qz::TRect* rect, const qz::TRect* clip);
HRESULT DrawThemeText(HTHEME theme, qz::TCanvas* dc, int part, int state, const char* text,
                      int count, std::uint32_t flags, std::uint32_t flags2, const qz::TRect* rect);
HRESULT GetThemeBackgroundContentRect(HTHEME theme, qz::TCanvas* dc, int part, int state,
                                      const qz::TRect* bounds, qz::TRect* content);
HRESULT GetThemeBackgroundExtent(HTHEME theme, qz::TCanvas* dc, int part, int state,
                                 const qz::TRect* content, qz::TRect* extent);
HRESULT GetThemePartSize(HTHEME theme, qz::TCanvas* dc, int part, int state, const qz::TRect* rect,
                         int kind, qz::TSize* size);
HRESULT GetThemeTextExtent(HTHEME theme, qz::TCanvas* dc, int part, int state, const char* text,
                           int count, std::uint32_t flags, const qz::TRect* bounding,
                           qz::TRect* extent);
HRESULT GetThemeTextMetrics(HTHEME theme, qz::TCanvas* dc, int part, int state,
                            qz::TTextMetric* metrics);
HRESULT GetThemeBackgroundRegion(HTHEME theme, qz::TCanvas* dc, int part, int state,
                                 const qz::TRect* rect, void** region);
HRESULT HitTestThemeBackground(HTHEME theme, qz::TCanvas* dc, int part, int state,
                               std::uint32_t options, const qz::TRect* rect, void* region,
                               qz::TPoint point, std::uint16_t* hitCode);
HRESULT DrawThemeEdge(HTHEME theme, qz::TCanvas* dc, int part, int state, const qz::TRect* rect,
                      std::uint32_t edge, std::uint32_t flags, qz::TRect* content);
HRESULT DrawThemeIcon(HTHEME theme, qz::TCanvas* dc, int part, int state, const qz::TRect* rect,
                      void* imageList, int index);
int IsThemePartDefined(HTHEME theme, int part, int state);
int IsThemeBackgroundPartiallyTransparent(HTHEME theme, int part, int state);
HRESULT GetThemeColor(HTHEME theme, int part, int state, int propId, qz::TColor* color);
HRESULT GetThemeMetric(HTHEME theme, qz::TCanvas* dc, int part, int state, int propId, int* value);
HRESULT GetThemeString(HTHEME theme, int part, int state, int propId, char* buffer, int size);
HRESULT GetThemeBool(HTHEME theme, int part, int state, int propId, int* value);
HRESULT GetThemeInt(HTHEME theme, int part, int state, int propId, int* value);
HRESULT GetThemeEnumValue(HTHEME theme, int part, int state, int propId, int* value);
HRESULT GetThemePosition(HTHEME theme, int part, int state, int propId, qz::TPoint* point);
HRESULT GetThemeFont(HTHEME theme, qz::TCanvas* dc, int part, int state, int propId,
                     qz::TLogFont* font);
HRESULT GetThemeRect(HTHEME theme, int part, int state, int propId, qz::TRect* rect);
HRESULT GetThemeMargins(HTHEME theme, qz::TCanvas* dc, int part, int state, int propId,
                        const qz::TRect* rect, QzMargins* margins);
HRESULT GetThemeIntList(HTHEME theme, int part, int state, int propId, QzIntList* list);
HRESULT GetThemePropertyOrigin(HTHEME theme, int part, int state, int propId, int* origin);
HRESULT SetWindowTheme(const QzHwnd* window, const char* subAppName, const char* subIdList);
HRESULT GetThemeFilename(HTHEME theme, int part, int state, int propId, char* buffer, int size);
qz::TColor GetThemeSysColor(HTHEME theme, int colorId);
void* GetThemeSysColorBrush(HTHEME theme, int colorId);
int GetThemeSysBool(HTHEME theme, int boolId);
int GetThemeSysSize(HTHEME theme, int sizeId);
HRESULT GetThemeSysFont(HTHEME theme, int fontId, qz::TLogFont* font);
HRESULT GetThemeSysString(HTHEME theme, int stringId, char* buffer, int size);
HRESULT GetThemeSysInt(HTHEME theme, int intId, int* value);
int IsThemeActive();
int IsAppThemed();
HTHEME GetWindowTheme(const QzHwnd* window);
HRESULT EnableThemeDialogTexture(const QzHwnd* window, std::uint32_t flags);
int IsThemeDialogTextureEnabled(const QzHwnd* window);
std::uint32_t GetThemeAppProperties();
void SetThemeAppProperties(std::uint32_t flags);
HRESULT GetCurrentThemeName(char* name, int nameSize, char* color, int colorSize, char* size,
                            int sizeSize);
HRESULT GetThemeDocumentationProperty(const char* themeName, const char* propertyName, char* value,
                                      int size);
HRESULT DrawThemeParentBackground(const QzHwnd* window, qz::TCanvas* dc, const qz::TRect* rect);
HRESULT EnableTheming(int enable);
}
