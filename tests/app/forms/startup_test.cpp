// The start-up unit: forms built without touching the system, and a second
// start restoring the first instance through its application window.
#include "app/forms/Startup.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "app/core/AppState.h"
#include "app/forms/Main.h"
#include "platform/framework/application.h"
#include "platform/osinfo/osinfo.h"
#include "platform/registry/registry.h"
#include "platform/shell/notifyicon.h"
#include "tests/support/private_env.h"
#include "tests/support/qt_app.h"
#include "trayicon/NcCommon.h"
#include "trayicon/NcTray.h"
#include "trayicon/NcUxTheme.h"

namespace {

// The same title the single-instance lock and the application window use.
constexpr char kTitle[] = "QUENZOR 11n USB Wireless LAN Utility";

class StartupTest : public ::testing::Test {
protected:
    // The forms are widgets, so the suite needs a QApplication rather than a core application.
    static void SetUpTestSuite() { qz::test::EnsureApplication<QApplication>(); }
    // Registry, window layer, application singleton and application state are all reset before
    // each test, so nothing carries over between tests through the singleton.
    void SetUp() override {
        qz::reg::ResetForTest();
        qz::wm::ResetForTest();
        qz::Application::Instance().ResetForTest();
        ResetAppStateForTest();
    }
    void TearDown() override {
        // Drops any single-instance lock the code under test took, before the other layers are
        // reset.
        ReleaseSingleInstanceForTest();
        qz::Application::Instance().ResetForTest();
        qz::reg::ResetForTest();
        qz::wm::ResetForTest();
    }
    qz::test::PrivateEnvironment env_;
};

TEST_F(StartupTest, TheMainFormIsBuiltWithoutLockOrRegistryWrite) {
    qz::osinfo::SetUserNameForTest(std::string("tester"));
    {
        TMain_Form form;
        EXPECT_EQ(form.windowTitle(), kTitle);
        EXPECT_FALSE(form.Handle());
        // The lock is still free for a first instance.
        EXPECT_NE(qz::wm::InstanceLock::TryTake(kTitle), nullptr);
    }
    qz::reg::HKey key;
    EXPECT_NE(
        qz::reg::RegOpenKeyEx(qz::reg::Hive::CurrentUser, "SOFTWARE\\HZX7300Pro\\tester", key),
        qz::reg::ERROR_SUCCESS);
    EXPECT_NE(qz::reg::RegOpenKeyEx(qz::reg::Hive::LocalMachine, "SOFTWARE\\HZX7300UISta", key),
              qz::reg::ERROR_SUCCESS);
    // An empty ProfileKeyPath and a zero BringUpPending show that construction left the start-up
    // globals as they were.
    EXPECT_TRUE(ProfileKeyPath.empty());
    EXPECT_EQ(BringUpPending, 0);
    qz::osinfo::ResetForTest();
}

TEST_F(StartupTest, SecondStartRestoresTheFirstHiddenInTheTray) {
    // The tray calls are recorded by the scoped backend instead of reaching a real tray.
    qz::shell::ScopedRecordingBackend tray_backend;
    qz::Application& app = qz::Application::Instance();
    TMain_Form form;
    form.setWindowFlag(Qt::Tool, true);
    app.RegisterForm(&form);
    app.SetTitle(kTitle);
    app.CreateHandle();
    form.show();

    TNcTrayIcon tray;
    tray.Loaded();
    int restored = 0;
    tray.OnRestoreApp = [&](qz::Component*) { ++restored; };
    // Hiding to the tray sets up the state the second start must undo. The ASSERT checks that the
    // form really went hidden.
    tray.MinimizeApp();
    ASSERT_FALSE(form.isVisible());

    // What a second start sends to the application window it finds.
    const qz::wm::Hwnd first = qz::wm::FindWindow("TApplication", kTitle);
    ASSERT_EQ(first, app.Handle());
    EXPECT_TRUE(qz::wm::IsIconic(first));
    // BringForward is what a second start sends to the window it found. DispatchPending then
    // handles the queued messages in this process, so the restore is finished before the checks
    // below.
    BringForward(first);
    qz::wm::DispatchPending();

    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
    EXPECT_FALSE(app.Minimized());
    EXPECT_FALSE(app.WindowHidden());
    // The tray's restore callback must fire exactly once.
    EXPECT_EQ(restored, 1);
    EXPECT_FALSE(qz::wm::IsIconic(first));
}

TEST_F(StartupTest, TheRequestLogStaysBounded) {
    qz::Application& app = qz::Application::Instance();
    // 1000 requests far exceed the cap, so the log must have dropped old entries and stopped at
    // kMaxRequests.
    for (int i = 0; i < 1000; ++i)
        app.Minimize();
    EXPECT_EQ(app.Requests().size(), qz::Application::kMaxRequests);
}

TEST_F(StartupTest, TheEntryRunsTheTrayLibraryStartUpsOnce) {
    qz::reg::HKey key;
    ASSERT_EQ(
        qz::reg::RegCreateKey(qz::reg::Hive::CurrentUser,
                              "Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager", key),
        qz::reg::ERROR_SUCCESS);
    // The color name chosen here must read back as xpcsSilver. Starting from false and xpcsBlue, a
    // value left as it was would show that the entry did not run the tray start-ups.
    qz::reg::RegSetString(key, "ColorName", "Metallic");
    FullColorSupported = false;
    CurrentXPColorScheme = xpcsBlue;
    // Another instance holds the lock: the entry stops before the message loop.
    auto other = qz::wm::InstanceLock::TryTake(kTitle);
    ASSERT_TRUE(other);
    // With the lock held by `other`, the entry returns 0 before the message loop, but only after
    // the tray library's start-ups have run.
    EXPECT_EQ(ProgramEntry(), 0);
    EXPECT_EQ(CurrentXPColorScheme, xpcsSilver);
    EXPECT_EQ(FullColorSupported, qz::osinfo::PrimaryMonitor().depth > 8);
    // A zero reference count means the entry also ran the matching shutdowns.
    EXPECT_EQ(ThemeLibraryReferences(), 0);
    // The unit's count went back to 0: a later start-up reads again.
    qz::reg::RegSetString(key, "ColorName", "Homestead");
    // A second start-up reads the registry again, so the new color name now gives xpcsGreen. The
    // shutdown balances it.
    NcCommonStartup();
    EXPECT_EQ(CurrentXPColorScheme, xpcsGreen);
    NcCommonShutdown();
}

TEST_F(StartupTest, QuitSwitchInAnyCase) {
    // The first argument is taken as the program's name and skipped. The switch matches /q in
    // either case and only as the whole argument, so "/quit" does not match.
    EXPECT_TRUE(CommandLineAsksToQuit({"QzWlan", "/Q"}));
    EXPECT_TRUE(CommandLineAsksToQuit({"QzWlan", "x", "/q"}));
    EXPECT_FALSE(CommandLineAsksToQuit({"/q"}));  // the program's own name
    EXPECT_FALSE(CommandLineAsksToQuit({"QzWlan", "/quit"}));
}

}  // namespace
