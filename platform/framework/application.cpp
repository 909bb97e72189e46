#include "platform/framework/application.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/debuglog/debuglog.h"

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

// Shows a form in its normal state. A hidden form that was minimised keeps
// traces of it that Qt does not clear in step (the state it last heard from
// the window manager, the state it asks to be mapped in), and the window
// manager may map it minimised, out of sight. Mapped minimised on purpose
// first, then restored, a hidden form shows whichever way that goes.
void ShowNormal(QWidget* w) {
    if (!w->isVisible() && w->windowHandle() != nullptr) {
        w->setWindowState(w->windowState() | Qt::WindowMinimized);
        w->show();
    }
    w->showNormal();
}

// Owners before the windows they own: a window manager keeps an owned
// window above its owner only when the owner is there as it maps.
std::vector<QPointer<QWidget>> OwnersFirst(std::vector<QPointer<QWidget>> forms) {
    const auto depth = [](const QWidget* w) {
        int d = 0;
        for (const QWindow* h = w ? w->windowHandle() : nullptr; h && d < 16; ++d)
            h = h->transientParent();
        return d;
    };
    std::stable_sort(forms.begin(), forms.end(),
                     [&](const QPointer<QWidget>& a, const QPointer<QWidget>& b) {
                         return depth(a) < depth(b);
                     });
    return forms;
}

// The program's connection to the X server; null off X (the offscreen
// platform of the tests, among others).
xcb_connection_t* XConnection() {
    if (qGuiApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Tells an X window manager which window owns a form, anew. It learns the
// owner as the form maps and forgets it when the owner is hidden: a form that
// stayed mapped (minimised) meanwhile would come back owned by nothing, and a
// click on the owner would then cover it.
void RestateOwner(QWidget* form) {
    xcb_connection_t* c = XConnection();
    const QWindow* window = form->windowHandle();
    if (c == nullptr || window == nullptr || window->transientParent() == nullptr)
        return;
    const auto owner = static_cast<xcb_window_t>(window->transientParent()->winId());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                        XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner);
    xcb_flush(c);
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (reply != nullptr)
        atom = reply->atom;
    std::free(reply);
    return atom;
}

// Asks an X window manager to keep a shown form that stays on top above every
// other window. It reads that wish as a window first maps; after its own
// minimise and a show again a window manager may stack the form as any other.
// Such a form without an owner belongs to the desktop, not to the program:
// Qt marks a tool window as belonging to the program's windows, and a window
// manager then stacks it with them.
void KeepAbove(QWidget* form) {
    xcb_connection_t* c = XConnection();
    if (c == nullptr || !form->isVisible() || form->windowHandle() == nullptr ||
        !(form->windowFlags() & Qt::WindowStaysOnTopHint))
        return;
    static const xcb_atom_t state = Atom(c, "_NET_WM_STATE");
    static const xcb_atom_t above = Atom(c, "_NET_WM_STATE_ABOVE");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (state == XCB_ATOM_NONE || above == XCB_ATOM_NONE || screen == nullptr)
        return;
    if (form->windowHandle()->transientParent() == nullptr) {
        xcb_delete_property(c, static_cast<xcb_window_t>(form->windowHandle()->winId()),
                            XCB_ATOM_WM_TRANSIENT_FOR);
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(form->windowHandle()->winId());
    event.type = state;
    event.data.data32[0] = 1;  // add
    event.data.data32[1] = above;
    event.data.data32[3] = 1;  // from an application
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// Raises owners before what they own, so that an owned window ends up above
// its owner whatever the window manager made of the order they mapped in.
void RaiseInOrder(const std::vector<QPointer<QWidget>>& forms) {
    for (const auto& w : forms) {
        if (w && w->isVisible()) {
            RestateOwner(w);
            KeepAbove(w);
            w->raise();
        }
    }
}

}  // namespace

// Follows the state changes the user makes through the window manager.
//
// A window manager answers the program's own showMinimized/showNormal/hide
// later, as window-state reports, in several steps (minimised, withdrawn,
// mapped again), and an answer to an older request can arrive after a newer
// request. None of that is the user's. So a form's reports count for nothing
// while the program's changes to it settle: until kSettleMs of real time have
// passed without a request or a report. A window then left in another state
// than the program asked last kept a stale answer (a window mapped minimised
// because the minimise before its hide was answered late): it is asked
// again, once. A report after the settling is the user's.
struct Application::Windows : QObject {
    // Real time, not the program's clock: it waits for another process.
    static constexpr int kSettleMs = 1000;

    explicit Windows(Application& app) : app_(app) {
        settle_.setSingleShot(true);
        settle_.setInterval(kSettleMs);
        connect(&settle_, &QTimer::timeout, this, [this] { Settle(); });
    }

    struct Track {
        QPointer<QWidget> form;
        bool wantMinimized = false;      // what the program asked last
        bool reportedMinimized = false;  // what the window system said last
        bool settling = false;           // answers to the program may still come
        bool askedAgain = false;         // the settling asked for the state again
    };

    void Attach() {
        if (attached_ || WidgetApp() == nullptr)
            return;
        attached_ = true;
        qApp->installEventFilter(this);
    }

    // A form seen for the first time was, as far as anyone knows, in the
    // state `before` the change that brings it here.
    Track& TrackOf(QWidget* w, bool before) {
        if (!settling_)
            std::erase_if(tracks_, [](const Track& t) { return t.form.isNull(); });
        for (auto& t : tracks_) {
            if (t.form == w)
                return t;
        }
        Track t;
        t.form = w;
        t.wantMinimized = before;
        t.reportedMinimized = before;
        tracks_.push_back(t);
        return tracks_.back();
    }

    QWidget* FormOfWindow(QObject* window) const {
        if (WidgetApp() == nullptr)
            return nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->windowHandle() == window && IsForm(w))
                return w;
        }
        return nullptr;
    }

    // The program changed the form: its answers follow.
    void Asked(QWidget* w, bool before) {
        Track& t = TrackOf(w, before);
        if (!askingAgain_)
            t.askedAgain = false;
        t.wantMinimized = w->isMinimized();
        t.settling = true;
        settle_.start();
    }

    // After the program's windows map or change state, every owned form
    // tells the window manager its owner again (RestateOwner): an owner that
    // was hidden comes back with its forms, in whatever order they map.
    void RestateOwnersSoon() {
        if (restatePending_)
            return;
        restatePending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                restatePending_ = false;
                for (QWidget* w : VisibleForms())
                    RestateOwner(w);
            },
            Qt::QueuedConnection);
    }

    void Reported(QWidget* w, bool minimized) {
        RestateOwnersSoon();
        Track& t = TrackOf(w, w->isMinimized());
        t.reportedMinimized = minimized;
        if (t.settling) {
            settle_.start();  // more answers may follow this one
            return;
        }
        if (minimized != t.wantMinimized)
            UserChanged(t);
    }

    void UserChanged(Track& t) {
        QWidget* w = t.form;
        if (w == nullptr || !w->isVisible())
            return;
        t.wantMinimized = t.reportedMinimized;
        if (t.wantMinimized) {
            Remember(minimized_, w);
            app_.WindowMinimizedByUser();
        } else {
            app_.WindowRestoredByUser();
        }
    }

    void Settle() {
        RestateOwnersSoon();
        settling_ = true;
        for (std::size_t i = 0; i < tracks_.size(); ++i) {
            Track& t = tracks_[i];
            if (!t.settling)
                continue;
            t.settling = false;
            QWidget* w = t.form;
            if (w == nullptr || !w->isVisible() || t.reportedMinimized == t.wantMinimized ||
                t.askedAgain)
                continue;
            t.askedAgain = true;
            DebugLog("Application: " + w->objectName().toStdString() +
                     " left in a stale state by the window manager, asked again");
            // Qt took the stale answer for the widget's state: ask anew.
            const bool minimize = t.wantMinimized;
            askingAgain_ = true;
            busy_ = true;
            if (minimize) {
                w->showMinimized();
            } else {
                ShowNormal(w);
            }
            busy_ = false;
            askingAgain_ = false;
        }
        settling_ = false;
        DebugLog("Application: window states settled");
    }

    // A form the application hid or minimised that the program shows,
    // restores or hides by itself is no longer the application's to bring
    // back (a wizard cancelled since, a dialog opened again).
    void Forget(std::vector<QPointer<QWidget>>& list, QWidget* w) {
        std::erase_if(list, [w](const QPointer<QWidget>& p) { return p.isNull() || p == w; });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::WindowStateChange:
                if (watched->isWidgetType()) {
                    // The widget's own event: from the program when not
                    // spontaneous; the window system's come to its window.
                    auto* w = static_cast<QWidget*>(watched);
                    if (!event->spontaneous() && IsForm(w)) {
                        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
                        Asked(w, change->oldState() & Qt::WindowMinimized);
                        if (!busy_ && !w->isMinimized())
                            Forget(minimized_, w);
                    }
                } else if (event->spontaneous() && watched->isWindowType()) {
                    if (QWidget* w = FormOfWindow(watched)) {
                        const auto* window = static_cast<QWindow*>(watched);
                        Reported(w, window->windowStates() & Qt::WindowMinimized);
                    }
                }
                break;
            case QEvent::Close:
                if (!busy_ && watched->isWidgetType() && IsForm(static_cast<QWidget*>(watched))) {
                    Forget(hidden_, static_cast<QWidget*>(watched));
                    Forget(minimized_, static_cast<QWidget*>(watched));
                }
                break;
            case QEvent::Show:
            case QEvent::Hide:
                if (!event->spontaneous() && watched->isWidgetType()) {
                    auto* w = static_cast<QWidget*>(watched);
                    if (IsForm(w)) {
                        const bool shown = event->type() == QEvent::Show;
                        if (shown)
                            RestateOwnersSoon();
                        // Once it has mapped.
                        if (shown && (w->windowFlags() & Qt::WindowStaysOnTopHint)) {
                            QMetaObject::invokeMethod(
                                this,
                                [w = QPointer<QWidget>(w)] {
                                    if (w)
                                        KeepAbove(w);
                                },
                                Qt::QueuedConnection);
                        }
                        Asked(w, w->isMinimized());  // mapped or withdrawn: answered anew
                        if (!busy_) {
                            Forget(hidden_, w);
                            if (!shown || !w->isMinimized())
                                Forget(minimized_, w);
                        }
                    }
                }
                break;
            default:
                break;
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
    bool busy_ = false;  // set while the application object changes the windows
    bool settling_ = false;
    bool askingAgain_ = false;
    bool restatePending_ = false;
    std::vector<Track> tracks_;
    QTimer settle_;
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
    const auto restored = OwnersFirst(windows_->minimized_);
    for (auto& w : restored) {
        if (w)
            ShowNormal(w);
    }
    RaiseInOrder(restored);
    windows_->minimized_.clear();
    windows_->busy_ = false;
    Fire(onRestore_);
}

void Application::WindowStateReported(QWidget* form, bool minimized) {
    if (IsForm(form))
        windows_->Reported(form, minimized);
}

void Application::SettleWindowStates() {
    windows_->settle_.stop();
    windows_->Settle();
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
    const auto shown = OwnersFirst(windows_->hidden_);
    for (auto& w : shown) {
        if (!w)
            continue;
        if (minimized_) {
            w->showMinimized();
        } else {
            ShowNormal(w);
        }
    }
    windows_->hidden_.clear();
    if (!minimized_)
        RaiseInOrder(shown);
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
    // What the windows own stays above them, and what stays on top of every
    // window on top of that.
    std::vector<QPointer<QWidget>> owned, onTop;
    for (QWidget* w : VisibleForms()) {
        if (w->windowHandle() != nullptr && w->windowHandle()->transientParent() != nullptr)
            owned.emplace_back(w);
        if (w->windowFlags() & Qt::WindowStaysOnTopHint)
            onTop.emplace_back(w);
    }
    RaiseInOrder(OwnersFirst(owned));
    RaiseInOrder(onTop);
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
    windows_->tracks_.clear();
    windows_->settle_.stop();
    windows_->mainForm_ = nullptr;
    windows_->openMainForm_ = nullptr;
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

void ShowForm(QWidget* form, QWidget* owner) {
    if (form == nullptr)
        return;
    if (owner != nullptr && WidgetApp() != nullptr) {
        owner = owner->window();
        SetOwner(form, owner);
        if (!form->isVisible() && owner->isVisible() && owner != form) {
            const QSize size = form->frameGeometry().size();
            form->move(owner->frameGeometry().center() -
                       QPoint(size.width() / 2, size.height() / 2));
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
