// The program the end-to-end test drives: a window and a tray icon over the
// real Qt tray. It minimises itself into the tray at start and reports on
// stdout what happens: "minimized", "tooltip <text>", "restored visible=V
// minimized=M", "taskbar-created".
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QToolTip>
#include <cstdio>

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
    tray.OnRestoreApp = [&](qz::Component*) {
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
    // Never outlive a test that has gone away.
    QTimer::singleShot(60000, &app, &QApplication::quit);
    return app.exec();
}
