// TNcTrayIcon: one icon in the notification area. It shows a picture from an
// image list (or the application's icon) with a tooltip, shows balloon tips,
// routes clicks on the icon to restoring the application, a popup menu and
// events, hides the application into the notification area on minimise, and
// puts the icon back when the taskbar is created again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/framework/component.h"
#include "platform/framework/imagelist.h"
#include "platform/shell/notifyicon.h"
#include "platform/winmsg/winmsg.h"

class QObject;

namespace qz {
class AppTimer;
class PopupMenu;
}  // namespace qz

// Which click restores the application / pops up the menu.
enum TNcTrayIconClicks : std::uint8_t {
    ticNone = 0,
    ticLeftClick = 1,
    ticLeftDblClick = 2,
    ticLeftClickUp = 3,
    ticRightClick = 4,
    ticRightDblClick = 5,
    ticRightClickUp = 6,
};

enum TNcBalloonHintIcon : std::uint8_t { bhiNone, bhiInfo, bhiWarning, bhiError };

class TNcTrayIcon : public qz::Component {
public:
    using TNotifyEvent = std::function<void(qz::Component* Sender)>;
    using TNcQueryEndSessionEvent =
        std::function<void(qz::Component* Sender, bool& AllowSessionToEnd)>;

    // The message the shell sends to the hidden window about the icon.
    static constexpr qz::wm::Msg CallbackMessage = 0x2422;
    // The registered "TaskbarCreated" message; 0 when it could not be registered.
    static qz::wm::Msg TaskbarCreatedMessage();

    explicit TNcTrayIcon(QObject* AOwner = nullptr);
    ~TNcTrayIcon() override;

    // ---- properties ----
    virtual bool GetAnimate() const;
    virtual void SetAnimate(bool Value);
    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool Value);
    bool HideOnMinimize() const { return hideOnMinimize_; }
    void SetHideOnMinimize(bool Value) { hideOnMinimize_ = Value; }
    const std::string& Hint() const { return hint_; }
    virtual void SetHint(const std::string& Value);
    qz::PopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(qz::PopupMenu* Value);
    qz::ImageList* Icons() const { return icons_; }
    virtual void SetIconList(qz::ImageList* Value);
    int IconIndex() const { return iconIndex_; }
    virtual void SetIconIndex(int Value);
    virtual int GetInterval() const;
    virtual void SetInterval(int Value);
    TNcTrayIconClicks RestoreOn() const { return restoreOn_; }
    void SetRestoreOn(TNcTrayIconClicks Value) { restoreOn_ = Value; }
    TNcTrayIconClicks PopupMenuOn() const { return popupMenuOn_; }
    void SetPopupMenuOn(TNcTrayIconClicks Value) { popupMenuOn_ = Value; }

    // ---- events ----
    TNotifyEvent OnBalloonHintHide;
    TNotifyEvent OnBalloonHintClose;
    TNotifyEvent OnBalloonHintClick;
    TNotifyEvent OnMinimizeApp;
    TNotifyEvent OnRestoreApp;
    TNotifyEvent OnLButtonDown;
    TNotifyEvent OnLButtonUp;
    TNotifyEvent OnLButtonDblClick;
    TNotifyEvent OnRButtonDown;
    TNotifyEvent OnRButtonUp;
    TNotifyEvent OnRButtonDblClick;
    TNotifyEvent OnEndSession;
    TNcQueryEndSessionEvent OnQueryEndSession;

    // ---- component ----
    void Loaded() override;
    void Notification(qz::Component* AComponent, qz::Operation Operation) override;

    // ---- operations ----
    void Update();
    void ShowMenu();
    bool SupportBalloonHints() const { return balloons_; }
    void ShowBalloonHint(const std::string& Title, const std::string& Hint,
                         TNcBalloonHintIcon IconType, std::uint8_t TimeoutSecs);
    void HideBalloonHint();
    void MinimizeApp();
    void RestoreApp();
    void DeleteIcon();
    void SetDefaultIcon();

    // The hidden window that gets the shell's callback messages, the
    // session-end messages and "TaskbarCreated".
    qz::wm::Hwnd Handle() const;
    // The picture now shown.
    const qz::Icon& CurrentIcon() const { return icon_; }

protected:
    virtual void QueryEndSession(bool& AllowSessionToEnd);
    virtual void EndSession();
    virtual void LButtonDown();
    virtual void LButtonUp();
    virtual void LButtonDblClick();
    virtual void RButtonDown();
    virtual void RButtonUp();
    virtual void RButtonDblClick();
    virtual void DoMinimizeApp();
    virtual void DoRestoreApp();

private:
    qz::wm::LResult MsgWndProc(qz::wm::Msg Msg, qz::wm::WParam WParam, qz::wm::LParam LParam);
    void EnabledChanged();
    void ImageListChange(qz::ImageList* Sender);
    void TimerExpiredHandler();
    void MinimizeAppHandler();
    void RestoreAppHandler();
    void InstallAppHandlers();
    void Click(TNcTrayIconClicks Kind, const TNotifyEvent& Event);

    // A look at the component's life, taken before running anything that may
    // run a handler: any handler may free the component, and once it has,
    // nothing of it is read or written any more.
    class Life {
    public:
        explicit Life(const TNcTrayIcon& Component) : life_(Component.life_) {}
        bool Gone() const { return life_.expired(); }

    private:
        std::weak_ptr<void> life_;
    };
    // Sets a flag of the component for a scope and clears it when the scope
    // ends, by an exception too, unless a handler freed the component.
    class FlagScope;

    // Every event of the component runs through here, whatever road fires
    // it: a copy of the handler runs, since freeing the component frees the
    // event with it. Whoever fires one holds a Life taken before and looks
    // at it before touching the component again.
    template <class Handler, class... Args>
    void Fire(const Handler& Event, Args&... Arguments);
    void ShowApplicationIcon();
    bool Notify(std::uint32_t Message);
    std::uint32_t& Flags();

    // The two record layouts; `balloons_` picks the one in use for good.
    qz::shell::NotifyIconData ext_{};
    qz::shell::NotifyIconDataBasic basic_{};
    qz::Icon icon_;
    qz::ImageList* icons_ = nullptr;
    qz::ChangeLink changeLink_;
    qz::PopupMenu* popupMenu_ = nullptr;
    std::unique_ptr<qz::AppTimer> timer_;
    std::string hint_;
    int iconIndex_ = 0;
    bool enabled_ = false;
    std::unique_ptr<qz::wm::MessageWindow> wnd_;
    bool hideOnMinimize_ = true;
    bool readding_ = false;
    bool menuShowing_ = false;
    bool restoring_ = false;
    bool minimizing_ = false;
    TNcTrayIconClicks restoreOn_ = ticLeftDblClick;
    TNcTrayIconClicks popupMenuOn_ = ticRightClickUp;
    bool balloons_ = false;
    // Expires when the component goes: code that runs handlers, which may
    // free the component, looks at it before touching a member again.
    std::shared_ptr<void> life_ = std::make_shared<char>();
};
