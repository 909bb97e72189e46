// The main form's creation and the skeletons of the other forms.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <cstdlib>

#include "app/core/AppState.h"
#include "app/forms/Easyconfig.h"
#include "app/forms/Main.h"
#include "app/forms/Networkproperty.h"
#include "app/forms/Networkproperty_2.h"
#include "app/forms/Startup.h"
#include "app/forms/TuvKB_LCD.h"
#include "platform/framework/application.h"
#include "platform/osinfo/osinfo.h"
#include "platform/registry/registry.h"
#include "tests/support/private_env.h"
#include "tests/support/qt_app.h"

namespace {

// Fixture for form creation; a single QApplication is shared by the whole suite.
class FormsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qz::test::EnsureApplication<QApplication>(); }
    void SetUp() override {
        ::unsetenv("QZWLAN_MACHINE_READONLY");
        qz::reg::ResetForTest();
        qz::wm::ResetForTest();
        // The screen size is fixed so ScreenWidth and ScreenHeight can be checked exactly.
        qz::osinfo::SetScreen({1280, 1024});
        qz::Application::Instance().ResetForTest();
        ResetAppStateForTest();
    }
    void TearDown() override {
        // Teardown releases the single-instance claim and resets the application, OS info,
        // registry and window manager.
        ReleaseSingleInstanceForTest();
        qz::Application::Instance().ResetForTest();
        ::unsetenv("QZWLAN_MACHINE_READONLY");
        qz::osinfo::ResetForTest();
        qz::reg::ResetForTest();
        qz::wm::ResetForTest();
    }
    qz::test::PrivateEnvironment env_;
};

TEST_F(FormsTest, MainFormIsCreatedOffScreenWithoutTaskbarButton) {
    struct Row {
        bool readOnlyMachine;
        const char* osVersion;
        bool zeroConfigEnabled;
        std::uint8_t notWindows2000;
    } rows[] = {
        {false, "2.5.0.2195", true, 0},  // administrator on Windows 2000
        {true, "2.5.1.2600 Service Pack 2", false, 1},
        {true, nullptr, false, 1},  // unknown version
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.osVersion ? row.osVersion : "unknown");
        // The variable is set before the registry reset, so the reset sees a read-only machine
        // hive.
        if (row.readOnlyMachine)
            ::setenv("QZWLAN_MACHINE_READONLY", "1", 1);
        qz::reg::ResetForTest();
        qz::osinfo::SetOsVersionForTest(row.osVersion ? qz::osinfo::ParseOsVersion(row.osVersion)
                                                      : std::nullopt);
        qz::Application& app = qz::Application::Instance();
        app.ResetForTest();
        {
            TMain_Form form;
            EXPECT_TRUE(CreateMainForm(form, {"QzWlan"}));
            EXPECT_FALSE(app.Terminated());
            EXPECT_TRUE(app.ShowMainForm());
            EXPECT_FALSE(form.isVisible());
            // The form is created hidden at (-3000, -3000), off any screen.
            EXPECT_EQ(form.pos(), QPoint(-3000, -3000));
            EXPECT_EQ(form.width(), 480);
            EXPECT_EQ(form.size(), QSize(480, 585));
            EXPECT_FALSE(form.windowFlags().testFlag(Qt::Tool));
            EXPECT_EQ(form.windowTitle(), "QUENZOR 11n USB Wireless LAN Utility");
            EXPECT_EQ(app.Title(), "QUENZOR 11n USB Wireless LAN Utility");
            auto* zeroConfig = form.findChild<QAction*>("UseZeroConfig1");
            ASSERT_NE(zeroConfig, nullptr);
            EXPECT_EQ(zeroConfig->isEnabled(), row.zeroConfigEnabled);
            // A read-only machine hive gives IsAdministrator 0, and a writable one gives 1.
            EXPECT_EQ(IsAdministrator, row.readOnlyMachine ? 0 : 1);
            // Only the row for build 2195 reports 0; an unknown version counts as not Windows
            // 2000.
            EXPECT_EQ(NotWindows2000.load(), row.notWindows2000);
            EXPECT_EQ(BringUpPending, 1);
            EXPECT_EQ(ScreenWidth, 1280);
            EXPECT_EQ(ScreenHeight, 1024);
            ASSERT_FALSE(ProgramFolder.empty());
            EXPECT_EQ(ProgramFolder.back(), '/');
            EXPECT_EQ(SkinFolder, ProgramFolder + "skin/");
            EXPECT_EQ(form.Tray_PopupMenu->actions().size(), 5);
            // The main window is addressable by its class and title.
            EXPECT_EQ(qz::wm::FindWindow("TMain_Form", "QUENZOR 11n USB Wireless LAN Utility"),
                      form.Handle());
        }
        // Released for each row, so each row's CreateMainForm starts without the previous row's
        // claim.
        ReleaseSingleInstanceForTest();
        ::unsetenv("QZWLAN_MACHINE_READONLY");
    }
}

// The other forms are only constructed here, never shown, to check their names, captions, sizes
// and window flags.
TEST_F(FormsTest, SkeletonsHaveTheirSizesAndCaptions) {
    TProperties_Page properties;
    TSetup_Form setup;
    TTuvKB_LCD_Form panel;
    TProperties_Page_2 properties2;
    EXPECT_EQ(properties.objectName(), "TProperties_Page");
    EXPECT_EQ(properties.windowTitle(), "Wireless Network Properties");
    EXPECT_EQ(properties2.objectName(), "TProperties_Page_2");
    EXPECT_EQ(properties2.windowTitle(), "Wireless Network Properties");
    EXPECT_EQ(setup.size(), QSize(420, 300));
    EXPECT_EQ(panel.size(), QSize(480, 800));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

}  // namespace
