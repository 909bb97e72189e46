#include "platform/framework/application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <QWindow>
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

    // To the tray: withdrawn, not minimised, and it stays so.
    app().Minimize();
    app().Minimize();  // no change, no notification
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(minimized, 1);
    app().HideWindow();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.isVisible());

    app().Restore();
    app().RestoreWindow();
    app().Restore();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
    EXPECT_EQ(restored, 1);
    EXPECT_FALSE(app().Minimized());

    // Minimised with the taskbar presence kept: in the taskbar, minimised.
    app().Minimize();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.isMinimized());
    app().Restore();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
    EXPECT_EQ(restored, 2);
}

// The window system's own state changes, as the offscreen platform makes
// them, through the event path a window manager's reports take.
TEST_F(ApplicationTest, WindowSystemStatesReachTheApplication) {
    QWidget form;
    QWidget dialog;
    dialog.setWindowTitle("dialog");
    int minimized = 0, restored = 0;
    app().SetOnMinimize([&] {
        ++minimized;
        app().HideWindow();  // as the tray does
    });
    app().SetOnRestore([&] { ++restored; });
    const auto windowSystemSays = [](QWidget& w, Qt::WindowStates state) {
        w.windowHandle()->setWindowStates(state);
        QCoreApplication::processEvents();
    };
    form.show();
    dialog.show();
    QCoreApplication::processEvents();

    // The user's minimise, at once after a show, and again at once after
    // each restore: each goes to the tray.
    for (int cycle = 1; cycle <= 3; ++cycle) {
        SCOPED_TRACE(cycle);
        windowSystemSays(form, Qt::WindowMinimized);
        EXPECT_EQ(minimized, cycle);
        EXPECT_FALSE(form.isVisible());
        EXPECT_FALSE(dialog.isVisible());
        // A report about a withdrawn window is nobody's.
        windowSystemSays(form, Qt::WindowNoState);
        EXPECT_EQ(restored, cycle - 1);
        EXPECT_FALSE(form.isVisible());

        app().Restore();
        app().RestoreWindow();
        EXPECT_EQ(restored, cycle);
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(form.isMinimized());
        QCoreApplication::processEvents();
        EXPECT_EQ(app().Requests().back(), "RestoreWindow");
    }

    // A minimised state that reaches a window the program has just mapped,
    // before it ever showed, is not the user's: it is asked to show again.
    dialog.hide();
    QCoreApplication::processEvents();
    dialog.windowHandle()->setWindowStates(Qt::WindowMinimized);
    dialog.show();
    for (int i = 0; i < 3; ++i)  // the report, then the request it answers with
        QCoreApplication::processEvents();
    EXPECT_EQ(minimized, 3);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isMinimized());

    // The window system says the window is minimised while the program
    // believes it shows: a restore road brings it back all the same.
    app().SetOnMinimize(nullptr);
    windowSystemSays(form, Qt::WindowMinimized);
    EXPECT_TRUE(app().Minimized());
    app().Restore();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
    EXPECT_FALSE(app().Minimized());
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

// A modal form takes the input from the program's other forms, and from
// them only: a window that is no form (the tray icon's) still answers.
TEST_F(ApplicationTest, AModalFormBlocksTheOtherFormsOnly) {
    struct Window {
        explicit Window(Qt::WindowFlags flags = Qt::Window) : widget(nullptr, flags) {
            button = new QPushButton("OK", &widget);
            QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
            widget.show();
        }
        void Click() {
            QTest::mouseClick(widget.windowHandle(), Qt::LeftButton, {},
                              button->geometry().center());
        }
        QWidget widget;
        QPushButton* button;
        int clicks = 0;
    };
    Window main;
    Window icon(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    QWidget sub;
    qz::ShowModal(&sub, &main.widget);
    ASSERT_EQ(qz::ModalForm(), &sub);
    main.Click();
    icon.Click();
    EXPECT_EQ(main.clicks, 0);
    EXPECT_EQ(icon.clicks, 1);
    sub.hide();
    EXPECT_EQ(qz::ModalForm(), nullptr);
    main.Click();
    EXPECT_EQ(main.clicks, 1);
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
