// Window messages between the program's windows and the other programs of the
// same user, in the manner of the original system's message queue.
//
// Every process that owns a window has one endpoint: a Unix-domain datagram
// socket in the runtime folder ($XDG_RUNTIME_DIR/qzwlan, else /tmp/qzwlan-<uid>,
// mode 0700). Each window is listed there by a small file with its class and
// title, so any process of the user finds it with FindWindow and delivers
// (message, wParam, lParam) to it with PostMessage or SendMessage. A process
// opening its endpoint first removes the sockets and listings of processes
// that no longer run.
//
// Dispatch: messages for a process's windows are handled on its GUI thread
// (the thread of the QCoreApplication), one at a time, in the order they
// reached the process, through the Qt event loop, so also while that thread
// waits in qz::WaitPumping. A handler may itself wait; later messages are then
// dispatched nested inside it, as on the original.
//
// Threads: windows are created, used and destroyed on the GUI thread only.
// FindWindow, PostMessage, SendMessage, BroadcastMessage and
// RegisterWindowMessage may be called from any thread, and by processes that
// own no window and run no event loop (a sender needs no endpoint).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace qz::wm {

using Msg = std::uint32_t;
using WParam = std::uint64_t;
using LParam = std::int64_t;
using LResult = std::int64_t;

// System messages, with the original's numbers.
enum : Msg {
    WM_NULL = 0x0000,
    WM_DESTROY = 0x0002,  // the last message a window's procedure gets
    WM_QUERYENDSESSION = 0x0011,
    WM_ENDSESSION = 0x0016,
    WM_DISPLAYCHANGE = 0x007E,      // wParam bits per pixel, lParam width | height << 16
    WM_POWERBROADCAST = 0x0218,     // wParam one of the PBT_ codes
    WM_DEVICECHANGE = 0x0219,       // wParam one of the DBT_ codes
    WM_WTSSESSION_CHANGE = 0x02B1,  // wParam one of the WTS_ codes, lParam session id
    WM_THEMECHANGED = 0x031A,       // the desktop's theme or palette changed
    WM_USER = 0x0400,
};

// First and last number that RegisterWindowMessage hands out.
inline constexpr Msg kFirstRegisteredMessage = 0xC000;
inline constexpr Msg kLastRegisteredMessage = 0xFFFF;

// WM_POWERBROADCAST codes.
enum : WParam {
    PBT_APMQUERYSUSPEND = 0,
    PBT_APMQUERYSTANDBY = 1,
    PBT_APMQUERYSUSPENDFAILED = 2,  // a program refused the suspend asked for
    PBT_APMQUERYSTANDBYFAILED = 3,
    PBT_APMSUSPEND = 4,
    PBT_APMSTANDBY = 5,
    PBT_APMRESUMECRITICAL = 6,
    PBT_APMRESUMESUSPEND = 7,
    PBT_APMRESUMESTANDBY = 8,
    PBT_APMRESUMEAUTOMATIC = 18,
};

// WM_WTSSESSION_CHANGE codes.
enum : WParam {
    WTS_CONSOLE_CONNECT = 1,
    WTS_CONSOLE_DISCONNECT = 2,
    WTS_REMOTE_CONNECT = 3,
    WTS_REMOTE_DISCONNECT = 4,
    WTS_SESSION_LOGON = 5,
    WTS_SESSION_LOGOFF = 6,
    WTS_SESSION_LOCK = 7,
    WTS_SESSION_UNLOCK = 8,
};

// WM_DEVICECHANGE code sent when a device is added or removed.
enum : WParam { DBT_DEVNODES_CHANGED = 0x0007 };

// ShowWindow commands.
enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_RESTORE = 9,
};

// A window as any process names it. A default-constructed Hwnd is "no window".
struct Hwnd {
    std::string endpoint;  // the owning process's socket file in the runtime folder
    std::uint32_t id = 0;  // the window within that process

    explicit operator bool() const { return !endpoint.empty(); }
    bool operator==(const Hwnd&) const = default;
};

// A window's procedure: gets every message of the window and returns the
// message result (what SendMessage hands back to the sender).
using WindowProc = std::function<LResult(Msg msg, WParam wParam, LParam lParam)>;

// What ShowWindow, BringWindowToTop, SetForegroundWindow and IsIconic do to a
// window whose owner keeps its own model of being shown (the application
// window); without one they act on the window's widget.
class WindowOps {
public:
    virtual ~WindowOps() = default;
    virtual void Show(int command) = 0;
    virtual void BringToTop() = 0;
    virtual void SetForeground() = 0;
    virtual bool IsIconic() = 0;
};

// Raises and activates a top-level widget (nothing for null or hidden ones):
// the one way the program brings a window to the front.
void RaiseAndActivate(QWidget* widget);

// A window that can receive messages. It can stand for a widget (SetWidget),
// which ShowWindow, BringWindowToTop, SetForegroundWindow and IsIconic then
// act on, or be a hidden message-only window of a component (no widget).
// Every window is found by FindWindow and reached by BroadcastMessage.
//
// Destroying the window sends its procedure WM_DESTROY first.
class MessageWindow {
public:
    // Needs a QCoreApplication and the GUI thread. Throws std::runtime_error
    // when the runtime folder or the endpoint cannot be set up.
    MessageWindow(std::string className, std::string title, WindowProc proc = {});
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    Hwnd Handle() const;
    const std::string& ClassName() const;
    std::string Title() const;
    // SetWindowText: what FindWindow matches from now on.
    void SetTitle(std::string title);
    void SetProc(WindowProc proc);
    // The current procedure, so that a replacement can chain to it.
    WindowProc Proc() const;
    // The widget that the show/raise/activate/iconic requests act on.
    void SetWidget(QWidget* widget);
    // Or an owner's model of the window that takes those requests instead;
    // it must outlive the window or be taken back with nullptr.
    void SetWindowOps(WindowOps* ops);
    // Session-change notification (WM_WTSSESSION_CHANGE); off by default.
    void SetSessionNotification(bool on);

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The runtime folder, created with mode 0700 on first use; empty when other
// users could change it (platform/safefolder: it is a symbolic link, not
// ours, or writable by others; or a folder on the way to it from the root
// belongs to another user than root, or others can write it without the
// sticky bit) or this user cannot write it. Without it no window can be
// found or listed.
std::string RuntimeFolder();
// Why RuntimeFolder() is empty, naming the folder at fault, its owner and
// mode, and what to do; empty while the folder is usable.
std::string RuntimeFolderError();

// The newest live window whose class and title equal the given ones (ASCII
// case-insensitive); nullopt matches anything. Stale listings of processes
// that died are removed on the way. No window: an empty Hwnd.
Hwnd FindWindow(std::optional<std::string_view> className, std::optional<std::string_view> title);

// Queues a message for the window and returns at once. False (and nothing
// happens) when the window does not exist, as on the original.
bool PostMessage(const Hwnd& window, Msg msg, WParam wParam = 0, LParam lParam = 0);

// Delivers a message and waits for the window procedure's result. From the
// GUI thread to a window of the same process the procedure is called
// directly. nullopt when the window does not exist or does not answer within
// `timeoutMs` of real time.
std::optional<LResult> SendMessage(const Hwnd& window, Msg msg, WParam wParam = 0,
                                   LParam lParam = 0, int timeoutMs = 5000);

// Posts a message to every window: of this process, or of every process of
// the user. WM_WTSSESSION_CHANGE reaches only windows that asked for session
// notification. This is also how the system's events are injected.
enum class BroadcastScope { Process, User };
void BroadcastMessage(Msg msg, WParam wParam = 0, LParam lParam = 0,
                      BroadcastScope scope = BroadcastScope::User);

// Whether the window still exists.
bool IsWindow(const Hwnd& window);

// Window requests, honoured by a window that stands for a widget. The first
// three are posted; IsIconic asks and waits (false when there is no answer).
bool ShowWindow(const Hwnd& window, int command);
bool BringWindowToTop(const Hwnd& window);
bool SetForegroundWindow(const Hwnd& window);
bool IsIconic(const Hwnd& window);

// A number in kFirstRegisteredMessage..kLastRegisteredMessage, the same for
// the same name (ASCII case-insensitive) in every process of the user; 0 when
// the name is empty, longer than 255 bytes, holds a line break or NUL, or the
// table is full or cannot be written.
Msg RegisterWindowMessage(std::string_view name);
// The name a registered number was given (as first spelled); nullopt for
// numbers nobody registered.
std::optional<std::string> RegisteredMessageName(Msg msg);

// Dispatches what is queued for this process's windows now. The event loop
// does this by itself; call it only from the GUI thread.
void DispatchPending();

// Single instance: an advisory lock (flock) on "<name>.lock" in the runtime
// folder, taken atomically and released by the kernel when the holder dies.
// Null when another holder has it (or the folder is unusable).
class InstanceLock {
public:
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    static std::unique_ptr<InstanceLock> TryTake(std::string_view name);

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

// Tests: forgets the endpoint, the runtime folder and the caches, so that the
// next call reads XDG_RUNTIME_DIR again. No window may exist.
void ResetForTest();

}  // namespace qz::wm
