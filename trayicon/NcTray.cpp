#include "trayicon/NcTray.h"

#include <QWidget>
#include <atomic>

#include "platform/clock/clock.h"
#include "platform/framework/application.h"
#include "platform/framework/popupmenu.h"
#include "platform/text/field.h"

using namespace qz::shell;

namespace {

using qz::wm::WM_ENDSESSION;
using qz::wm::WM_QUERYENDSESSION;

// Registered once when the library is loaded, as the unit's start-up did.
const qz::wm::Msg g_taskbarCreated = qz::wm::RegisterWindowMessage("TaskbarCreated");

// The icon's identifier: a number of its own for every component, so two
// components never share one (an address cut to 32 bits could).
std::atomic<std::uint32_t> g_nextId{1};

std::uint32_t InfoFlags(TNcBalloonHintIcon icon) {
    switch (icon) {
        case bhiInfo:
            return NIIF_INFO;
        case bhiWarning:
            return NIIF_WARNING;
        case bhiError:
            return NIIF_ERROR;
        case bhiNone:
            break;
    }
    return NIIF_NONE;
}

}  // namespace

class TNcTrayIcon::FlagScope {
public:
    FlagScope(TNcTrayIcon& Component, bool TNcTrayIcon::*Flag)
        : component_(Component), flag_(Flag), life_(Component) {
        component_.*flag_ = true;
    }
    ~FlagScope() {
        if (!life_.Gone())
            component_.*flag_ = false;
    }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
    bool Gone() const { return life_.Gone(); }

private:
    TNcTrayIcon& component_;
    bool TNcTrayIcon::*flag_;
    Life life_;
};

template <class Handler, class... Args>
void TNcTrayIcon::Fire(const Handler& Event, Args&... Arguments) {
    if (const Handler handler = Event)
        handler(this, Arguments...);
}

qz::wm::Msg TNcTrayIcon::TaskbarCreatedMessage() {
    return g_taskbarCreated;
}

qz::wm::Hwnd TNcTrayIcon::Handle() const {
    return wnd_->Handle();
}

TNcTrayIcon::TNcTrayIcon(QObject* AOwner) : qz::Component(AOwner) {
    timer_ = std::make_unique<qz::AppTimer>();
    iconIndex_ = 0;
    ShowApplicationIcon();
    changeLink_.OnChange = [this](qz::ImageList* sender) { ImageListChange(sender); };
    restoreOn_ = ticLeftDblClick;
    popupMenuOn_ = ticRightClickUp;
    hideOnMinimize_ = true;
    wnd_ = std::make_unique<qz::wm::MessageWindow>(
        "TNcTrayIconWindow", "",
        [this](qz::wm::Msg msg, qz::wm::WParam wParam, qz::wm::LParam lParam) {
            return MsgWndProc(msg, wParam, lParam);
        });
    timer_->SetEnabled(false);
    timer_->SetHandler([this] { TimerExpiredHandler(); });
    timer_->SetInterval(1000);

    const std::optional<std::uint32_t> version = ShellVersion();
    balloons_ = version.has_value() && *version >= 5;

    if (!Designing()) {
        auto setUp = [this](auto& record, std::uint32_t size) {
            record = {};
            record.cbSize = size;
            record.hWnd = wnd_->Handle();
            record.uID = g_nextId.fetch_add(1);
            record.uFlags = NIF_MESSAGE | NIF_ICON;
            record.uCallbackMessage = CallbackMessage;
            record.hIcon = icon_.Handle();
        };
        if (balloons_) {
            setUp(ext_, kNotifyIconDataSize);
        } else {
            setUp(basic_, kNotifyIconDataBasicSize);
        }
        InstallAppHandlers();
        Update();
    }
    enabled_ = true;
}

TNcTrayIcon::~TNcTrayIcon() {
    Destroying();
    if (!Designing())
        DeleteIcon();
    wnd_.reset();
    // The application must not call into a component that is gone.
    qz::Application::Instance().ClearNotificationsOf(this);
    if (icons_ != nullptr)
        icons_->UnRegisterChanges(&changeLink_);
    timer_.reset();
}

// ---- records -------------------------------------------------------------------

std::uint32_t& TNcTrayIcon::Flags() {
    return balloons_ ? ext_.uFlags : basic_.uFlags;
}

bool TNcTrayIcon::Notify(std::uint32_t Message) {
    return balloons_ ? NotifyIcon(Message, ext_) : NotifyIcon(Message, basic_);
}

void TNcTrayIcon::Update() {
    if (Designing())
        return;
    (balloons_ ? ext_.hIcon : basic_.hIcon) = icon_.Handle();
    Notify(NIM_MODIFY);
}

void TNcTrayIcon::DeleteIcon() {
    if (Designing())
        return;
    Notify(NIM_DELETE);
}

// ---- properties ----------------------------------------------------------------

bool TNcTrayIcon::GetAnimate() const {
    return timer_->Enabled();
}
void TNcTrayIcon::SetAnimate(bool Value) {
    timer_->SetEnabled(Value);
}
int TNcTrayIcon::GetInterval() const {
    return static_cast<int>(timer_->Interval());
}
void TNcTrayIcon::SetInterval(int Value) {
    timer_->SetInterval(Value);
}

void TNcTrayIcon::SetEnabled(bool Value) {
    if (Value == enabled_ && !readding_)
        return;
    enabled_ = Value;
    if (!Designing() && !Loading())
        EnabledChanged();
}

void TNcTrayIcon::SetHint(const std::string& Value) {
    if (Value == hint_)
        return;
    hint_ = Value;
    if (balloons_) {
        qz::SetFieldText(ext_.szTip, hint_);
    } else {
        qz::SetFieldText(basic_.szTip, hint_);
    }
    // An empty text goes out with the flag once, which takes the old tooltip
    // down (a modify without the flag would leave it showing); the flag is
    // then cleared, so that later modifies send no tip.
    Flags() |= NIF_TIP;
    Update();
    if (hint_.empty())
        Flags() &= ~NIF_TIP;
}

void TNcTrayIcon::SetPopupMenu(qz::PopupMenu* Value) {
    popupMenu_ = Value;
    if (Value != nullptr)
        Value->FreeNotification(this);
}

void TNcTrayIcon::SetIconIndex(int Value) {
    iconIndex_ = Value;
    if (icons_ == nullptr || !icons_->GetIcon(iconIndex_, icon_))
        ShowApplicationIcon();
    Update();
}

void TNcTrayIcon::SetIconList(qz::ImageList* Value) {
    if (icons_ != nullptr)
        icons_->UnRegisterChanges(&changeLink_);
    icons_ = Value;
    if (icons_ != nullptr) {
        icons_->RegisterChanges(&changeLink_);
        icons_->FreeNotification(this);
    }
    if (!Loading())
        SetIconIndex(iconIndex_);
}

void TNcTrayIcon::ImageListChange(qz::ImageList* Sender) {
    if (Sender == icons_)
        SetIconIndex(iconIndex_);
}

void TNcTrayIcon::SetDefaultIcon() {
    ShowApplicationIcon();
    Update();
}

void TNcTrayIcon::ShowApplicationIcon() {
    icon_.Assign(qz::Application::Instance().AppIcon());
}

// ---- component -----------------------------------------------------------------

void TNcTrayIcon::Loaded() {
    qz::Component::Loaded();
    // An index outside the list shows the application's icon, as the
    // setters do, instead of reading past the list.
    if (icons_ == nullptr || !icons_->GetIcon(iconIndex_, icon_))
        ShowApplicationIcon();
    if (!Designing() && enabled_)
        EnabledChanged();
    Update();
}

void TNcTrayIcon::Notification(qz::Component* AComponent, qz::Operation Operation) {
    qz::Component::Notification(AComponent, Operation);
    if (Operation != qz::Operation::Remove)
        return;
    if (AComponent == popupMenu_) {
        popupMenu_ = nullptr;
    } else if (AComponent == icons_) {
        SetIconList(nullptr);
    }
}

void TNcTrayIcon::InstallAppHandlers() {
    qz::Application& app = qz::Application::Instance();
    app.SetOnMinimize([this] { MinimizeAppHandler(); }, this);
    app.SetOnRestore([this] { RestoreAppHandler(); }, this);
}

void TNcTrayIcon::EnabledChanged() {
    if (enabled_) {
        // The record carries the picture of now: Loaded may have changed
        // the icon since the last modify.
        (balloons_ ? ext_.hIcon : basic_.hIcon) = icon_.Handle();
        if (!Notify(NIM_ADD))
            enabled_ = false;
        InstallAppHandlers();
    } else {
        DeleteIcon();
    }
}

// ---- messages ------------------------------------------------------------------

qz::wm::LResult TNcTrayIcon::MsgWndProc(qz::wm::Msg Msg, qz::wm::WParam WParam,
                                        qz::wm::LParam LParam) {
    // An event handler, a menu item or a timer run from here may free the
    // component; then nothing more of it is touched.
    const Life life(*this);
    qz::wm::LResult result = 0;
    if (Msg == WM_QUERYENDSESSION) {
        bool allow = true;
        QueryEndSession(allow);
        result = allow ? 1 : 0;
    } else if (Msg == WM_ENDSESSION) {
        EndSession();
        if (WParam == 1 && !life.Gone())
            DeleteIcon();
    } else if (Msg == CallbackMessage) {
        switch (LParam) {
            case WM_LBUTTONDOWN:
                LButtonDown();
                break;
            case WM_LBUTTONUP:
                LButtonUp();
                break;
            case WM_LBUTTONDBLCLK:
                LButtonDblClick();
                break;
            case WM_RBUTTONDOWN:
                RButtonDown();
                break;
            case WM_RBUTTONUP:
                RButtonUp();
                break;
            case WM_RBUTTONDBLCLK:
                RButtonDblClick();
                break;
            case NIN_BALLOONHIDE:
                Fire(OnBalloonHintHide);
                break;
            case NIN_BALLOONTIMEOUT:
                Fire(OnBalloonHintClose);
                break;
            case NIN_BALLOONUSERCLICK:
                Fire(OnBalloonHintClick);
                break;
            default:
                break;
        }
    }
    if (life.Gone())
        return result;
    // A registration that failed gives 0, which must not match WM_NULL.
    if (Msg == g_taskbarCreated && g_taskbarCreated != 0 && enabled_) {
        // The shell forgot its icons with the old taskbar: add ours again.
        const FlagScope readding(*this, &TNcTrayIcon::readding_);
        try {
            SetEnabled(true);
        } catch (...) {
        }
    }
    return result;
}

void TNcTrayIcon::QueryEndSession(bool& AllowSessionToEnd) {
    Fire(OnQueryEndSession, AllowSessionToEnd);
}

void TNcTrayIcon::EndSession() {
    Fire(OnEndSession);
}

void TNcTrayIcon::Click(TNcTrayIconClicks Kind, const TNotifyEvent& Event) {
    // The restore's event, or whatever runs while the menu is up, may free
    // the component: its click event then does not fire.
    const Life life(*this);
    if (restoreOn_ == Kind)
        RestoreApp();
    if (!life.Gone() && popupMenuOn_ == Kind)
        ShowMenu();
    if (!life.Gone())
        Fire(Event);
}

void TNcTrayIcon::LButtonDown() {
    Click(ticLeftClick, OnLButtonDown);
}
void TNcTrayIcon::LButtonUp() {
    Click(ticLeftClickUp, OnLButtonUp);
}
void TNcTrayIcon::LButtonDblClick() {
    Click(ticLeftDblClick, OnLButtonDblClick);
}
void TNcTrayIcon::RButtonDown() {
    Click(ticRightClick, OnRButtonDown);
}
void TNcTrayIcon::RButtonUp() {
    Click(ticRightClickUp, OnRButtonUp);
}
void TNcTrayIcon::RButtonDblClick() {
    Click(ticRightDblClick, OnRButtonDblClick);
}
void TNcTrayIcon::DoMinimizeApp() {
    Fire(OnMinimizeApp);
}
void TNcTrayIcon::DoRestoreApp() {
    Fire(OnRestoreApp);
}

// ---- menu, minimise and restore ------------------------------------------------

void TNcTrayIcon::ShowMenu() {
    if (popupMenu_ == nullptr)
        return;
    const QPoint pos = qz::CursorPos();
    if (auto* form = qobject_cast<QWidget*>(Owner()); form != nullptr && form->isWindow()) {
        qz::SetForegroundWindow(form);
    }
    // Something that runs while the menu is up (a timer, or an item of a
    // menu whose handlers run inside it) may free the component.
    const FlagScope showing(*this, &TNcTrayIcon::menuShowing_);
    popupMenu_->Popup(pos.x(), pos.y());
    // The original posted WM_NULL to its thread here so that the menu closes
    // on the next click elsewhere; the Qt menu does that by itself and the
    // message layer has no thread queue to post to.
}

void TNcTrayIcon::MinimizeApp() {
    const FlagScope minimizing(*this, &TNcTrayIcon::minimizing_);
    qz::Application& app = qz::Application::Instance();
    // The application's notification may reach another component, whose
    // handler may free this one.
    app.Minimize();
    if (minimizing.Gone())
        return;
    if (enabled_ && hideOnMinimize_)
        app.HideWindow();
    DoMinimizeApp();
}

void TNcTrayIcon::MinimizeAppHandler() {
    // The application's own minimise, asked for in MinimizeApp, raises this
    // notification; do not minimise a second time then.
    if (!minimizing_)
        MinimizeApp();
}

void TNcTrayIcon::RestoreApp() {
    if (menuShowing_)
        return;
    const FlagScope restoring(*this, &TNcTrayIcon::restoring_);
    qz::Application& app = qz::Application::Instance();
    app.Restore();
    if (restoring.Gone())
        return;
    if (enabled_) {
        app.RestoreWindow();
        app.SetForeground();
    }
    DoRestoreApp();
}

void TNcTrayIcon::RestoreAppHandler() {
    if (!restoring_)
        RestoreApp();
}

// ---- balloon tips and animation ------------------------------------------------

void TNcTrayIcon::ShowBalloonHint(const std::string& Title, const std::string& Hint,
                                  TNcBalloonHintIcon IconType, std::uint8_t TimeoutSecs) {
    if (!balloons_)
        return;
    HideBalloonHint();
    ext_.uFlags = NIF_INFO;
    qz::SetFieldText(ext_.szInfo, Hint);
    qz::SetFieldText(ext_.szInfoTitle, Title);
    ext_.uTimeout = static_cast<std::uint32_t>(TimeoutSecs) * 1000;
    ext_.dwInfoFlags = InfoFlags(IconType);
    Update();
    ext_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
}

void TNcTrayIcon::HideBalloonHint() {
    if (!balloons_)
        return;
    ext_.uFlags |= NIF_INFO;
    qz::SetFieldText(ext_.szInfo, "");
    Update();
}

void TNcTrayIcon::TimerExpiredHandler() {
    if (icons_ == nullptr || Designing())
        return;
    if (iconIndex_ < icons_->Count() - 1) {
        ++iconIndex_;
    } else {
        iconIndex_ = 0;
    }
    SetIconIndex(iconIndex_);
}
