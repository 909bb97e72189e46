// NcUxTheme: the visual-styles library (libuxtheme.so beside the program),
// loaded at run time under one process-wide lock with a reference count, and
// one function object per library function under the function's own name.
// A function whose export is missing (or while the library is not loaded)
// fails its call: a null handle, false / 0, or E_NOTIMPL.
//
// QZWLAN_VISUALSTYLES=off keeps the library from being loaded at all.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/uxtheme/uxtheme.h"

namespace NcUxTheme {

// A library function: calls through when loaded, else gives Fail.
template <class F, auto Fail>
class ThemeFunction;

template <class R, class... A, auto Fail>
class ThemeFunction<R (*)(A...), Fail> {
public:
    using Pointer = R (*)(A...);
    R operator()(A... args) const {
        const Pointer fn = fn_;
        if constexpr (std::is_void_v<R>) {
            if (fn != nullptr)
                fn(args...);
        } else {
            return fn != nullptr ? fn(args...) : static_cast<R>(Fail);
        }
    }
    explicit operator bool() const { return fn_ != nullptr; }
    void Set(void* symbol) { fn_ = reinterpret_cast<Pointer>(symbol); }

private:
    Pointer fn_ = nullptr;
};

// The 47 functions, in the order they are fetched, with what a missing one
// answers.
#define NC_UX_FUNCTIONS(X)                      \
    X(OpenThemeData, HTHEME{0})                 \
    X(CloseThemeData, E_NOTIMPL)                \
    X(DrawThemeBackground, E_NOTIMPL)           \
    X(DrawThemeText, E_NOTIMPL)                 \
    X(GetThemeBackgroundContentRect, E_NOTIMPL) \
    X(GetThemeBackgroundExtent, E_NOTIMPL)      \
    X(GetThemePartSize, E_NOTIMPL)              \
    X(GetThemeTextExtent, E_NOTIMPL)            \
    X(GetThemeTextMetrics, E_NOTIMPL)           \
    X(GetThemeBackgroundRegion, E_NOTIMPL)      \
    X(HitTestThemeBackground, E_NOTIMPL)        \
    X(DrawThemeEdge, E_NOTIMPL)                 \
    X(DrawThemeIcon, E_NOTIMPL)                 \
    X(IsThemePartDefined, 0)                    \
    X(IsThemeBackgroundPartiallyTransparent, 0) \
    X(GetThemeColor, E_NOTIMPL)                 \
    X(GetThemeMetric, E_NOTIMPL)                \
    X(GetThemeString, E_NOTIMPL)                \
    X(GetThemeBool, E_NOTIMPL)                  \
    X(GetThemeInt, E_NOTIMPL)                   \
    X(GetThemeEnumValue, E_NOTIMPL)             \
    X(GetThemePosition, E_NOTIMPL)              \
    X(GetThemeFont, E_NOTIMPL)                  \
    X(GetThemeRect, E_NOTIMPL)                  \
    X(GetThemeMargins, E_NOTIMPL)               \
    X(GetThemeIntList, E_NOTIMPL)               \
    X(GetThemePropertyOrigin, E_NOTIMPL)        \
    X(SetWindowTheme, E_NOTIMPL)                \
    X(GetThemeFilename, E_NOTIMPL)              \
    X(GetThemeSysColor, qz::TColor{0})          \
    X(GetThemeSysColorBrush, nullptr)           \
    X(GetThemeSysBool, 0)                       \
    X(GetThemeSysSize, 0)                       \
    X(GetThemeSysFont, E_NOTIMPL)               \
    X(GetThemeSysString, E_NOTIMPL)             \
    X(GetThemeSysInt, E_NOTIMPL)                \
    X(IsThemeActive, 0)                         \
    X(IsAppThemed, 0)                           \
    X(GetWindowTheme, HTHEME{0})                \
    X(EnableThemeDialogTexture, E_NOTIMPL)      \
    X(IsThemeDialogTextureEnabled, 0)           \
    X(GetThemeAppProperties, std::uint32_t{0})  \
    X(SetThemeAppProperties, 0)                 \
    X(GetCurrentThemeName, E_NOTIMPL)           \
    X(GetThemeDocumentationProperty, E_NOTIMPL) \
    X(DrawThemeParentBackground, E_NOTIMPL)     \
    X(EnableTheming, E_NOTIMPL)

#define NC_UX_DECLARE(name, fail) extern ThemeFunction<decltype(&::name), fail> name;
NC_UX_FUNCTIONS(NC_UX_DECLARE)
#undef NC_UX_DECLARE

}  // namespace NcUxTheme

// Adds a reference; loads the library and fetches the functions when it is
// not loaded yet. Whether the library is loaded.
bool InitThemeLibrary();
// Drops a reference (when there is one); the last one unloads the library
// and clears every function.
void FreeThemeLibrary();
// The library is loaded and says that the application is themed and the
// theme active.
bool UseThemes();
bool ThemeLibraryLoaded();
int ThemeLibraryReferences();
// The file loaded: libuxtheme.so in the program's folder.
std::string ThemeLibraryPath();

// The unit's start-up and shutdown (once per process, counted): the
// shutdown drops every reference, which unloads the library.
void NcUxThemeStartup();
void NcUxThemeShutdown();
