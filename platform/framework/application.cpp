#include "platform/framework/application.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <QWindowStateChangeEvent>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

}  // namespace

// Follows the state changes the user makes through the window manager.
struct Application::Windows : QObject {
    explicit Windows(Application& app) : app_(app) {}

    void Attach() {
        if (attached_ || WidgetApp() == nullptr)
            return;
        attached_ = true;
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowStateChange && !busy_) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (IsForm(w)) {
                auto* change = static_cast<QWindowStateChangeEvent*>(event);
                const bool was = change->oldState() & Qt::WindowMinimized;
                const bool now = w->isMinimized();
                if (!was && now && w->isVisible()) {
                    Remember(minimized_, w);
                    app_.WindowMinimizedByUser();
                } else if (was && !now) {
                    app_.WindowRestoredByUser();
                }
            }
        }
        return false;
    }

    static void Remember(std::vector<QPointer<QWidget>>& list, QWidget* w) {
        for (auto& p : list) {
            if (p == w)
                return;
        }
        list.emplace_back(w);
    }

    Application& app_;
    bool attached_ = false;
    bool busy_ = false;  // set while we change window states ourselves
    std::vector<QPointer<QWidget>> minimized_;
    std::vector<QPointer<QWidget>> hidden_;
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
            if (windowHidden_)
                RestoreWindow();
            Restore();
            OpenHiddenMainForm();
            break;
    }
}

void Application::BringToTop() {
    OpenHiddenMainForm();
    for (QWidget* w : VisibleForms())
        w->raise();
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

bool Application::IsIconic() {
    return minimized_ || windowHidden_;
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
    if (minimized_)
        return;
    minimized_ = true;
    windows_->busy_ = true;
    for (QWidget* w : VisibleForms()) {
        if (!w->isMinimized()) {
            w->showMinimized();
            Windows::Remember(windows_->minimized_, w);
        }
    }
    windows_->busy_ = false;
    Fire(onMinimize_);
}

void Application::Restore() {
    Record("Restore");
    windows_->Attach();
    if (!minimized_)
        return;
    minimized_ = false;
    windows_->busy_ = true;
    for (auto& w : windows_->minimized_) {
        if (w)
            w->showNormal();
    }
    windows_->minimized_.clear();
    windows_->busy_ = false;
    Fire(onRestore_);
}

void Application::WindowMinimizedByUser() {
    if (minimized_)
        return;
    minimized_ = true;
    Fire(onMinimize_);
}

void Application::WindowRestoredByUser() {
    if (!minimized_)
        return;
    minimized_ = false;
    windows_->minimized_.clear();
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
    windows_->busy_ = true;
    for (QWidget* w : VisibleForms()) {
        w->hide();
        Windows::Remember(windows_->hidden_, w);
    }
    windows_->busy_ = false;
}

void Application::RestoreWindow() {
    Record("RestoreWindow");
    windowHidden_ = false;
    windows_->busy_ = true;
    for (auto& w : windows_->hidden_) {
        if (!w)
            continue;
        if (minimized_) {
            w->showMinimized();
        } else {
            w->showNormal();
        }
    }
    windows_->hidden_.clear();
    windows_->busy_ = false;
}

void Application::SetForeground() {
    Record("SetForeground");
    if (WidgetApp() == nullptr)
        return;
    QWidget* target = QApplication::activeWindow();
    if (target == nullptr) {
        auto forms = VisibleForms();
        if (!forms.empty())
            target = forms.front();
    }
    SetForegroundWindow(target);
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
    windows_->minimized_.clear();
    windows_->hidden_.clear();
    windows_->mainForm_ = nullptr;
    windows_->openMainForm_ = nullptr;
}

void SetForegroundWindow(QWidget* window) {
    wm::RaiseAndActivate(window);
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
