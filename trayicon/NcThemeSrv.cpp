/*
 * Keeps one lazily created visual-styles object that hooks the application's main window, tracks
 * whether themed drawing is on and caches one theme handle per element. VisualStyles() creates it
 * on first use and NcThemeSrvShutdown() destroys it. In between, a theme-change message on the
 * hooked window closes the cached handles, recomputes the flags and fires OnThemeChange. Element
 * enumerators become part and state numbers by counting through per-element tables, and each
 * drawing method hands those and the element's handle to an NcUxTheme wrapper, reporting success
 * only on S_OK.
 */
#include "trayicon/NcThemeSrv.h"

#include <memory>

#include "platform/framework/application.h"
#include "platform/osinfo/osinfo.h"
#include "trayicon/NcUxTheme.h"

namespace {

// Holds the single instance; it stays empty until VisualStyles() fills it and is emptied again by
// NcThemeSrvShutdown().
std::unique_ptr<TVisualStyles>& Instance() {
    static std::unique_ptr<TVisualStyles> instance;
    return instance;
}

// The lowest common-controls version at which UpdateThemes lets themes be used.
constexpr std::uint32_t kCommonControls6 = 0x60000;
// The classic scroll-bar width and height.
constexpr int kScrollBarSize = 16;

}  // namespace

// With a window, records its handle and current procedure and routes its messages through
// WindowProc; the lambda holds this, so the procedure must be put back before the object goes.
TVisualStyles::TVisualStyles(qz::wm::MessageWindow* window) : window_(window) {
    if (window_ != nullptr) {
        watched_ = window_->Handle();
        previous_ = window_->Proc();
        window_->SetProc([this](qz::wm::Msg m, qz::wm::WParam w, qz::wm::LParam l) {
            return WindowProc(m, w, l);
        });
        subclassed_ = true;
    }
    themesAvailable_ = InitThemeLibrary();
    UpdateThemes();
}

// Unhooks first so no message reaches a half-destroyed object, and closes cached handles while the
// theme library that issued them is still loaded.
TVisualStyles::~TVisualStyles() {
    Unsubclass();
    UnloadThemeData();
    FreeThemeLibrary();
}

// Restores the saved procedure only if this object installed its own, and clears window_ so a
// second call does nothing; watched_ and previous_ are kept.
void TVisualStyles::Unsubclass() {
    if (subclassed_ && window_ != nullptr)
        window_->SetProc(previous_);
    subclassed_ = false;
    window_ = nullptr;
}

qz::wm::LResult TVisualStyles::WindowProc(qz::wm::Msg msg, qz::wm::WParam wParam,
                                          qz::wm::LParam lParam) {
    // Every message, WM_DESTROY included, is passed on to the earlier procedure after this one
    // acts; with no earlier procedure the result is 0.
    const qz::wm::WindowProc previous = previous_;
    if (msg == qz::wm::WM_DESTROY) {
        Unsubclass();
    } else if (msg == qz::wm::WM_THEMECHANGED) {
        // Handles are closed and flags recomputed before listeners run, so a handler calling
        // GetTheme opens data for the new theme.
        UpdateThemes();
        DoOnThemeChange();
    }
    return previous ? previous(msg, wParam, lParam) : 0;
}

void TVisualStyles::DoOnThemeChange() {
    if (OnThemeChange)
        OnThemeChange(*this);
}

void TVisualStyles::UpdateThemes() {
    // Cached handles are closed only if themes were in use; GetTheme reopens them on demand.
    if (useThemes_)
        UnloadThemeData();
    // Themes are used only when the theme library reports them on and common controls reach
    // version 6; controls are themed only if the application's theme properties also allow them.
    useThemes_ = ::UseThemes() && qz::osinfo::CommonControlsVersion() >= kCommonControls6;
    controlsEnabled_ =
        useThemes_ && (NcUxTheme::GetThemeAppProperties() & STAP_ALLOW_CONTROLS) != 0;
}

bool TVisualStyles::GetThemesEnabled() const {
    return themesAvailable_ && useThemes_ && controlsEnabled_;
}

HTHEME TVisualStyles::GetTheme(TVsElement element) {
    // Returns 0 with themes off or an element past the cache; otherwise opens the element's class
    // on first request and caches it, and a failed open leaves 0, so the next call tries again.
    if (!useThemes_ || element >= themes_.size())
        return 0;
    HTHEME& theme = themes_[element];
    if (theme == 0)
        theme = NcUxTheme::OpenThemeData(&watched_, kThemeClassNames[element]);
    return theme;
}

void TVisualStyles::UnloadThemeData() {
    // If a window was watched but its handle no longer names a window, nothing is closed.
    if (watched_ && !qz::wm::IsWindow(watched_))
        return;
    for (HTHEME& theme : themes_) {
        if (theme != 0) {
            NcUxTheme::CloseThemeData(theme);
            theme = 0;
        }
    }
}

TVsElementDetails TVisualStyles::Details(TVsElement element, int value,
                                         std::span<const std::uint8_t> parts) {
    // Values 0 and 1 ("DontCare", "Root") are part 0; then one group of
    // states per part.
    if (value < 2)
        return TVsElementDetails{element, 0, value + 1};
    // With parts {3, 2}: value 4 is part 1, state 3; value 6 is part 2, state 2; value 7 or more
    // gives part 0, state 0.
    int first = 2;
    for (std::size_t part = 0; part < parts.size(); ++part) {
        if (value < first + parts[part])
            return TVsElementDetails{element, static_cast<int>(part) + 1, value - first + 1};
        first += parts[part];
    }
    return TVsElementDetails{element, 0, 0};
}

// Each overload pairs an element with its table of state counts per part, so the enumeration's
// order must match that table.
TVsElementDetails TVisualStyles::GetElementDetails(TVsButton value) {
    return Details(teButton, value, kButtonParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsClock value) {
    return Details(teClock, value, kClockParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsComboBox value) {
    return Details(teComboBox, value, kComboBoxParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsEdit value) {
    return Details(teEdit, value, kEditParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsExplorerBar value) {
    return Details(teExplorerBar, value, kExplorerBarParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsHeader value) {
    return Details(teHeader, value, kHeaderParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsListview value) {
    return Details(teListView, value, kListviewParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsMenu value) {
    return Details(teMenu, value, kMenuParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsPage value) {
    return Details(tePage, value, kPageParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsProgress value) {
    return Details(teProgress, value, kProgressParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsRebar value) {
    return Details(teRebar, value, kRebarParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsScrollBar value) {
    return Details(teScrollBar, value, kScrollBarParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsSpin value) {
    return Details(teSpin, value, kSpinParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsStartPanel value) {
    return Details(teStartPanel, value, kStartPanelParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsStatus value) {
    return Details(teStatus, value, kStatusParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsTab value) {
    return Details(teTab, value, kTabParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsTaskBand value) {
    return Details(teTaskBand, value, kTaskBandParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsTaskBar value) {
    return Details(teTaskBar, value, kTaskBarParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsToolBar value) {
    return Details(teToolBar, value, kToolBarParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsToolTip value) {
    return Details(teToolTip, value, kToolTipParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsTrackBar value) {
    return Details(teTrackBar, value, kTrackBarParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsTrayNotify value) {
    return Details(teTrayNotify, value, kTrayNotifyParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsTreeview value) {
    return Details(teTreeview, value, kTreeviewParts);
}

TVsElementDetails TVisualStyles::GetElementDetails(TVsWindow value) {
    return Details(teWindow, value, kWindowParts);
}

bool TVisualStyles::DrawElement(qz::TCanvas* dc, const TVsElementDetails& details,
                                const qz::TRect& rect, const qz::TRect* clip) {
    // True only when the wrapper returns S_OK, as in the drawing calls below.
    return NcUxTheme::DrawThemeBackground(GetTheme(details.Element), dc, details.Part,
                                          details.State, &rect, clip) == S_OK;
}

bool TVisualStyles::DrawEdge(qz::TCanvas* dc, const TVsElementDetails& details,
                             const qz::TRect& rect, std::uint32_t edge, std::uint32_t flags,
                             qz::TRect* content) {
    return NcUxTheme::DrawThemeEdge(GetTheme(details.Element), dc, details.Part, details.State,
                                    &rect, edge, flags, content) == S_OK;
}

bool TVisualStyles::DrawIcon(qz::TCanvas* dc, const TVsElementDetails& details,
                             const qz::TRect& rect, qz::ImageList* images, int index) {
    return NcUxTheme::DrawThemeIcon(GetTheme(details.Element), dc, details.Part, details.State,
                                    &rect, images, index) == S_OK;
}

bool TVisualStyles::DrawText(qz::TCanvas* dc, const TVsElementDetails& details,
                             std::string_view text, const qz::TRect& rect, std::uint32_t flags,
                             std::uint32_t flags2) {
    // The view need not end in a terminator, so it is copied into a string whose c_str() does, and
    // the length is passed explicitly.
    const std::string copy(text);
    return NcUxTheme::DrawThemeText(GetTheme(details.Element), dc, details.Part, details.State,
                                    copy.c_str(), static_cast<int>(copy.size()), flags, flags2,
                                    &rect) == S_OK;
}

qz::TRect TVisualStyles::ContentRect(qz::TCanvas* dc, const TVsElementDetails& details,
                                     const qz::TRect& bounds) {
    qz::TRect content = bounds;
    // On failure the caller gets the bounds unchanged.
    if (NcUxTheme::GetThemeBackgroundContentRect(GetTheme(details.Element), dc, details.Part,
                                                 details.State, &bounds, &content) != S_OK)
        return bounds;
    return content;
}

bool TVisualStyles::HasTransparentParts(const TVsElementDetails& details) {
    return NcUxTheme::IsThemeBackgroundPartiallyTransparent(GetTheme(details.Element), details.Part,
                                                            details.State) != 0;
}

qz::TColor TVisualStyles::ColorToRGB(qz::TColor color, const TVsElementDetails* details) {
    // Non-negative colours come back as given, as does any colour when no element is supplied; a
    // negative one has its sign bit cleared and the rest is looked up as a system colour of the
    // element's theme.
    if (color >= 0 || details == nullptr)
        return color;
    return NcUxTheme::GetThemeSysColor(GetTheme(details->Element), color & 0x7FFFFFFF);
}

bool TVisualStyles::DrawParentBackground(const qz::wm::Hwnd& window, qz::TCanvas* dc,
                                         const TVsElementDetails* details, bool onlyIfTransparent,
                                         const qz::TRect* bounds) {
    // The transparency test applies only when details are given; an opaque element returns false
    // without drawing.
    if (onlyIfTransparent && details != nullptr && !HasTransparentParts(*details))
        return false;
    return NcUxTheme::DrawThemeParentBackground(&window, dc, bounds) == S_OK;
}

void TVisualStyles::PaintBorder(qz::TCanvas& windowDC, const qz::TRect& windowRect,
                                std::uint32_t style, std::uint32_t exStyle, bool eraseLRCorner) {
    // Only windows with a client edge get the themed border.
    if ((exStyle & WS_EX_CLIENTEDGE) == 0)
        return;
    const qz::TRect r = qz::Rect(0, 0, windowRect.Width(), windowRect.Height());
    // Saved because the brush and clip change below; RestoreDC(-1) returns to this state.
    windowDC.SaveDC();
    if (eraseLRCorner && (style & WS_HSCROLL) && (style & WS_VSCROLL)) {
        windowDC.Brush = qz::TBrush{qz::SystemColor(15), qz::bsSolid};
        // The square where both scroll bars meet, inside the 2-pixel border: for a 200x100 window
        // it fills 182,82 to 198,98.
        windowDC.FillRect(qz::Rect(r.Right - 2 - kScrollBarSize, r.Bottom - 2 - kScrollBarSize,
                                   r.Right - 2, r.Bottom - 2));
    }
    // Clipping out all but the outer 2-pixel ring makes the edit frame paint only the border.
    windowDC.ExcludeClipRect(qz::Rect(r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2));
    DrawElement(&windowDC, GetElementDetails(teEditTextNormal), r);
    windowDC.RestoreDC(-1);
}

TVisualStyles& VisualStyles() {
    std::unique_ptr<TVisualStyles>& instance = Instance();
    // The first call hooks the application's main window; after NcThemeSrvShutdown a later call
    // builds a new instance.
    if (!instance)
        instance = std::make_unique<TVisualStyles>(qz::Application::Instance().Window());
    return *instance;
}

void NcThemeSrvShutdown() {
    // Destroying the instance unhooks the window, closes cached handles and frees the theme
    // library; with no instance this does nothing.
    Instance().reset();
}
