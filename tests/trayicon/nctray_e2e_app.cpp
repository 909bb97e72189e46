// The program the end-to-end test drives: a window and a tray icon over the
// real Qt tray. It minimises itself into the tray at start and reports on
// stdout what happens: "minimized", "tooltip <text>", "restored visible=V
// minimized=M", "taskbar-created", and each event with its running count
// ("OnMinimizeApp N", "OnRestoreApp N"). Lines on stdin ask for
// "minimize" (MinimizeApp) and "restore" (RestoreApp).
#include <unistd.h>
#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QTimer>
#include <QToolTip>
#include <cstdio>
#include <string>

#include "platform/framework/application.h"
#include "platform/framework/imagelist.h"
#include "platform/winmsg/winmsg.h"
#include "trayicon/NcTray.h"

namespace {
void Say(const QString& line) {
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("NcTray test window"));
    window.setWindowTitle(QStringLiteral("NcTray test window"));
    window.resize(240, 80);
    window.show();

    // A bright picture the screenshot makes easy to find.
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(qRgb(230, 40, 40));
    qz::ImageList icons(16, 16);
    icons.Add(picture);

    TNcTrayIcon tray(&window);
    tray.BeginLoad();
    tray.SetIconList(&icons);
    tray.SetIconIndex(0);
    tray.SetHint("QzWlan tray test");
    int minimizes = 0;
    int restores = 0;
    tray.OnMinimizeApp = [&](qz::Component*) {
        Say(QStringLiteral("OnMinimizeApp %1").arg(++minimizes));
    };
    tray.OnRestoreApp = [&](qz::Component*) {
        Say(QStringLiteral("OnRestoreApp %1").arg(++restores));
        // Let the window's state settle before reporting it.
        QTimer::singleShot(100, [&] {
            Say(QStringLiteral("restored visible=%1 minimized=%2")
                    .arg(window.isVisible() ? 1 : 0)
                    .arg(window.isMinimized() ? 1 : 0));
        });
    };
    tray.Loaded();
    if (!tray.Enabled()) {
        Say(QStringLiteral("no-tray"));
        return 3;
    }

    QTimer::singleShot(200, [&] {
        tray.MinimizeApp();
        Say(QStringLiteral("minimized visible=%1").arg(window.isVisible() ? 1 : 0));
    });
    // The tooltip the tray icon shows while the pointer rests on it.
    QTimer tips;
    QString lastTip;
    QObject::connect(&tips, &QTimer::timeout, [&] {
        if (QToolTip::isVisible() && QToolTip::text() != lastTip) {
            lastTip = QToolTip::text();
            Say(QStringLiteral("tooltip ") + lastTip);
        }
    });
    tips.start(50);
    // Tells when the tray announces a new tray host.
    qz::wm::MessageWindow watcher("NcTrayE2eWatcher", "",
                                  [](qz::wm::Msg msg, qz::wm::WParam, qz::wm::LParam) {
                                      if (msg == TNcTrayIcon::TaskbarCreatedMessage())
                                          Say(QStringLiteral("taskbar-created"));
                                      return qz::wm::LResult{0};
                                  });
    // The test's requests, a line each.
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            commands.setEnabled(false);
            return;
        }
        pending.append(buf, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line == "minimize") {
                tray.MinimizeApp();
            } else if (line == "restore") {
                tray.RestoreApp();
            }
        }
    });
    // Never outlive a test that has gone away.
    QTimer::singleShot(300000, &app, &QApplication::quit);
    return app.exec();
}
