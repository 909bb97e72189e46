// Show, raise and activate requests act on the widget a window stands for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "platform/winmsg/winmsg.h"
#include "tests/support/private_env.h"
#include "tests/support/qt_app.h"

namespace {

namespace wm = qz::wm;

TEST(WinMsgWidgetTest, RestoreAndIconicActOnTheWidget) {
    qz::test::PrivateEnvironment env;
    wm::ResetForTest();
    qz::test::EnsureApplication<QApplication>();
    {
        QWidget widget;
        wm::MessageWindow window("TApplication", "Title");
        // Without a widget the requests are accepted and do nothing.
        EXPECT_FALSE(wm::IsIconic(window.Handle()));
        window.SetWidget(&widget);

        widget.showMinimized();
        EXPECT_TRUE(wm::IsIconic(window.Handle()));
        EXPECT_TRUE(wm::ShowWindow(window.Handle(), wm::SW_RESTORE));
        wm::DispatchPending();
        EXPECT_FALSE(wm::IsIconic(window.Handle()));
        EXPECT_TRUE(widget.isVisible());

        EXPECT_TRUE(wm::ShowWindow(window.Handle(), wm::SW_HIDE));
        wm::DispatchPending();
        EXPECT_FALSE(widget.isVisible());
        // Raising and activating a hidden window does not show it.
        wm::BringWindowToTop(window.Handle());
        wm::SetForegroundWindow(window.Handle());
        wm::DispatchPending();
        EXPECT_FALSE(widget.isVisible());
    }
    wm::ResetForTest();
}

}  // namespace
