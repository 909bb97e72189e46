// The notification icon over QSystemTrayIcon, for real runs.
//
// Add shows a tray icon with its picture and tooltip, modify applies the
// fields its flags name (a balloon through showMessage), delete hides it.
// Clicks come back to the record's window as its callback message with the
// mouse message in lParam, as the shell sends them; no Qt context menu is
// attached, so the caller's own menu logic runs. When the tray host goes,
// the icons are forgotten as the shell forgets them with its taskbar; when
// a tray host appears, "TaskbarCreated" is broadcast to the process's
// windows.
#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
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
    static std::vector<qz::wm::LParam> MouseMessagesFor(QSystemTrayIcon::ActivationReason reason);
    static QSystemTrayIcon::MessageIcon BalloonIconFor(std::uint32_t infoFlags);
    // The tooltip given to Qt for a tip text (Latin-1), so that it shows as
    // it is (balloons need nothing: Qt shows their texts as plain text).
    static QString ToolTipFor(std::string_view tip);

    // The icon of a picture: one for each picture shown lately, made the
    // first time it shows (a blank one for a null picture).
    QIcon IconFor(const QImage& image);

    // The tray icon shown for (hWnd, uID); null when there is none.
    QSystemTrayIcon* TrayIcon(const qz::wm::Hwnd& hWnd, std::uint32_t uID) const;

private:
    struct Entry;
    void Apply(Entry& entry, const NotifyCall& call);
    void Post(const Entry& entry, qz::wm::LParam lParam);
    void WatchTrayHost();

    // By (window's endpoint, window id, uID).
    using Key = std::tuple<std::string, std::uint32_t, std::uint32_t>;
    static Key KeyOf(const qz::wm::Hwnd& hWnd, std::uint32_t uID);
    std::map<Key, std::unique_ptr<Entry>> icons_;
    // By the picture's cache key, the latest shown first.
    std::list<std::pair<qint64, QIcon>> iconCache_;
    QTimer* watch_;
    bool hostPresent_;
};

}  // namespace qz::shell
