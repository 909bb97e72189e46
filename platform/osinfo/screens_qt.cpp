/*
 * Reads each screen that the running Qt GUI application reports and converts its geometry and
 * available geometry into monitor rectangles. It marks the primary screen and passes the whole
 * list to SetMonitors, which also updates the primary screen size.
 */
#include "platform/osinfo/screens_qt.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/osinfo/osinfo.h"

namespace qz::osinfo {

void RecordMonitors() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    const QScreen* primary = QGuiApplication::primaryScreen();
    std::vector<Monitor> monitors;
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect b = s->geometry(), w = s->availableGeometry();
        Monitor m;
        // QRect::right() is inclusive, so left plus width gives the exclusive edge: a 1920-wide
        // screen at x 0 gets right 1920, not 1919.
        m.bounds = MonitorRect{b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
        m.workArea = MonitorRect{w.left(), w.top(), w.left() + w.width(), w.top() + w.height()};
        m.depth = s->depth();
        m.primary = s == primary;
        monitors.push_back(m);
    }
    if (!monitors.empty())
        SetMonitors(std::move(monitors));
}

}  // namespace qz::osinfo
