#include "platform/framework/application.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/debuglog/debuglog.h"
#include "platform/framework/windowsystem.h"

namespace qz {
namespace {

QApplication* WidgetApp() {
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

// Forms registered with the application object (tool windows among them).
std::vector<QPointer<QWidget>>& RegisteredForms() {
    static std::vector<QPointer<QWidget>> forms;
    return forms;
}

bool IsRegistered(const QWidget* w) {
    for (const auto& f : RegisteredForms()) {
        if (f == w)
            return true;
    }
    return false;
}

// The windows that make up the program's taskbar presence: registered forms,
// ordinary windows and dialogs. Windows that bypass the window manager (the
// tray icon's own docked window among them), popups and tool tips are not
// part of it.
bool IsForm(const QWidget* w) {
    if (w == nullptr || !w->isWindow())
        return false;
    if (IsRegistered(w))
        return true;
    const Qt::WindowType type = w->windowType();
    if (type != Qt::Window && type != Qt::Dialog)
        return false;
    return !(w->windowFlags() & (Qt::BypassWindowManagerHint | Qt::X11BypassWindowManagerHint));
}

std::vector<QWidget*> VisibleForms() {
    std::vector<QWidget*> out;
    if (WidgetApp() == nullptr)
        return out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (IsForm(w) && w->isVisible())
            out.push_back(w);
    }
    return out;
}

QImage BuiltInIcon() {
    // A plain antenna-like mark, so a program that sets no icon still shows one.
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(QColor(0, 70, 160));
    p.setBrush(QColor(40, 120, 220));
    p.drawEllipse(1, 1, 13, 13);
    p.setPen(Qt::white);
    p.drawLine(7, 4, 7, 11);
    p.drawLine(4, 6, 10, 6);
    return img;
}

// How many windows deep a form is owned: 1 for a form of its own, 2 for one
// it owns, and so on (0 without a native window).
int OwnerDepth(const QWidget* w) {
    int d = 0;
    for (const QWindow* h = w ? w->windowHandle() : nullptr; h && d < 16; ++d)
        h = h->transientParent();
    return d;
}

// Owners before the windows they own, and among windows of one depth the one
// the user had in front last: raised in this order, each owned window ends
// above its owner and the frontmost is the last.
std::vector<QPointer<QWidget>> OwnersFirst(std::vector<QPointer<QWidget>> forms,
                                           const QWidget* lastActive) {
    std::stable_sort(forms.begin(), forms.end(),
                     [&](const QPointer<QWidget>& a, const QPointer<QWidget>& b) {
                         const int da = OwnerDepth(a), db = OwnerDepth(b);
                         if (da != db)
                             return da < db;
                         return a != lastActive && b == lastActive;
                     });
    return forms;
}

}  // namespace

// The program's side of its windows: what went away with it, to bring back,
// and which form the user had in front. The window system's side (what maps,
// what the window manager reports) is the WindowSystem's.
struct Application::Windows : QObject, WindowSystem::Listener {
    explicit Windows(Application& app) : app_(app), system_(*this, IsForm) {}

    void Attach() {
        if (attached_ || WidgetApp() == nullptr)
            return;
        attached_ = true;
        qApp->installEventFilter(this);
        system_.Attach();
    }

    void FormMinimizedByUser(QWidget*) override { app_.WindowMinimizedByUser(); }
    void FormRestoredByUser(QWidget*) override { app_.WindowRestoredByUser(); }
    void FormsSettled() override { DebugLog("Application: window states settled"); }

    // The shown forms that go with the program: all but the desktop's.
    static std::vector<QWidget*> ProgramForms() {
        std::vector<QWidget*> out = VisibleForms();
        std::erase_if(out, [](QWidget* w) { return WindowSystem::BelongsToDesktop(w); });
        return out;
    }

    // Going away withdraws the windows: nothing of the program stays on
    // screen or in the taskbar, and the window manager has no minimise of
    // the program's to report back.
    void WithdrawAll() {
        busy_ = true;
        for (QWidget* w : ProgramForms()) {
            Remember(away_, w);
            WindowSystem::Withdraw(w);
        }
        busy_ = false;
    }

    // Minimised without a hide of the taskbar presence, the windows stay in
    // the taskbar, iconic; a hide that follows at once leaves them withdrawn.
    void KeepInTaskbarSoon() {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (app_.minimized_ && !app_.windowHidden_)
                    MapAwayIconic();
            },
            Qt::QueuedConnection);
    }

    // What went away with the program back in the taskbar, iconic.
    void MapAwayIconic() {
        busy_ = true;
        for (const auto& w : away_)
            system_.MapIconic(w);
        busy_ = false;
    }

    // Every form that should show does, whatever the program believed of
    // it: what went away with the program, and each shown form the window
    // system holds iconic. Then they are stacked.
    void BringBack() {
        std::vector<QPointer<QWidget>> forms;
        for (const auto& w : away_) {
            if (w)
                forms.push_back(w);
        }
        for (QWidget* w : ProgramForms())
            Remember(forms, w);
        busy_ = true;
        for (const auto& w : OwnersFirst(forms, lastActive_)) {
            if (w)
                system_.MapNormal(w);
        }
        busy_ = false;
        away_.clear();
        StackAll();
    }

    // Owned forms above their owners, the desktop's forms above all, the
    // frontmost of the program's (a modal one first) active.
    void StackAll() {
        std::vector<QPointer<QWidget>> forms;
        for (QWidget* w : ProgramForms())
            forms.emplace_back(w);
        forms = OwnersFirst(forms, lastActive_);
        QWidget* active = forms.empty() ? nullptr : forms.back().data();
        if (QWidget* modal = ModalForm())
            active = modal;
        for (QWidget* w : VisibleForms()) {
            if (WindowSystem::BelongsToDesktop(w))
                forms.emplace_back(w);
        }
        system_.Stack(forms, active);
    }

    // Whether a shown form of the program is iconic in the window system.
    bool AnyIconic() const {
        const auto forms = ProgramForms();
        return std::any_of(forms.begin(), forms.end(),
                           [](const QWidget* w) { return WindowSystem::Iconic(w); });
    }

    // A form that went away with the program and that the program shows,
    // hides or closes by itself since is no longer the application's to
    // bring back (a wizard cancelled since, a dialog opened again).
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
                return BlockedByModal(w, event->type() == QEvent::MouseButtonPress);
            case QEvent::Close:
            case QEvent::Show:
            case QEvent::Hide:
                if (!busy_ && !event->spontaneous() && IsForm(w))
                    std::erase_if(away_,
                                  [w](const QPointer<QWidget>& p) { return p.isNull() || p == w; });
                break;
            case QEvent::WindowActivate:
                if (IsForm(w) && !WindowSystem::BelongsToDesktop(w))
                    lastActive_ = w;
                break;
            default:
                break;
        }
        return false;
    }

    // While a modal form shows, the program's other forms take no input; a
    // click on one brings the modal form to the front.
    static bool BlockedByModal(QWidget* target, bool click) {
        QWidget* form = target->window();
        if (!IsForm(form))
            return false;
        QWidget* modal = ModalForm();
        if (modal == nullptr || modal == form)
            return false;
        for (const QWindow* h = form->windowHandle(); h != nullptr; h = h->transientParent()) {
            if (h == modal->windowHandle())
                return false;  // a form the modal form owns, a message box of its own
        }
        if (click)
            SetForegroundWindow(modal);
        return true;
    }

    static void Remember(std::vector<QPointer<QWidget>>& list, QWidget* w) {
        for (auto& p : list) {
            if (p == w)
                return;
        }
        list.emplace_back(w);
    }

    Application& app_;
    WindowSystem system_;
    bool attached_ = false;
    bool busy_ = false;  // set while the application object changes the windows
    std::vector<QPointer<QWidget>> away_;
    QPointer<QWidget> lastActive_;
    QPointer<QWidget> mainForm_;
    std::function<void()> openMainForm_;
};

Application& Application::Instance() {
    static Application app;
    return app;
}

Application::Application() : title_("QzWlan"), windows_(new Windows(*this)) {}

Application::~Application() {
    handle_.reset();
    delete windows_;
}

void Application::Record(const char* request) {
    requests_.emplace_back(request);
    while (requests_.size() > kMaxRequests)
        requests_.pop_front();
}

void Application::SetTitle(std::string title) {
    title_ = std::move(title);
    if (handle_)
        handle_->SetTitle(title_);
}

void Application::CreateHandle() {
    if (handle_)
        return;
    handle_ = std::make_unique<wm::MessageWindow>("TApplication", title_);
    handle_->SetWindowOps(this);
}

wm::Hwnd Application::Handle() const {
    return handle_ ? handle_->Handle() : wm::Hwnd{};
}

void Application::DestroyHandle() {
    handle_.reset();
}

void Application::RegisterForm(QWidget* form) {
    if (form == nullptr || IsRegistered(form))
        return;
    auto& forms = RegisteredForms();
    std::erase_if(forms, [](const QPointer<QWidget>& f) { return f.isNull(); });
    forms.emplace_back(form);
    windows_->Attach();
}

void Application::UnregisterForm(QWidget* form) {
    std::erase_if(RegisteredForms(),
                  [form](const QPointer<QWidget>& f) { return f.isNull() || f == form; });
}

// Another program asks the application window to show: a restore brings the
// program back the way the tray's restore does, with its notification.
void Application::Show(int command) {
    switch (command) {
        case wm::SW_HIDE:
            HideWindow();
            break;
        case wm::SW_MINIMIZE:
        case wm::SW_SHOWMINIMIZED:
            Minimize();
            break;
        default:
            // Restored first, so that the windows come back mapped as they
            // should show rather than iconic in the taskbar first.
            Restore();
            if (windowHidden_)
                RestoreWindow();
            OpenHiddenMainForm();
            break;
    }
}

void Application::BringToTop() {
    OpenHiddenMainForm();
    windows_->BringBack();
}

void Application::SetMainForm(QWidget* form, std::function<void()> open) {
    windows_->mainForm_ = form;
    windows_->openMainForm_ = std::move(open);
}

void Application::OpenHiddenMainForm() {
    if (windows_->mainForm_ && !windows_->mainForm_->isVisible() && windows_->openMainForm_) {
        auto open = windows_->openMainForm_;  // the handler may replace itself
        open();
    }
}

// Where the record and the window system disagree, the window system wins.
bool Application::IsIconic() {
    return minimized_ || windowHidden_ || windows_->AnyIconic();
}

void Application::Fire(const std::function<void()>& handler) {
    if (handler) {
        auto copy = handler;  // the handler may replace itself
        copy();
    }
}

void Application::Minimize() {
    Record("Minimize");
    windows_->Attach();
    MinimizeForms();
}

void Application::MinimizeForms() {
    if (minimized_)
        return;
    minimized_ = true;
    windows_->WithdrawAll();
    windows_->KeepInTaskbarSoon();
    Fire(onMinimize_);
}

void Application::Restore() {
    Record("Restore");
    windows_->Attach();
    const bool wasMinimized = minimized_;
    minimized_ = false;
    if (!windowHidden_)
        windows_->BringBack();
    if (wasMinimized)
        Fire(onRestore_);
}

void Application::WindowMinimizedByUser() {
    MinimizeForms();
}

void Application::WindowRestoredByUser() {
    if (!minimized_)
        return;
    minimized_ = false;
    if (!windowHidden_)
        windows_->BringBack();
    Fire(onRestore_);
}

void Application::SetOnMinimize(std::function<void()> handler, const void* tag) {
    windows_->Attach();
    onMinimize_ = std::move(handler);
    onMinimizeTag_ = tag;
}

void Application::SetOnRestore(std::function<void()> handler, const void* tag) {
    windows_->Attach();
    onRestore_ = std::move(handler);
    onRestoreTag_ = tag;
}

void Application::ClearNotificationsOf(const void* tag) {
    if (tag == nullptr)
        return;
    if (onMinimizeTag_ == tag) {
        onMinimize_ = nullptr;
        onMinimizeTag_ = nullptr;
    }
    if (onRestoreTag_ == tag) {
        onRestore_ = nullptr;
        onRestoreTag_ = nullptr;
    }
}

const Icon& Application::AppIcon() {
    if (icon_.Empty())
        icon_.SetImage(BuiltInIcon());
    return icon_;
}

void Application::SetIcon(const QImage& image) {
    icon_.SetImage(image.isNull() ? BuiltInIcon() : image);
}

void Application::HideWindow() {
    Record("HideWindow");
    windowHidden_ = true;
    windows_->WithdrawAll();
}

void Application::RestoreWindow() {
    Record("RestoreWindow");
    windowHidden_ = false;
    if (!minimized_) {
        windows_->BringBack();
        return;
    }
    windows_->MapAwayIconic();  // still minimised: in the taskbar
}

void Application::SetForeground() {
    Record("SetForeground");
    if (WidgetApp() == nullptr)
        return;
    windows_->StackAll();
}

void Application::ResetForTest() {
    handle_.reset();
    RegisteredForms().clear();
    title_ = "QzWlan";
    showMainForm_ = true;
    terminated_ = false;
    minimized_ = false;
    windowHidden_ = false;
    onMinimize_ = nullptr;
    onRestore_ = nullptr;
    onMinimizeTag_ = nullptr;
    onRestoreTag_ = nullptr;
    requests_.clear();
    windows_->away_.clear();
    windows_->lastActive_ = nullptr;
    windows_->system_.Reset();
    windows_->mainForm_ = nullptr;
    windows_->openMainForm_ = nullptr;
}

namespace {
constexpr const char* kModalProperty = "qzModal";
}  // namespace

void ShowModal(QWidget* form, QWidget* owner) {
    if (form == nullptr)
        return;
    form->setProperty(kModalProperty, true);
    Application::Instance().RegisterForm(form);  // watched from now on
    ShowForm(form, owner);
}

QWidget* ModalForm() {
    QWidget* modal = nullptr;
    for (QWidget* w : VisibleForms()) {
        if (w->property(kModalProperty).toBool() && OwnerDepth(w) > OwnerDepth(modal))
            modal = w;
    }
    return modal;
}

void Application::PlaceFrame(QWidget* form, QPoint at) {
    windows_->system_.PlaceFrame(form, at);
}

void PlaceFrame(QWidget* form, QPoint at) {
    Application::Instance().PlaceFrame(form, at);
}

void SetForegroundWindow(QWidget* window) {
    wm::RaiseAndActivate(window);
}

void SetOwner(QWidget* form, QWidget* owner) {
    if (form == nullptr || WidgetApp() == nullptr)
        return;
    form->winId();  // the native window, for its transient parent
    QWindow* parent = nullptr;
    if (owner != nullptr && owner->window() != form) {
        owner->window()->winId();
        parent = owner->window()->windowHandle();
    }
    if (form->windowHandle() != nullptr)
        form->windowHandle()->setTransientParent(parent);
}

void ShowForm(QWidget* form, QWidget* owner, Placement placement) {
    if (form == nullptr)
        return;
    if (owner != nullptr && WidgetApp() != nullptr) {
        owner = owner->window();
        SetOwner(form, owner);
    }
    // A form that is not showing opens centred on its owner when the owner
    // shows; the first time otherwise, centred on the screen, where a user
    // looks for a new window; later where it was.
    if (WidgetApp() != nullptr && !form->isVisible()) {
        QRect around;
        if (placement == Placement::OnOwner && owner != nullptr && owner->isVisible() &&
            owner != form) {
            around = owner->frameGeometry();
        } else if (!WindowSystem::HasShown(form) && form->screen() != nullptr) {
            around = form->screen()->geometry();
        }
        if (around.isValid()) {
            const QSize size = form->frameGeometry().size();
            form->move(around.center() - QPoint(size.width() / 2, size.height() / 2));
        }
    }
    if (form->isMinimized()) {
        form->showNormal();
    } else {
        form->show();
    }
    SetForegroundWindow(form);
}

QPoint CursorPos() {
    if (QGuiApplication::instance() == nullptr)
        return {};
    return QCursor::pos();
}

void Application::ReleaseFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace qz
