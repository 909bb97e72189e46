// The shell's notification icon: add, modify and delete an icon in the
// notification area with the two record layouts of the shell, and the
// shell's version, which tells the layouts and balloon tips apart.
//
// Calls go to one backend: the Qt tray (QtNotifyBackend) in a run, or a
// recording backend in tests. The backend gets the record's fields copied
// out, so it never reads past a field whatever the caller left in it.
#pragma once

#include <QImage>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/winmsg/winmsg.h"

namespace qz::shell {

// Messages.
constexpr std::uint32_t NIM_ADD = 0;
constexpr std::uint32_t NIM_MODIFY = 1;
constexpr std::uint32_t NIM_DELETE = 2;
// Which fields of the record are valid.
constexpr std::uint32_t NIF_MESSAGE = 0x01;
constexpr std::uint32_t NIF_ICON = 0x02;
constexpr std::uint32_t NIF_TIP = 0x04;
constexpr std::uint32_t NIF_STATE = 0x08;
constexpr std::uint32_t NIF_INFO = 0x10;
// Balloon icons.
constexpr std::uint32_t NIIF_NONE = 0;
constexpr std::uint32_t NIIF_INFO = 1;
constexpr std::uint32_t NIIF_WARNING = 2;
constexpr std::uint32_t NIIF_ERROR = 3;
// The mouse messages the shell sends as the callback message's lParam.
constexpr qz::wm::LParam WM_LBUTTONDOWN = 0x0201;
constexpr qz::wm::LParam WM_LBUTTONUP = 0x0202;
constexpr qz::wm::LParam WM_LBUTTONDBLCLK = 0x0203;
constexpr qz::wm::LParam WM_RBUTTONDOWN = 0x0204;
constexpr qz::wm::LParam WM_RBUTTONUP = 0x0205;
constexpr qz::wm::LParam WM_RBUTTONDBLCLK = 0x0206;
// Balloon notices, sent as the callback message's lParam.
constexpr qz::wm::LParam NIN_BALLOONSHOW = 0x402;
constexpr qz::wm::LParam NIN_BALLOONHIDE = 0x403;
constexpr qz::wm::LParam NIN_BALLOONTIMEOUT = 0x404;
constexpr qz::wm::LParam NIN_BALLOONUSERCLICK = 0x405;

// The two records the shell takes, with the shell's field sizes. The window
// is the message layer's handle, so the structs are not the shell's byte
// layout; cbSize carries the size of the layout the record stands for, which
// is what tells the shell the two apart.
constexpr std::uint32_t kNotifyIconDataBasicSize = 88;  // shells before version 5
constexpr std::uint32_t kNotifyIconDataSize = 488;      // with balloon tips

struct NotifyIconDataBasic {
    std::uint32_t cbSize = 0;
    qz::wm::Hwnd hWnd;  // window that gets the callback message
    std::uint32_t uID = 0;
    std::uint32_t uFlags = 0;
    std::uint32_t uCallbackMessage = 0;
    std::uint32_t hIcon = 0;  // an icon handle (qz::IconHandle)
    char szTip[64] = {};
};

struct NotifyIconData {
    std::uint32_t cbSize = 0;
    qz::wm::Hwnd hWnd;
    std::uint32_t uID = 0;
    std::uint32_t uFlags = 0;
    std::uint32_t uCallbackMessage = 0;
    std::uint32_t hIcon = 0;
    char szTip[128] = {};
    std::uint32_t dwState = 0;
    std::uint32_t dwStateMask = 0;
    char szInfo[256] = {};
    std::uint32_t uTimeout = 0;  // milliseconds
    char szInfoTitle[64] = {};
    std::uint32_t dwInfoFlags = 0;
};

// One call as a backend sees it: the fields of either record, texts read up
// to their terminator or the end of their field.
struct NotifyCall {
    std::uint32_t message = 0;
    std::uint32_t cbSize = 0;
    qz::wm::Hwnd hWnd;
    std::uint32_t uID = 0;
    std::uint32_t uFlags = 0;
    std::uint32_t uCallbackMessage = 0;
    std::uint32_t hIcon = 0;
    std::string szTip;
    std::uint32_t dwState = 0;
    std::uint32_t dwStateMask = 0;
    std::string szInfo;
    std::uint32_t uTimeout = 0;
    std::string szInfoTitle;
    std::uint32_t dwInfoFlags = 0;
    bool extended = false;  // the 488-byte record
    // The picture behind hIcon at the time of the call; null when none.
    QImage icon;
};

NotifyCall ToCall(std::uint32_t message, const NotifyIconDataBasic& data);
NotifyCall ToCall(std::uint32_t message, const NotifyIconData& data);

// Adds, modifies or deletes the icon named by (hWnd, uID). False on failure.
bool NotifyIcon(std::uint32_t message, const NotifyIconDataBasic& data);
bool NotifyIcon(std::uint32_t message, const NotifyIconData& data);

class NotifyBackend {
public:
    virtual ~NotifyBackend() = default;
    virtual bool Notify(const NotifyCall& call) = 0;
};

// Installs the backend every call goes to; null brings back the default (the
// Qt tray when a QApplication runs, else a shell that refuses every call).
void SetNotifyBackend(std::shared_ptr<NotifyBackend> backend);
std::shared_ptr<NotifyBackend> CurrentNotifyBackend();

// Keeps every call and answers with scripted results (true unless queued).
class RecordingNotifyBackend : public NotifyBackend {
public:
    bool Notify(const NotifyCall& call) override;

    // The next call of `message` answers `result`; queued answers are used in order.
    void QueueResult(std::uint32_t message, bool result);

    std::vector<NotifyCall> calls;

private:
    std::deque<std::pair<std::uint32_t, bool>> results_;
};

// Installs a recording backend for the scope of a test.
class ScopedRecordingBackend {
public:
    ScopedRecordingBackend();
    ~ScopedRecordingBackend();
    ScopedRecordingBackend(const ScopedRecordingBackend&) = delete;
    ScopedRecordingBackend& operator=(const ScopedRecordingBackend&) = delete;
    RecordingNotifyBackend& operator*() const { return *backend_; }
    RecordingNotifyBackend* operator->() const { return backend_.get(); }

private:
    std::shared_ptr<RecordingNotifyBackend> backend_;
    std::shared_ptr<NotifyBackend> previous_;
};

// The shell's version: the major version its version export reports, or
// nullopt when the shell module or its version export is missing. A run
// takes QZWLAN_SHELLVERSION ("missing", 4, 5 or 6; default 6).
std::optional<std::uint32_t> ShellVersion();
void SetShellVersion(std::optional<std::uint32_t> major);
void ResetShellVersion();  // back to the environment's (or default) answer

}  // namespace qz::shell
