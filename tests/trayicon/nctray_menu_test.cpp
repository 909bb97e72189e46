// The tray icon with a real popup menu (Qt offscreen): a component freed
// while its menu is up, by one of the menu's items, by its owner going or by
// a timer, leaves nothing that touches it afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/application.h"
#include "platform/framework/popupmenu.h"
#include "platform/shell/notifyicon.h"
#include "platform/winmsg/winmsg.h"
#include "tests/support/private_env.h"
#include "tests/support/qt_app.h"
#include "trayicon/NcTray.h"

namespace {

// A form as a program has one: it owns its popup menu and its tray icon.
struct Form : QWidget {
    std::unique_ptr<qz::PopupMenu> menu = std::make_unique<qz::PopupMenu>(this);
    std::unique_ptr<TNcTrayIcon> tray = std::make_unique<TNcTrayIcon>(this);
};

class TrayMenuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        env = new qz::test::PrivateEnvironment;
        qz::wm::ResetForTest();
        qz::test::EnsureApplication<QApplication>();
    }
    static inline qz::test::PrivateEnvironment* env = nullptr;

    void SetUp() override {
        qz::shell::SetShellVersion(6);
        qz::Application::Instance().ResetForTest();
        qz::PopupMenu::SetPopupHookForTest({});
    }
    void TearDown() override {
        qz::shell::ResetShellVersion();
        qz::Application::Instance().ResetForTest();
    }

    // Runs `whileUp` once the menu is up, from the event loop the menu runs.
    static void WhenTheMenuIsUp(std::function<void(QMenu&)> whileUp) {
        QTimer::singleShot(0, [whileUp] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr) << "no menu is up";
            whileUp(*menu);
        });
    }
    // The user picks the item: the menu closes and the item is triggered.
    static void Choose(QMenu& menu, QAction* item) {
        menu.setActiveAction(item);
        QTest::keyClick(&menu, Qt::Key_Return);
    }
    static void RightClick(const TNcTrayIcon& tray) {
        ASSERT_TRUE(qz::wm::PostMessage(tray.Handle(), TNcTrayIcon::CallbackMessage, 0,
                                        qz::shell::WM_RBUTTONDOWN));
        ASSERT_TRUE(qz::wm::PostMessage(tray.Handle(), TNcTrayIcon::CallbackMessage, 0,
                                        qz::shell::WM_RBUTTONUP));
        qz::wm::DispatchPending();
    }
    static void RunPending() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    qz::shell::ScopedRecordingBackend rec;
};

TEST_F(TrayMenuTest, TrayComponentDeletedFromItsOwnMenu) {
    enum Deleter {
        ItemDeletesTheComponent,
        ItemDeletesTheForm,
        TimerDeletesTheComponent,
        TimerDeletesTheForm
    };
    struct Case {
        const char* name;
        Deleter deleter;
        std::vector<std::string> log;
    } cases[] = {
        // A live component keeps its order: the menu, then the click's
        // event; the chosen item's command comes after, as a posted one.
        {"an item deletes the component", ItemDeletesTheComponent, {"menu", "event", "item"}},
        {"an item deletes the owning form", ItemDeletesTheForm, {"menu", "event", "item"}},
        // Gone while the menu is up: nothing of it runs afterwards.
        {"a timer deletes the component", TimerDeletesTheComponent, {"menu", "deleted"}},
        {"a timer deletes the owning form", TimerDeletesTheForm, {"menu", "deleted"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = std::make_unique<Form>();
        std::vector<std::string> log;
        auto deleteIt = [&] {
            if (c.deleter == ItemDeletesTheForm || c.deleter == TimerDeletesTheForm)
                form.reset();
            else
                form->tray.reset();
        };
        QAction* item = form->menu->AddItem("Quit", [&] {
            log.push_back("item");
            deleteIt();
        });
        ASSERT_NE(item, nullptr);
        form->menu->AddItem("Other", {});
        TNcTrayIcon& tray = *form->tray;
        tray.SetPopupMenu(form->menu.get());
        tray.OnRButtonDown = [&](qz::Component*) { log.push_back("down"); };
        tray.OnRButtonUp = [&](qz::Component*) { log.push_back("event"); };
        tray.OnRestoreApp = [&](qz::Component*) { log.push_back("restore"); };
        tray.Loaded();
        log.clear();

        const bool byTimer =
            c.deleter == TimerDeletesTheComponent || c.deleter == TimerDeletesTheForm;
        WhenTheMenuIsUp([&](QMenu& menu) {
            log.push_back("menu");
            if (byTimer) {
                const QPointer<QMenu> up(&menu);  // goes with the form
                deleteIt();
                log.push_back("deleted");
                if (up)
                    QTest::keyClick(up.data(), Qt::Key_Escape);
            } else {
                Choose(menu, item);
            }
        });
        RightClick(tray);
        RunPending();
        // The right button's press came first; it has no part in the menu.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), "down");
        log.erase(log.begin());
        EXPECT_EQ(log, c.log);
        if (c.deleter == ItemDeletesTheForm || c.deleter == TimerDeletesTheForm) {
            EXPECT_EQ(form, nullptr);
        } else {
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->tray, nullptr);
        }
        // The program goes on: a new component pops its menu up again.
        Form next;
        int shown = 0;
        next.tray->SetPopupMenu(next.menu.get());
        next.menu->AddItem("Again", {});
        WhenTheMenuIsUp([&](QMenu& menu) {
            ++shown;
            QTest::keyClick(&menu, Qt::Key_Escape);
        });
        RightClick(*next.tray);
        EXPECT_EQ(shown, 1);
    }
}

// A caller's tray menu may have submenus: the chosen item runs once, after
// the menu has closed, at any depth.
TEST_F(TrayMenuTest, SubmenuItemsRunOnce) {
    for (int depth : {0, 1, 2}) {
        SCOPED_TRACE(depth);
        Form form;
        form.tray->SetPopupMenu(form.menu.get());
        std::vector<QMenu*> path{form.menu->Menu()};
        path.front()->addAction("Before");
        for (int i = 0; i < depth; ++i)
            path.push_back(path.back()->addMenu("More"));
        QAction* item = path.back()->addAction("Item");
        item->setCheckable(true);
        int runs = 0, toggles = 0;
        bool menuUp = false;
        QObject::connect(item, &QAction::triggered, [&] {
            ++runs;
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the menu is closed";
        });
        QObject::connect(item, &QAction::toggled, [&] { ++toggles; });
        // Opens one submenu after the other, then chooses the item.
        std::function<void(QMenu&, std::size_t)> walk = [&](QMenu& menu, std::size_t level) {
            if (level + 1 == path.size()) {
                Choose(menu, item);
                return;
            }
            menu.setActiveAction(path[level + 1]->menuAction());
            QTest::keyClick(&menu, Qt::Key_Right);
            WhenTheMenuIsUp([&, level](QMenu& up) {
                EXPECT_EQ(&up, path[level + 1]);
                walk(up, level + 1);
            });
        };
        WhenTheMenuIsUp([&](QMenu& top) {
            menuUp = true;
            walk(top, 0);
        });
        RightClick(*form.tray);
        RunPending();
        EXPECT_TRUE(menuUp);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(toggles, 1);
        EXPECT_TRUE(item->isChecked());
        // Every item answers its own triggers again afterwards.
        item->trigger();
        EXPECT_EQ(runs, 2);
    }
}

}  // namespace
