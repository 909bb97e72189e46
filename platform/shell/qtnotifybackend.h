// The notification icon over QSystemTrayIcon, for real runs.
//
// Add shows a tray icon with its picture and tooltip, modify applies the
// fields its flags name (a balloon through showMessage), delete hides it.
// Clicks come back to the record's window as its callback message with the
// mouse message in lParam, as the shell sends them; no Qt context menu is
// attached, so the caller's own menu logic runs. When the tray host goes,
// the icons are forgotten as the shell forgets them with its taskbar; when
// a tray host appears, "TaskbarCreated" is broadcast.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/shell/notifyicon.h"

class QTimer;

namespace qz::shell {

class QtNotifyBackend : public QObject, public NotifyBackend {
public:
    QtNotifyBackend();
    ~QtNotifyBackend() override;

    bool Notify(const NotifyCall& call) override;

    // The mouse messages the shell would send for a Qt activation, in order.
    static std::vector<std::intptr_t> MouseMessagesFor(QSystemTrayIcon::ActivationReason reason);
    static QSystemTrayIcon::MessageIcon BalloonIconFor(std::uint32_t infoFlags);

    // Until the window-message layer is in: how callback messages are posted
    // and how "TaskbarCreated" is broadcast.
    using Poster = std::function<void(std::uint32_t hWnd, std::uint32_t msg, std::uintptr_t wParam,
                                      std::intptr_t lParam)>;
    static void SetPoster(Poster poster, std::function<void()> taskbarCreated);

    // The tray icon shown for (hWnd, uID); null when there is none.
    QSystemTrayIcon* TrayIcon(std::uint32_t hWnd, std::uint32_t uID) const;

private:
    struct Entry;
    void Apply(Entry& entry, const NotifyCall& call);
    void Post(const Entry& entry, std::intptr_t lParam);
    void WatchTrayHost();

    std::map<std::pair<std::uint32_t, std::uint32_t>, std::unique_ptr<Entry>> icons_;
    QTimer* watch_;
    bool hostPresent_;
};

}  // namespace qz::shell
