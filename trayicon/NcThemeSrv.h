// NcThemeSrv: the theme services. One process-wide TVisualStyles (reached
// through VisualStyles()) tells whether themes are in use, opens and caches a
// theme handle per element class, maps the element enumerations to the
// schema's parts and states, and draws themed backgrounds, edges, icons and
// texts. It watches the application window: WM_THEMECHANGED reopens the
// handles and notifies; WM_DESTROY puts the window's procedure back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/graphics/canvas.h"
#include "platform/uxtheme/uxtheme.h"
#include "platform/winmsg/winmsg.h"
#include "trayicon/Nctmschema.h"

namespace qz {
class ImageList;
}

struct TVsElementDetails {
    TVsElement Element = teButton;
    int Part = 0;
    int State = 0;
    friend bool operator==(const TVsElementDetails&, const TVsElementDetails&) = default;
};

// Window styles PaintBorder looks at.
enum : std::uint32_t {
    WS_EX_CLIENTEDGE = 0x00000200,
    WS_HSCROLL = 0x00100000,
    WS_VSCROLL = 0x00200000,
};

class TVisualStyles {
public:
    using TNotifyEvent = std::function<void(TVisualStyles& sender)>;

    // Watches `window` (none: no window is watched) and takes a reference on
    // the visual-styles library.
    explicit TVisualStyles(qz::wm::MessageWindow* window);
    virtual ~TVisualStyles();
    TVisualStyles(const TVisualStyles&) = delete;
    TVisualStyles& operator=(const TVisualStyles&) = delete;

    bool ThemesAvailable() const { return themesAvailable_; }
    bool UseThemes() const { return useThemes_; }
    bool ControlsEnabled() const { return controlsEnabled_; }
    // Available, in use and allowed for controls.
    bool GetThemesEnabled() const;

    // The cached theme of an element, opened on first use; 0 while themes
    // are not in use.
    HTHEME GetTheme(TVsElement element);
    void UpdateThemes();
    void UnloadThemeData();

    static TVsElementDetails GetElementDetails(TVsButton value);
    static TVsElementDetails GetElementDetails(TVsClock value);
    static TVsElementDetails GetElementDetails(TVsComboBox value);
    static TVsElementDetails GetElementDetails(TVsEdit value);
    static TVsElementDetails GetElementDetails(TVsExplorerBar value);
    static TVsElementDetails GetElementDetails(TVsHeader value);
    static TVsElementDetails GetElementDetails(TVsListview value);
    static TVsElementDetails GetElementDetails(TVsMenu value);
    static TVsElementDetails GetElementDetails(TVsPage value);
    static TVsElementDetails GetElementDetails(TVsProgress value);
    static TVsElementDetails GetElementDetails(TVsRebar value);
    static TVsElementDetails GetElementDetails(TVsScrollBar value);
    static TVsElementDetails GetElementDetails(TVsSpin value);
    static TVsElementDetails GetElementDetails(TVsStartPanel value);
    static TVsElementDetails GetElementDetails(TVsStatus value);
    static TVsElementDetails GetElementDetails(TVsTab value);
    static TVsElementDetails GetElementDetails(TVsTaskBand value);
    static TVsElementDetails GetElementDetails(TVsTaskBar value);
    static TVsElementDetails GetElementDetails(TVsToolBar value);
    static TVsElementDetails GetElementDetails(TVsToolTip value);
    static TVsElementDetails GetElementDetails(TVsTrackBar value);
    static TVsElementDetails GetElementDetails(TVsTrayNotify value);
    static TVsElementDetails GetElementDetails(TVsTreeview value);
    static TVsElementDetails GetElementDetails(TVsWindow value);

    // Drawing through the element's theme; true when the library did it.
    bool DrawElement(qz::TCanvas* dc, const TVsElementDetails& details, const qz::TRect& rect,
                     const qz::TRect* clip = nullptr);
    bool DrawEdge(qz::TCanvas* dc, const TVsElementDetails& details, const qz::TRect& rect,
                  std::uint32_t edge, std::uint32_t flags, qz::TRect* content = nullptr);
    bool DrawIcon(qz::TCanvas* dc, const TVsElementDetails& details, const qz::TRect& rect,
                  qz::ImageList* images, int index);
    bool DrawText(qz::TCanvas* dc, const TVsElementDetails& details, std::string_view text,
                  const qz::TRect& rect, std::uint32_t flags, std::uint32_t flags2);
    // The content rectangle of a part; the bounds when the library cannot tell.
    qz::TRect ContentRect(qz::TCanvas* dc, const TVsElementDetails& details,
                          const qz::TRect& bounds);
    bool HasTransparentParts(const TVsElementDetails& details);
    // A system colour as the element's theme has it; any other colour, or
    // no details, unchanged.
    qz::TColor ColorToRGB(qz::TColor color, const TVsElementDetails* details = nullptr);
    bool DrawParentBackground(const qz::wm::Hwnd& window, qz::TCanvas* dc,
                              const TVsElementDetails* details, bool onlyIfTransparent,
                              const qz::TRect* bounds);
    // The themed border of a window with WS_EX_CLIENTEDGE, drawn on its
    // window canvas over `windowRect` moved to (0, 0); with both scroll bars
    // and `eraseLRCorner` the corner square is filled with COLOR_BTNFACE.
    void PaintBorder(qz::TCanvas& windowDC, const qz::TRect& windowRect, std::uint32_t style,
                     std::uint32_t exStyle, bool eraseLRCorner);

    TNotifyEvent OnThemeChange;

protected:
    virtual void DoOnThemeChange();

private:
    qz::wm::LResult WindowProc(qz::wm::Msg msg, qz::wm::WParam wParam, qz::wm::LParam lParam);
    void Unsubclass();
    static TVsElementDetails Details(TVsElement element, int value,
                                     std::span<const std::uint8_t> parts);

    qz::wm::MessageWindow* window_ = nullptr;
    qz::wm::Hwnd watched_;
    qz::wm::WindowProc previous_;
    bool subclassed_ = false;
    bool themesAvailable_ = false;
    bool useThemes_ = false;
    bool controlsEnabled_ = false;
    std::array<HTHEME, 24> themes_{};
};

// The one instance, made on first use with the application window.
TVisualStyles& VisualStyles();
// The unit's shutdown: frees the instance (if made).
void NcThemeSrvShutdown();
