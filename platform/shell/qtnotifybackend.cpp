#include "platform/shell/qtnotifybackend.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "platform/framework/imagelist.h"
#include "platform/text/qtext.h"

namespace qz::shell {
namespace {

// How often the tray host's presence is looked at.
constexpr int kWatchMs = 1000;
// Icons kept for pictures shown before: every picture a tray icon takes in
// turn (a signal meter's levels, its states), with room to spare.
constexpr std::size_t kKeptIcons = 16;

QIcon ToIcon(const QImage& image) {
    if (image.isNull()) {
        // The tray refuses an icon without a picture; keep the slot with a
        // blank one until a picture comes.
        QImage blank(16, 16, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return QIcon(QPixmap::fromImage(blank));
    }
    return QIcon(QPixmap::fromImage(image));
}

// Whether a balloon window of Qt's own is on screen.
bool QtBalloonShowing() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* w) {
        return w->isVisible() && w->inherits("QBalloonTip");
    });
}

}  // namespace

struct QtNotifyBackend::Entry {
    qz::wm::Hwnd hWnd;
    std::uint32_t uID = 0;
    std::uint32_t callbackMessage = 0;  // 0: no NIF_MESSAGE given, nothing is sent
    std::unique_ptr<QSystemTrayIcon> icon;
    std::unique_ptr<QTimer> balloonTimer;  // runs while a balloon shows
};

QtNotifyBackend::QtNotifyBackend()
    : watch_(new QTimer(this)), hostPresent_(QSystemTrayIcon::isSystemTrayAvailable()) {
    connect(watch_, &QTimer::timeout, this, &QtNotifyBackend::WatchTrayHost);
    watch_->start(kWatchMs);
}

QtNotifyBackend::~QtNotifyBackend() = default;

std::vector<qz::wm::LParam> QtNotifyBackend::MouseMessagesFor(
    QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            return {WM_LBUTTONDOWN, WM_LBUTTONUP};
        case QSystemTrayIcon::DoubleClick:
            return {WM_LBUTTONDBLCLK};
        case QSystemTrayIcon::Context:
            return {WM_RBUTTONDOWN, WM_RBUTTONUP};
        default:
            return {};
    }
}

QSystemTrayIcon::MessageIcon QtNotifyBackend::BalloonIconFor(std::uint32_t infoFlags) {
    switch (infoFlags & 0x0F) {
        case NIIF_INFO:
            return QSystemTrayIcon::Information;
        case NIIF_WARNING:
            return QSystemTrayIcon::Warning;
        case NIIF_ERROR:
            return QSystemTrayIcon::Critical;
        default:
            return QSystemTrayIcon::NoIcon;
    }
}

QString QtNotifyBackend::ToolTipFor(std::string_view tip) {
    // A tray tooltip guesses rich text as every tooltip does, and the tip
    // may carry a network's name: a tip that looks like HTML goes as HTML
    // that shows it literally, on its lines as a plain tip shows them.
    const QString text = FromLatin1(tip);
    if (!Qt::mightBeRichText(text))
        return text;
    return "<p style=\"white-space:pre\">" + text.toHtmlEscaped() + "</p>";
}

QtNotifyBackend::Key QtNotifyBackend::KeyOf(const qz::wm::Hwnd& hWnd, std::uint32_t uID) {
    return {hWnd.endpoint, hWnd.id, uID};
}

QIcon QtNotifyBackend::IconFor(const QImage& image) {
    // The tray paints the icon at its own size and keeps that pixmap in the
    // pixmap cache under the icon's pixmap: a new pixmap for every change of
    // picture would fill the cache with copies of the same few pictures.
    // Copies of one image share its key; a null image's key is 0.
    const qint64 key = image.cacheKey();
    auto it = std::find_if(iconCache_.begin(), iconCache_.end(),
                           [key](const auto& kept) { return kept.first == key; });
    if (it == iconCache_.end()) {
        if (iconCache_.size() >= kKeptIcons)
            iconCache_.pop_back();
        iconCache_.emplace_front(key, ToIcon(image));
    } else if (it != iconCache_.begin()) {
        iconCache_.splice(iconCache_.begin(), iconCache_, it);
    }
    return iconCache_.front().second;
}

QSystemTrayIcon* QtNotifyBackend::TrayIcon(const qz::wm::Hwnd& hWnd, std::uint32_t uID) const {
    auto it = icons_.find(KeyOf(hWnd, uID));
    return it == icons_.end() ? nullptr : it->second->icon.get();
}

bool QtNotifyBackend::Notify(const NotifyCall& call) {
    const Key key = KeyOf(call.hWnd, call.uID);
    auto it = icons_.find(key);
    switch (call.message) {
        case NIM_ADD: {
            if (it != icons_.end() || !QSystemTrayIcon::isSystemTrayAvailable())
                return false;
            auto entry = std::make_unique<Entry>();
            entry->hWnd = call.hWnd;
            entry->uID = call.uID;
            entry->icon = std::make_unique<QSystemTrayIcon>();
            entry->icon->setIcon(IconFor(QImage()));
            Entry* e = entry.get();
            connect(e->icon.get(), &QSystemTrayIcon::activated, this,
                    [this, e](QSystemTrayIcon::ActivationReason reason) {
                        for (qz::wm::LParam m : MouseMessagesFor(reason))
                            Post(*e, m);
                    });
            connect(e->icon.get(), &QSystemTrayIcon::messageClicked, this, [this, e] {
                // Only a balloon of ours that is up can be clicked; once it
                // is hidden or over, a click is the icon's, not the balloon's.
                if (!e->balloonTimer || !e->balloonTimer->isActive())
                    return;
                e->balloonTimer->stop();
                Post(*e, NIN_BALLOONUSERCLICK);
            });
            Apply(*e, call);
            e->icon->show();
            icons_.emplace(key, std::move(entry));
            return true;
        }
        case NIM_MODIFY:
            if (it == icons_.end())
                return false;
            Apply(*it->second, call);
            return true;
        case NIM_DELETE:
            if (it == icons_.end())
                return false;
            it->second->icon->hide();
            icons_.erase(it);
            return true;
        default:
            return false;
    }
}

void QtNotifyBackend::Apply(Entry& entry, const NotifyCall& call) {
    if (call.uFlags & NIF_MESSAGE)
        entry.callbackMessage = call.uCallbackMessage;
    if (call.uFlags & NIF_ICON)
        entry.icon->setIcon(IconFor(call.icon));
    if (call.uFlags & NIF_TIP)
        entry.icon->setToolTip(ToolTipFor(call.szTip));
    if ((call.uFlags & NIF_INFO) && call.extended) {
        const bool up = entry.balloonTimer && entry.balloonTimer->isActive();
        if (call.szInfo.empty()) {
            if (up) {
                // Qt's own balloon window (the X11 tray's) gives way to a new
                // message, and an empty one shows none: that takes it down.
                // A desktop's notification service shows balloons itself and
                // would show the empty one, so it is not sent there.
                if (QtBalloonShowing())
                    entry.icon->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 0);
                entry.balloonTimer->stop();
                Post(entry, NIN_BALLOONHIDE);
            }
            return;
        }
        // The shell keeps a balloon between 10 and 30 seconds.
        const int ms = static_cast<int>(std::clamp<std::uint32_t>(call.uTimeout, 10000, 30000));
        entry.icon->showMessage(FromLatin1(call.szInfoTitle), FromLatin1(call.szInfo),
                                BalloonIconFor(call.dwInfoFlags), ms);
        if (!entry.balloonTimer) {
            entry.balloonTimer = std::make_unique<QTimer>();
            entry.balloonTimer->setSingleShot(true);
            Entry* e = &entry;
            connect(entry.balloonTimer.get(), &QTimer::timeout, this,
                    [this, e] { Post(*e, NIN_BALLOONTIMEOUT); });
        }
        entry.balloonTimer->start(ms);
    }
}

void QtNotifyBackend::Post(const Entry& entry, qz::wm::LParam lParam) {
    if (entry.callbackMessage == 0)
        return;
    qz::wm::PostMessage(entry.hWnd, entry.callbackMessage, entry.uID, lParam);
}

void QtNotifyBackend::WatchTrayHost() {
    const bool present = QSystemTrayIcon::isSystemTrayAvailable();
    if (present == hostPresent_)
        return;
    hostPresent_ = present;
    if (!present) {
        // The taskbar went and took every icon with it.
        for (auto& [key, entry] : icons_)
            entry->icon->hide();
        icons_.clear();
        return;
    }
    // Every process has its own tray connection and sees the new host
    // itself, so the notice goes to this process's windows only.
    qz::wm::BroadcastMessage(qz::wm::RegisterWindowMessage("TaskbarCreated"), 0, 0,
                             qz::wm::BroadcastScope::Process);
}

}  // namespace qz::shell
