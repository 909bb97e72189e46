#include "platform/framework/application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QWidget>
#include <functional>

#include "platform/framework/imagelist.h"
#include "platform/framework/popupmenu.h"
#include "tests/support/qt_app.h"

namespace {

class ApplicationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qz::test::EnsureApplication<QApplication>(); }
    void SetUp() override { app().ResetForTest(); }
    void TearDown() override { app().ResetForTest(); }
    static qz::Application& app() { return qz::Application::Instance(); }
};

TEST_F(ApplicationTest, MinimiseHideAndRestoreActOnTheWindows) {
    QWidget form;
    form.show();
    int minimized = 0, restored = 0;
    app().SetOnMinimize([&] { ++minimized; });
    app().SetOnRestore([&] { ++restored; });

    app().Minimize();
    app().Minimize();  // no change, no notification
    EXPECT_TRUE(form.isMinimized());
    EXPECT_EQ(minimized, 1);
    app().HideWindow();
    EXPECT_FALSE(form.isVisible());

    app().Restore();
    app().RestoreWindow();
    app().Restore();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
    EXPECT_EQ(restored, 1);
    EXPECT_FALSE(app().Minimized());
}

TEST_F(ApplicationTest, WindowsMinimisedByTheUserNotifyOnce) {
    QWidget form;
    QWidget other;
    form.show();
    other.show();
    QCoreApplication::processEvents();
    app().SettleWindowStates();
    int minimized = 0, restored = 0;
    app().SetOnMinimize([&] { ++minimized; });
    app().SetOnRestore([&] { ++restored; });
    app().WindowStateReported(&form, true);
    app().WindowStateReported(&other, true);
    EXPECT_EQ(minimized, 1);
    EXPECT_TRUE(app().Minimized());
    app().WindowStateReported(&form, false);
    EXPECT_EQ(restored, 1);
    EXPECT_FALSE(app().Minimized());
}

// Keeps the window system's own state reports from the application, so that
// a test gives the answers of a window manager, in the order and at the time
// it chooses. Installed after the application's watcher, it sees them first.
class WindowManagerAnswers : public QObject {
public:
    WindowManagerAnswers() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        return event->type() == QEvent::WindowStateChange && event->spontaneous() &&
               watched->isWindowType();
    }
};

// A window manager answers the program's showMinimized/showNormal late, and
// an answer to an older request can come after a newer request: none of it
// is the user's.
TEST_F(ApplicationTest, LateAnswersToTheProgramsOwnChangesAreNotTheUsers) {
    QWidget form;
    form.show();
    QCoreApplication::processEvents();
    int minimized = 0, restored = 0;
    app().SetOnMinimize([&] { ++minimized; });
    app().SetOnRestore([&] { ++restored; });
    const WindowManagerAnswers answers;
    for (int cycle = 0; cycle < 3; ++cycle) {
        app().Minimize();
        app().WindowStateReported(&form, false);  // the answer to the show before
        app().WindowStateReported(&form, true);
        app().Restore();
        app().WindowStateReported(&form, true);  // the minimise, answered late
        app().WindowStateReported(&form, false);
        app().SettleWindowStates();
        EXPECT_EQ(minimized, cycle + 1);
        EXPECT_EQ(restored, cycle + 1);
        EXPECT_FALSE(app().Minimized());
        EXPECT_TRUE(form.isVisible());
    }
    // Once every answer is in, the user's own minimise is the user's; one
    // while the answers still come counts when they are in.
    app().WindowStateReported(&form, true);
    EXPECT_EQ(minimized, 4);
    EXPECT_TRUE(app().Minimized());
    app().WindowStateReported(&form, false);
    EXPECT_EQ(restored, 4);
    app().Minimize();
    app().Restore();
    app().WindowStateReported(&form, true);
    app().WindowStateReported(&form, false);
    // A window left minimised by a stale answer is asked to show again.
    app().WindowStateReported(&form, true);
    app().SettleWindowStates();
    EXPECT_EQ(minimized, 5);
    EXPECT_FALSE(app().Minimized());
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
}

// A form that went away with the application and was then closed, or shown
// again and hidden by the program itself, is not brought back.
TEST_F(ApplicationTest, RestoreBringsBackOnlyWhatWentAway) {
    struct Case {
        const char* name;
        std::function<void(QWidget&)> afterHide;
    };
    const Case cases[] = {
        {"closed while hidden", [](QWidget& w) { w.close(); }},
        {"shown again, then closed",
         [](QWidget& w) {
             w.show();
             w.close();
         }},
        {"restored again, then hidden",
         [](QWidget& w) {
             w.showNormal();
             w.hide();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app().ResetForTest();
        QWidget main;
        QWidget wizard;
        main.show();
        wizard.show();
        QCoreApplication::processEvents();
        app().Minimize();
        app().HideWindow();
        ASSERT_FALSE(wizard.isVisible());
        c.afterHide(wizard);
        app().Restore();
        app().RestoreWindow();
        QCoreApplication::processEvents();
        EXPECT_TRUE(main.isVisible());
        EXPECT_FALSE(main.isMinimized());
        EXPECT_FALSE(wizard.isVisible());
    }
}

TEST_F(ApplicationTest, HandlersAreTakenBackByWhoSetThem) {
    int mine = 0;
    const int tag = 0;
    app().SetOnMinimize([&] { ++mine; }, &tag);
    app().SetOnRestore([&] { ++mine; }, &tag);
    app().ClearNotificationsOf(nullptr);
    EXPECT_TRUE(app().HasOnMinimize());
    app().ClearNotificationsOf(&tag);
    EXPECT_FALSE(app().HasOnMinimize());
    EXPECT_FALSE(app().HasOnRestore());
}

TEST_F(ApplicationTest, PopupMenuShowsTheOwnersMenuWhileItExists) {
    qz::PopupMenu popup;
    auto* menu = new QMenu;
    popup.UseMenu(menu);
    EXPECT_EQ(popup.Menu(), menu);
    delete menu;
    EXPECT_NE(popup.Menu(), nullptr);
}

// A list's view icons are made once per image: every row and every refill
// gets the same pixmap, and a changed image a new one.
TEST_F(ApplicationTest, ImageListMakesOneViewIconPerImage) {
    qz::ImageList images(16, 16);
    QImage red(16, 16, QImage::Format_ARGB32), blue = red;
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    images.Add(red);
    images.Add(blue);
    auto key = [&](int i) { return images.ViewIcon(i).pixmap(16, 16).cacheKey(); };
    const qint64 first = key(0);
    EXPECT_EQ(key(0), first);
    EXPECT_NE(key(1), first);
    EXPECT_EQ(images.ViewIcon(1).pixmap(16, 16).toImage().pixel(3, 3), QColor(Qt::blue).rgba());
    EXPECT_TRUE(images.ViewIcon(2).isNull());

    images.Replace(0, blue);
    EXPECT_NE(key(0), first);
    EXPECT_EQ(images.ViewIcon(0).pixmap(16, 16).toImage().pixel(3, 3), QColor(Qt::blue).rgba());
}

}  // namespace
