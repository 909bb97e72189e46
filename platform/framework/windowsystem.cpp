#include "platform/framework/windowsystem.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <xcb/xcb.h>

#include "platform/debuglog/debuglog.h"

namespace qz {
namespace {

// The program's connection to the X server; null off X (the offscreen
// platform of the tests, among others).
xcb_connection_t* XConnection() {
    if (qGuiApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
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

xcb_window_t XWindow(const QWidget* form) {
    if (form->windowHandle() == nullptr)
        return XCB_WINDOW_NONE;
    return static_cast<xcb_window_t>(form->windowHandle()->winId());
}

// A 32-bit property of a window, empty when it has none.
std::vector<std::uint32_t> Property32(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                      xcb_atom_t type) {
    std::vector<std::uint32_t> out;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 64), nullptr);
    if (reply != nullptr && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        out.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return out;
}

void SetProperty32(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                   const std::vector<std::uint32_t>& values) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
}

// Asks the window manager to add a state to a mapped window (_NET_WM_STATE).
void AddNetState(xcb_connection_t* c, xcb_window_t w, xcb_atom_t state) {
    static const xcb_atom_t netState = Atom(c, "_NET_WM_STATE");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (screen == nullptr || netState == XCB_ATOM_NONE || state == XCB_ATOM_NONE)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = netState;
    event.data.data32[0] = 1;  // add
    event.data.data32[1] = state;
    event.data.data32[3] = 1;  // from an application
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// The states a window of the desktop's asks for: above the others, out of the
// taskbar and the pager.
const std::vector<xcb_atom_t>& DesktopStates(xcb_connection_t* c) {
    static const std::vector<xcb_atom_t> states{Atom(c, "_NET_WM_STATE_ABOVE"),
                                                Atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                                Atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    return states;
}

// Readies an unmapped window for its map. What an earlier minimise left goes:
// a hidden state the window manager did not clear as it withdrew the window,
// and an iconic initial state; either would map it minimised, out of sight.
// A window of the desktop's maps above the others and out of the taskbar,
// which a window manager reads as it maps the window.
void PrepareMap(const QWidget* form) {
    xcb_connection_t* c = XConnection();
    const xcb_window_t w = XWindow(form);
    if (c == nullptr || w == XCB_WINDOW_NONE)
        return;
    static const xcb_atom_t netState = Atom(c, "_NET_WM_STATE");
    static const xcb_atom_t hidden = Atom(c, "_NET_WM_STATE_HIDDEN");
    std::vector<std::uint32_t> states = Property32(c, w, netState, XCB_ATOM_ATOM);
    bool changed = std::erase(states, hidden) > 0;
    if (WindowSystem::BelongsToDesktop(form)) {
        for (const xcb_atom_t atom : DesktopStates(c)) {
            if (std::find(states.begin(), states.end(), atom) == states.end()) {
                states.push_back(atom);
                changed = true;
            }
        }
    }
    if (changed)
        SetProperty32(c, w, netState, XCB_ATOM_ATOM, states);
    std::vector<std::uint32_t> hints = Property32(c, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS);
    constexpr std::uint32_t kStateHint = 1U << 1;
    constexpr std::uint32_t kNormalState = 1;
    if (hints.size() >= 3 && (hints[0] & kStateHint) && hints[2] != kNormalState) {
        hints[2] = kNormalState;
        SetProperty32(c, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, hints);
    }
    xcb_flush(c);
}

// Moves a mapped form so that its frame's corner lands at `at`. The window
// manager says how wide its frame is; the toolkit may not know it yet while
// it has only just framed the window, and would place the inside there.
void MoveFrame(QWidget* form, QPoint at) {
    QWindow* window = form->windowHandle();
    xcb_connection_t* c = XConnection();
    if (c == nullptr || window == nullptr) {
        form->move(at);
        return;
    }
    static const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    const std::vector<std::uint32_t> e = Property32(c, XWindow(form), extents, XCB_ATOM_CARDINAL);
    if (e.size() < 4) {
        form->move(at);
        return;
    }
    // left, right, top, bottom
    window->setPosition(at + QPoint(static_cast<int>(e[0]), static_cast<int>(e[2])));
}

constexpr const char* kShownProperty = "qzHasShown";

}  // namespace

WindowSystem::WindowSystem(Listener& listener, std::function<bool(const QWidget*)> isForm)
    : listener_(listener), isForm_(std::move(isForm)) {}

void WindowSystem::Attach() {
    if (attached_ || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    attached_ = true;
    qApp->installEventFilter(this);
}

void WindowSystem::Reset() {
    tracks_.clear();
    stack_.clear();
    active_ = nullptr;
}

WindowSystem::Track& WindowSystem::TrackOf(QWidget* form) {
    std::erase_if(tracks_, [](const Track& t) { return t.form.isNull(); });
    for (auto& t : tracks_) {
        if (t.form == form)
            return t;
    }
    Track t;
    t.form = form;
    t.state =
        form->isVisible() ? (form->isMinimized() ? State::Iconic : State::Shown) : State::Withdrawn;
    tracks_.push_back(t);
    return tracks_.back();
}

const WindowSystem::Track* WindowSystem::Find(const QWidget* form) const {
    for (const auto& t : tracks_) {
        if (t.form == form)
            return &t;
    }
    return nullptr;
}

WindowSystem::State WindowSystem::StateOf(const QWidget* form) const {
    if (const Track* t = Find(form))
        return t->state;
    if (form == nullptr || !form->isVisible())
        return State::Withdrawn;
    return form->isMinimized() ? State::Iconic : State::Shown;
}

bool WindowSystem::BelongsToDesktop(const QWidget* form) {
    return form != nullptr && (form->windowFlags() & Qt::WindowStaysOnTopHint) &&
           form->windowHandle() != nullptr && form->windowHandle()->transientParent() == nullptr;
}

bool WindowSystem::HasShown(const QWidget* form) {
    return form != nullptr && form->property(kShownProperty).toBool();
}

QWidget* WindowSystem::FormOfWindow(QObject* window) const {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowHandle() == window && isForm_(w))
            return w;
    }
    return nullptr;
}

void WindowSystem::MapNormal(QWidget* form) {
    if (form == nullptr)
        return;
    if (!form->isVisible()) {
        form->show();  // the show event takes what a minimise left behind
        return;
    }
    if (!Iconic(form) && !form->isMinimized())
        return;
    Track& t = TrackOf(form);
    t.state = State::Mapping;
    // A client maps an iconic window to bring it back; the toolkit's record
    // follows.
    if (xcb_connection_t* c = XConnection()) {
        xcb_map_window(c, XWindow(form));
        xcb_flush(c);
    }
    if (form->isMinimized())
        form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
    SettleSoon();
}

void WindowSystem::MapIconic(QWidget* form) {
    if (form == nullptr || form->isVisible())
        return;
    TrackOf(form).askIconic = true;
    form->showMinimized();
}

void WindowSystem::Withdraw(QWidget* form) {
    if (form != nullptr)
        form->hide();
}

bool WindowSystem::Iconic(const QWidget* form) {
    if (form == nullptr || !form->isVisible())
        return false;
    xcb_connection_t* c = XConnection();
    const xcb_window_t w = XWindow(form);
    if (c == nullptr || w == XCB_WINDOW_NONE)
        return form->windowHandle() != nullptr &&
               (form->windowHandle()->windowStates() & Qt::WindowMinimized);
    static const xcb_atom_t wmState = Atom(c, "WM_STATE");
    constexpr std::uint32_t kIconicState = 3;
    const std::vector<std::uint32_t> state = Property32(c, w, wmState, wmState);
    return !state.empty() && state[0] == kIconicState;
}

void WindowSystem::PlaceFrame(QWidget* form, QPoint at) {
    if (form == nullptr)
        return;
    if (StateOf(form) == State::Mapping) {
        TrackOf(form).place = at;
        return;
    }
    if (form->isVisible()) {
        MoveFrame(form, at);
        return;
    }
    form->move(at);
    if (form->windowHandle() != nullptr)
        form->windowHandle()->setFramePosition(at);
}

void WindowSystem::Stack(const std::vector<QPointer<QWidget>>& ownersFirst, QWidget* active) {
    stack_ = ownersFirst;
    active_ = active;
    Restack();
}

void WindowSystem::Restack() {
    bool mapping = false;
    for (const auto& w : stack_) {
        if (!w || !w->isVisible())
            continue;
        RestateOwner(w);
        KeepAbove(w);
        w->raise();
        mapping = mapping || StateOf(w) == State::Mapping;
    }
    if (active_ && active_->isVisible())
        active_->activateWindow();
    DebugLog("WindowSystem: stacked " + std::to_string(stack_.size()) + " windows" +
             (mapping ? ", some still mapping" : ""));
    if (!mapping) {
        stack_.clear();
        active_ = nullptr;
    }
}

void WindowSystem::Shown(Track& t) {
    t.state = State::Shown;
    t.askedAgain = 0;
    if (QWidget* w = t.form) {
        w->setProperty(kShownProperty, true);
        if (const auto at = std::exchange(t.place, std::nullopt))
            MoveFrame(w, *at);
        RestateOwner(w);
        KeepAbove(w);
        if (std::find(stack_.begin(), stack_.end(), t.form) != stack_.end())
            Restack();
    }
}

void WindowSystem::Reported(QWidget* form, bool iconic) {
    Track& t = TrackOf(form);
    switch (t.state) {
        case State::Withdrawn:
            return;  // not on screen: an answer about a window that is gone
        case State::Mapping:
            if (!iconic) {
                Shown(t);
            } else if (t.askedAgain < 2) {
                // The window manager mapped it iconic (a state the program
                // did not ask for): ask for the normal state again, once the
                // toolkit has taken the report in.
                ++t.askedAgain;
                QMetaObject::invokeMethod(
                    this,
                    [this, w = QPointer<QWidget>(form)] {
                        if (w && StateOf(w) == State::Mapping)
                            MapNormal(w);
                    },
                    Qt::QueuedConnection);
            } else {
                t.state = State::Iconic;
            }
            break;
        case State::Shown:
            if (iconic) {
                t.state = State::Iconic;
                listener_.FormMinimizedByUser(form);
            }
            break;
        case State::Iconic:
            if (!iconic) {
                Shown(t);
                listener_.FormRestoredByUser(form);
            }
            break;
    }
    SettleSoon();
}

void WindowSystem::Exposed(QWidget* form) {
    // A window the toolkit holds minimised is not on screen, whatever it
    // drew; the report that it is not minimised any more moves it.
    if (form->windowHandle()->windowStates() & Qt::WindowMinimized)
        return;
    Track& t = TrackOf(form);
    if (t.state == State::Mapping) {
        Shown(t);
    } else if (t.state == State::Iconic) {
        Shown(t);
        listener_.FormRestoredByUser(form);
    }
    SettleSoon();
}

void WindowSystem::SettleSoon() {
    if (settlePending_)
        return;
    settlePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            settlePending_ = false;
            std::erase_if(tracks_, [](const Track& t) { return t.form.isNull(); });
            const bool mapping = std::any_of(tracks_.begin(), tracks_.end(), [](const Track& t) {
                return t.state == State::Mapping && t.form->isVisible();
            });
            if (!mapping)
                listener_.FormsSettled();
        },
        Qt::QueuedConnection);
}

bool WindowSystem::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
            if (!event->spontaneous() && watched->isWidgetType()) {
                auto* w = static_cast<QWidget*>(watched);
                if (!w->isWindow() || !isForm_(w))
                    break;
                Track& t = TrackOf(w);
                if (event->type() == QEvent::Hide) {
                    t.state = State::Withdrawn;
                } else if (std::exchange(t.askIconic, false)) {
                    t.state = State::Iconic;
                } else {
                    // Sent before the window maps: the toolkit would map it
                    // with a minimise it remembers, the window manager with
                    // one it left behind.
                    PrepareMap(w);
                    t.state = State::Mapping;
                    if (w->windowState() & Qt::WindowMinimized)
                        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
                }
                SettleSoon();
            }
            break;
        case QEvent::WindowStateChange:
            // The window system's reports come to the form's window; the
            // widget's own events are the program's changes.
            if (!event->spontaneous() && watched->isWidgetType()) {
                auto* w = static_cast<QWidget*>(watched);
                if (w->isWindow() && w->isVisible() && isForm_(w)) {
                    Track& t = TrackOf(w);
                    if (w->isMinimized()) {
                        t.state = State::Iconic;
                    } else if (t.state == State::Iconic) {
                        t.state = State::Mapping;  // brought back by the program
                        SettleSoon();
                    }
                }
            } else if (event->spontaneous() && watched->isWindowType()) {
                if (QWidget* w = FormOfWindow(watched)) {
                    Reported(w,
                             static_cast<QWindow*>(watched)->windowStates() & Qt::WindowMinimized);
                }
            }
            break;
        case QEvent::Expose:
            if (watched->isWindowType() && static_cast<QWindow*>(watched)->isExposed()) {
                if (QWidget* w = FormOfWindow(watched))
                    Exposed(w);
            }
            break;
        default:
            break;
    }
    return false;
}

void WindowSystem::RestateOwner(QWidget* form) {
    xcb_connection_t* c = XConnection();
    const QWindow* window = form->windowHandle();
    if (c == nullptr || window == nullptr || window->transientParent() == nullptr)
        return;
    // A window manager learns the owner as the form maps and forgets it
    // when the owner is withdrawn.
    const auto owner = static_cast<xcb_window_t>(window->transientParent()->winId());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, XWindow(form), XCB_ATOM_WM_TRANSIENT_FOR,
                        XCB_ATOM_WINDOW, 32, 1, &owner);
    xcb_flush(c);
}

void WindowSystem::KeepAbove(QWidget* form) {
    xcb_connection_t* c = XConnection();
    if (c == nullptr || !form->isVisible() || form->windowHandle() == nullptr ||
        !BelongsToDesktop(form))
        return;
    // Qt marks a tool window as one of the program's; owned by none, it
    // stacks with the desktop's windows and has no taskbar button.
    xcb_delete_property(c, XWindow(form), XCB_ATOM_WM_TRANSIENT_FOR);
    for (const xcb_atom_t state : DesktopStates(c))
        AddNetState(c, XWindow(form), state);
    xcb_flush(c);
}

void WindowSystem::DialogBorder(QWidget* form) {
    xcb_connection_t* c = XConnection();
    if (c == nullptr || form == nullptr || form->windowHandle() == nullptr)
        return;
    static const xcb_atom_t motif = Atom(c, "_MOTIF_WM_HINTS");
    if (motif == XCB_ATOM_NONE)
        return;
    // flags, functions, decorations, input mode, status
    constexpr std::uint32_t kFunctions = 1U << 0, kDecorations = 1U << 1;
    constexpr std::uint32_t kFuncMove = 1U << 2, kFuncMinimize = 1U << 3, kFuncClose = 1U << 5;
    constexpr std::uint32_t kDecorBorder = 1U << 1, kDecorTitle = 1U << 3, kDecorMenu = 1U << 4;
    SetProperty32(c, XWindow(form), motif, motif,
                  {kFunctions | kDecorations, kFuncMove | kFuncMinimize | kFuncClose,
                   kDecorBorder | kDecorTitle | kDecorMenu, 0, 0});
    xcb_flush(c);
}

}  // namespace qz
