/*
 * Turns either notification record into one NotifyCall and hands it to a single process-wide
 * backend, and keeps the shell's version. The backend sits in a mutex-guarded slot filled on first
 * use: the Qt tray backend when a QApplication runs, otherwise one that refuses every call.
 * SetNotifyBackend or a ScopedRecordingBackend can replace it. A post routine drops the Qt backend
 * before the application goes. The version is read from the environment once and cached until it
 * is set or reset.
 */
#include "platform/shell/notifyicon.h"

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/framework/imagelist.h"
#include "platform/shell/qtnotifybackend.h"
#include "platform/text/field.h"

namespace qz::shell {
namespace {

// Copies the fields both records share. FieldText stops at each array's terminator or at its end.
// The icon's picture is taken now, so the backend sees the handle's picture as it was at the time
// of the call.
template <class Record>
NotifyCall Common(std::uint32_t message, const Record& data) {
    NotifyCall call;
    call.message = message;
    call.cbSize = data.cbSize;
    call.hWnd = data.hWnd;
    call.uID = data.uID;
    call.uFlags = data.uFlags;
    call.uCallbackMessage = data.uCallbackMessage;
    call.hIcon = data.hIcon;
    call.szTip = FieldText(data.szTip);
    call.icon = IconImage(data.hIcon);
    return call;
}

// Used when no display runs: there is no notification area to add to.
class NoShellBackend : public NotifyBackend {
public:
    bool Notify(const NotifyCall&) override { return false; }
};

// A function-local static, so it exists on first use whatever order statics are initialised in.
struct BackendSlot {
    std::mutex m;
    std::shared_ptr<NotifyBackend> backend;
};

BackendSlot& Slot() {
    static BackendSlot slot;
    return slot;
}

// Unset or empty gives 6, and "missing" gives nullopt. A plain decimal number up to 100 gives
// itself; anything else falls back to 6. For example, "5" gives 5, while "5a" and "200" give 6.
std::optional<std::uint32_t> EnvShellVersion() {
    const char* text = std::getenv("QZWLAN_SHELLVERSION");
    if (text == nullptr || *text == '\0')
        return 6;
    if (std::strcmp(text, "missing") == 0)
        return std::nullopt;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || v > 100)
        return 6;
    return static_cast<std::uint32_t>(v);
}

struct VersionSlot {
    std::mutex m;
    bool set = false;
    std::optional<std::uint32_t> major;
};

// The Qt backend's tray icons must go before the QApplication does.
void ReleaseQtBackend() {
    BackendSlot& s = Slot();
    // The backend is moved into a local so that its destructor, with the tray icons, runs after
    // the lock is released. Only a Qt backend is dropped, so an installed test backend stays.
    std::shared_ptr<NotifyBackend> gone;
    {
        std::lock_guard lock(s.m);
        if (dynamic_cast<QtNotifyBackend*>(s.backend.get()) != nullptr)
            gone = std::move(s.backend);
    }
}

VersionSlot& Version() {
    static VersionSlot slot;
    return slot;
}

}  // namespace

NotifyCall ToCall(std::uint32_t message, const NotifyIconDataBasic& data) {
    return Common(message, data);
}

NotifyCall ToCall(std::uint32_t message, const NotifyIconData& data) {
    NotifyCall call = Common(message, data);
    // Marks the 488-byte record; the Qt backend shows balloons only for extended calls.
    call.extended = true;
    call.dwState = data.dwState;
    call.dwStateMask = data.dwStateMask;
    call.szInfo = FieldText(data.szInfo);
    call.uTimeout = data.uTimeout;
    call.szInfoTitle = FieldText(data.szInfoTitle);
    call.dwInfoFlags = data.dwInfoFlags;
    return call;
}

std::shared_ptr<NotifyBackend> CurrentNotifyBackend() {
    BackendSlot& s = Slot();
    std::lock_guard lock(s.m);
    // A backend is chosen whenever the slot is empty, so installing null brings the default back
    // on the next call. qobject_cast tells a widget application apart from a QCoreApplication or
    // no application at all.
    if (!s.backend) {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
            s.backend = std::make_shared<QtNotifyBackend>();
            qAddPostRoutine(ReleaseQtBackend);
        } else {
            s.backend = std::make_shared<NoShellBackend>();
        }
    }
    return s.backend;
}

void SetNotifyBackend(std::shared_ptr<NotifyBackend> backend) {
    BackendSlot& s = Slot();
    std::lock_guard lock(s.m);
    s.backend = std::move(backend);
}

bool NotifyIcon(std::uint32_t message, const NotifyIconDataBasic& data) {
    return CurrentNotifyBackend()->Notify(ToCall(message, data));
}

bool NotifyIcon(std::uint32_t message, const NotifyIconData& data) {
    return CurrentNotifyBackend()->Notify(ToCall(message, data));
}

// ---- recording backend --------------------------------------------------------

bool RecordingNotifyBackend::Notify(const NotifyCall& call) {
    calls.push_back(call);
    // Uses the oldest queued answer for this message only; answers queued for other messages keep
    // their place. For example, with (NIM_ADD, false) then (NIM_MODIFY, false) queued, a
    // NIM_MODIFY call answers false and the NIM_ADD answer stays queued.
    for (auto it = results_.begin(); it != results_.end(); ++it) {
        if (it->first == call.message) {
            const bool result = it->second;
            results_.erase(it);
            return result;
        }
    }
    return true;
}

void RecordingNotifyBackend::QueueResult(std::uint32_t message, bool result) {
    results_.emplace_back(message, result);
}

ScopedRecordingBackend::ScopedRecordingBackend()
    : backend_(std::make_shared<RecordingNotifyBackend>()) {
    BackendSlot& s = Slot();
    std::lock_guard lock(s.m);
    // Saving the old backend and installing the new one happen under one lock. The destructor puts
    // previous_ back even when it is null, which restores the default.
    previous_ = s.backend;
    s.backend = backend_;
}

ScopedRecordingBackend::~ScopedRecordingBackend() {
    SetNotifyBackend(previous_);
}

// ---- shell version ------------------------------------------------------------

std::optional<std::uint32_t> ShellVersion() {
    VersionSlot& v = Version();
    std::lock_guard lock(v.m);
    // The environment is read only on the first call, or on the first call after
    // ResetShellVersion.
    if (!v.set) {
        v.major = EnvShellVersion();
        v.set = true;
    }
    return v.major;
}

void SetShellVersion(std::optional<std::uint32_t> major) {
    VersionSlot& v = Version();
    std::lock_guard lock(v.m);
    v.major = major;
    v.set = true;
}

void ResetShellVersion() {
    VersionSlot& v = Version();
    std::lock_guard lock(v.m);
    // Only clears the flag, so the next ShellVersion reads the environment again.
    v.set = false;
}

}  // namespace qz::shell
