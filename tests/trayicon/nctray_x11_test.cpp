// The tray icon over the real Qt tray on an X11 display with a tray host
// (run by x11_gtest.sh): what shows on the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSystemTrayIcon>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/shell/notifyicon.h"
#include "platform/shell/qtnotifybackend.h"
#include "platform/winmsg/winmsg.h"
#include "tests/support/private_env.h"
#include "tests/support/qt_app.h"
#include "trayicon/NcTray.h"

namespace {

using namespace qz::shell;

// The Qt tray, remembering the identifier of the last icon it was told of.
class WatchedQtBackend : public NotifyBackend {
public:
    bool Notify(const NotifyCall& call) override {
        lastId = call.uID;
        return qt.Notify(call);
    }
    QtNotifyBackend qt;
    std::uint32_t lastId = 0;
};

// Pumps events until `done` holds; false when it did not within the limit
// (a deadline, not a delay: it ends as soon as the condition holds).
bool WaitFor(const std::function<bool()>& done, int limitMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        qz::wm::DispatchPending();
    }
    return true;
}

// The top-level windows the X server shows now (children of the root
// window that are mapped), by id.
std::set<std::string> MappedTopLevels() {
    QProcess list;
    list.start("xwininfo", {"-root", "-children"});
    list.waitForFinished(10000);
    std::set<std::string> mapped;
    for (const QString& line : QString::fromLocal8Bit(list.readAllStandardOutput()).split('\n')) {
        const QString id = line.trimmed().section(' ', 0, 0);
        if (!id.startsWith("0x"))
            continue;
        QProcess info;
        info.start("xwininfo", {"-id", id});
        info.waitForFinished(10000);
        if (info.exitCode() == 0 &&
            QString::fromLocal8Bit(info.readAllStandardOutput()).contains("Map State: IsViewable"))
            mapped.insert(id.toStdString());
    }
    return mapped;
}

std::set<std::string> Added(const std::set<std::string>& now, const std::set<std::string>& before) {
    std::set<std::string> added;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                        std::inserter(added, added.begin()));
    return added;
}

// A picture of the screen in the run's artefact folder, when it has one.
void Screenshot(const char* name) {
    const QByteArray folder = qgetenv("QZ_X11_ARTEFACTS");
    if (!folder.isEmpty())
        QProcess::execute("import", {"-window", "root", QString(folder) + "/" + name + ".png"});
}

class TrayX11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        env = new qz::test::PrivateEnvironment;
        qz::wm::ResetForTest();
        qz::test::EnsureApplication<QApplication>();
    }
    static inline qz::test::PrivateEnvironment* env = nullptr;

    void SetUp() override {
        SetShellVersion(6);
        backend = std::make_shared<WatchedQtBackend>();
        SetNotifyBackend(backend);
        ASSERT_TRUE(WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
            << "no tray host on " << qgetenv("DISPLAY").constData();
    }
    void TearDown() override {
        SetNotifyBackend(nullptr);
        ResetShellVersion();
    }

    std::shared_ptr<WatchedQtBackend> backend;
};

TEST_F(TrayX11Test, HideBalloonHintTakesTheBalloonDown) {
    TNcTrayIcon tray;
    tray.Loaded();
    ASSERT_TRUE(tray.Enabled());
    const std::uint32_t id = backend->lastId;
    std::vector<std::string> log;
    tray.OnBalloonHintHide = [&](qz::Component*) { log.push_back("hide"); };
    tray.OnBalloonHintClick = [&](qz::Component*) { log.push_back("click"); };
    tray.OnBalloonHintClose = [&](qz::Component*) { log.push_back("close"); };

    const std::set<std::string> before = MappedTopLevels();
    tray.ShowBalloonHint("QzWlan", "The balloon to take down", bhiInfo, 30);
    std::set<std::string> balloon;
    ASSERT_TRUE(WaitFor([&] {
        balloon = Added(MappedTopLevels(), before);
        return !balloon.empty();
    })) << "the balloon did not show";
    Screenshot("balloon-shown");

    tray.HideBalloonHint();
    EXPECT_TRUE(WaitFor([&] { return Added(MappedTopLevels(), before).empty(); }))
        << "the balloon is still on the screen";
    Screenshot("balloon-hidden");
    EXPECT_TRUE(WaitFor([&] { return !log.empty(); }));
    EXPECT_EQ(log, std::vector<std::string>{"hide"});

    // A click Qt reports for a balloon once it is hidden is not the balloon's.
    QSystemTrayIcon* icon = backend->qt.TrayIcon(tray.Handle(), id);
    ASSERT_NE(icon, nullptr);
    emit icon->messageClicked();
    qz::wm::DispatchPending();
    EXPECT_EQ(log, std::vector<std::string>{"hide"});
}

}  // namespace
