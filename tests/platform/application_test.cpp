#include "platform/framework/application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QWidget>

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
    int minimized = 0, restored = 0;
    app().SetOnMinimize([&] { ++minimized; });
    app().SetOnRestore([&] { ++restored; });
    form.showMinimized();
    other.showMinimized();
    EXPECT_EQ(minimized, 1);
    EXPECT_TRUE(app().Minimized());
    form.showNormal();
    EXPECT_EQ(restored, 1);
    EXPECT_FALSE(app().Minimized());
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
