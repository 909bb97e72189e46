// The main form on the simulated adapter: bring-up, the adapter's coming and
// going, radio, power and session events, the host product's questions, the
// small display's place and IP release/renew. Virtual clock, recording tray,
// scripted message boxes; the launcher and ACPI windows live in this process.
#include "tests/app/forms/mainform_fixture.h"

namespace {

using namespace mainform;
// ---- bring-up -------------------------------------------------------------------

TEST_F(MainFormTest, BringUpTable) {
    // The driver calls expected at the bring-up tick for one present adapter with nothing stored.
    const std::vector<std::string> one = {
        "QZ_GetAdapterList", "QZ_GetAdapterList", "QZ_SetDefaultAdapterIndex", "QZ_Initialize",
        "QZ_SetRadioOff", "QZ_EnableZeroConfig", "QZ_IsXPConfig",
        // the first round of the automatic connection, with nothing stored
        "QZ_GetStatusMediaStatus", "QZ_GetStatusLinkInfo", "QZ_SiteSurveyEx"};
    struct Row {
        const char* name;
        std::string air;
        bool firstRun = false;
        bool windows2000 = false;
        bool profile = false;
        std::vector<std::string> calls;
        // Expected AdapterReady, AdapterMissing, AdapterDisabledInDeviceManager and BringUpPending
        // three seconds after creation.
        int ready, missing, disabled, pending;
        bool information, cardfind, zeroConfig, autoLink;
        int page;
        int icon;               // after two ticks of the tray timer
        const char* panelText;  // null: no panel
        int adaptersListed;
    } rows[] = {
        {"no adapter",
         Air(Adapter(0, R"(, "present": false)")),
         false,
         false,
         false,
         {"QZ_GetAdapterList"},
         0,
         1,
         0,
         1,
         false,
         true,
         false,
         false,
         kPageAvailableNetwork,
         kTrayNoAdapter,
         kNoCardBiosText,
         0},
        {"one", kOneAdapter, false, false, false, one, 1, 0, 0, 0, true, false, true, true,
         kPageAvailableNetwork, kTrayNotLinked, nullptr, 1},
        {"one disabled",
         Air(Adapter(0, R"(, "disabled": true)")),
         false,
         false,
         false,
         {"QZ_GetAdapterList", "QZ_GetAdapterList", "QZ_SetDefaultAdapterIndex", "QZ_Initialize"},
         0,
         0,
         1,
         1,
         false,
         true,
         false,
         false,
         kPageAvailableNetwork,
         kTrayNoAdapter,
         kNoCardDeviceManagerText,
         1},
        {"two",
         Air(Adapter(0) + "," + Adapter(1)),
         false,
         false,
         false,
         {"QZ_GetAdapterList"},
         0,
         0,
         0,
         0,
         false,
         false,
         false,
         false,
         kPageGeneral,
         kTrayNotLinked,
         nullptr,
         2},
        {"first run with a profile",
         kOneAdapter,
         true,
         false,
         true,
         {"QZ_GetAdapterList", "QZ_GetAdapterList", "QZ_SetDefaultAdapterIndex", "QZ_Initialize",
          "QZ_SetWirelessMode", "QZ_SetAdhocDefaultWirelessMode", "QZ_SetRadioOff",
          "QZ_EnableZeroConfig", "QZ_IsXPConfig",
          // the first round of the automatic connection: the profile's network is in range
          "QZ_GetStatusMediaStatus", "QZ_GetStatusLinkInfo", "QZ_SiteSurveyEx",
          "QZ_Set802_1xStatus", "QZ_GetStatusLinkInfo", "QZ_AP_GetIsAPMode", "QZ_CustomRequest",
          "QZ_REMOVE_PSK_CONX", "QZ_SetNetworkType", "QZ_SetChannel", "QZ_GetPowerSaveMode",
          "QZ_SetPowerSaveMode", "QZ_GetRates", "QZ_SetRates", "QZ_GetPreambleMode",
          "QZ_SetPreambleMode", "QZ_SetPrivacy", "QZ_SetAuthenticaionMode", "QZ_SetMHSecurityInfo",
          "QZ_SetSSID"},
         1,
         0,
         0,
         0,
         true,
         false,
         true,
         true,
         kPageGeneral,
         kTrayNotLinked,
         nullptr,
         1},
        {"Windows 2000",
         kOneAdapter,
         false,
         true,
         false,
         {"QZ_GetAdapterList", "QZ_GetAdapterList", "QZ_SetDefaultAdapterIndex", "QZ_Initialize",
          "QZ_SetRadioOff", "QZ_GetStatusMediaStatus", "QZ_GetStatusLinkInfo", "QZ_SiteSurveyEx"},
         1,
         0,
         0,
         0,
         true,
         false,
         false,
         true,
         kPageAvailableNetwork,
         kTrayNotLinked,
         nullptr,
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        // Set before Start so creation and the bring-up see them.
        FirstRunAfterInstall = row.firstRun ? 1 : 0;
        NotWindows2000 = row.windows2000 ? 0 : 1;
        if (row.profile) {
            // One stored profile whose SSID matches the air's open network, so the first automatic
            // round goes on to connect, giving the long call list.
            ProfileRecord p{};
            qz::SetFieldText(p.name, "Home");
            qz::SetFieldText(p.ssid, "Open");
            ASSERT_TRUE(SaveProfiles(&p, 1));
        }
        TMain_Form& form = Start(row.air);
        // The bring-up runs one second after creation; CallsAt keeps only the GUI thread's calls
        // made in exactly that millisecond.
        const qz::Millis created = clock_.Now();
        clock_.RunFor(1000);
        EXPECT_EQ(CallsAt(created + 1000), row.calls);
        // Two seconds more cover the wait after the bring-up, matching the 3000 ms used by
        // BroughtUp.
        clock_.RunFor(2000);
        EXPECT_EQ(AdapterReady.load(), row.ready);
        EXPECT_EQ(AdapterMissing, row.missing);
        EXPECT_EQ(AdapterDisabledInDeviceManager, row.disabled);
        EXPECT_EQ(BringUpPending, row.pending);
        EXPECT_FALSE(form.Formactivetimer.Enabled());
        EXPECT_EQ(form.Information_timer.Enabled(), row.information);
        // In every row the profile timer is expected to run exactly when the information timer
        // does.
        EXPECT_EQ(form.ProfileTimer.Enabled(), row.information);
        EXPECT_TRUE(form.TrayIcon_Timer.Enabled());  // the Show Tray Icon box
        EXPECT_EQ(form.Cardfindtimer.Enabled(), row.cardfind);
        EXPECT_EQ(form.ZerocfgTimer.Enabled(), row.zeroConfig);
        EXPECT_EQ(form.AutoLink_Timer.Enabled(), row.autoLink);
        EXPECT_EQ(Pages()->currentIndex(), row.page);
        EXPECT_TRUE(form.TrayIcon->Enabled());
        EXPECT_EQ(form.TrayIcon->IconIndex(), row.icon);
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(NoCardShown(), row.panelText != nullptr);
        if (row.panelText != nullptr) {
            EXPECT_EQ(NoCardText(), row.panelText);
        }
        // With two adapters nothing is brought up; both are listed and the General page waits for
        // the user to pick one.
        EXPECT_EQ(Find<QTreeWidget>("TreeView1")->topLevelItemCount(), row.adaptersListed);

        // The pending bring-ups complete through the search once the adapter
        // arrives or is enabled.
        if (row.pending == 1) {
            // Pending rows complete by making the adapter usable: plug back a missing one, or
            // enable a disabled one.
            if (row.missing == 1) {
                sim::Replug(0);
            } else {
                sim::SetDisabledInDeviceManager(0, false);
            }
            // Four seconds give the card search time to find the adapter and run the bring-up.
            clock_.RunFor(4000);
            EXPECT_EQ(AdapterReady.load(), 1);
            EXPECT_EQ(BringUpPending, 0);
            EXPECT_FALSE(form.Cardfindtimer.Enabled());
            EXPECT_TRUE(form.Information_timer.Enabled());
            EXPECT_FALSE(NoCardShown());
            EXPECT_TRUE(sim::LastSettings().initialized);
        }
    }
}

TEST_F(MainFormTest, ARefusedTrayIconLeavesTheWindowCentred) {
    // No notification area: the shell refuses every icon.
    for (int i = 0; i < 4; ++i)
        tray_->QueueResult(qz::shell::NIM_ADD, false);
    TMain_Form& form = BroughtUp();
    EXPECT_FALSE(form.TrayIcon->Enabled());
    EXPECT_TRUE(form.isVisible());
    // Centred on the 1280×1024 screen set by the fixture: 640 − 240 = 400 and 512 − 286 = 226.
    EXPECT_EQ(form.pos(), QPoint(1280 / 2 - 240, 1024 / 2 - 286));
    EXPECT_EQ(AdapterReady.load(), 1);
}

TEST_F(MainFormTest, AdapterComesAndGoes) {
    TMain_Form& form = BroughtUp();
    Link();
    properties_->show();

    // Within one second of the unplug the form shows the BIOS text, stops the profile and tray
    // timers, starts the card search and hides the properties page.
    sim::Unplug(0);
    clock_.RunFor(1000);
    EXPECT_EQ(NoCardText(), kNoCardBiosText);
    EXPECT_TRUE(NoCardShown());
    EXPECT_FALSE(form.ProfileTimer.Enabled());
    EXPECT_FALSE(form.TrayIcon_Timer.Enabled());
    EXPECT_TRUE(form.Cardfindtimer.Enabled());
    EXPECT_FALSE(properties_->isVisible());
    EXPECT_EQ(AdapterReady.load(), 0);
    EXPECT_EQ(AdapterMissing, 1);

    sim::Replug(0);
    clock_.RunFor(1000);
    EXPECT_EQ(AdapterReady.load(), 1);
    EXPECT_TRUE(sim::LastSettings().initialized);
    EXPECT_EQ(QZ_IsUnplug(), 0);
    EXPECT_FALSE(NoCardShown());
    EXPECT_TRUE(form.ProfileTimer.Enabled());
    EXPECT_TRUE(form.TrayIcon_Timer.Enabled());
    EXPECT_TRUE(form.AutoLink_Timer.Enabled());
    // After the replug the card search keeps running for two more seconds; only then do it and
    // AdapterMissing clear.
    clock_.RunFor(2000);
    EXPECT_FALSE(form.Cardfindtimer.Enabled());
    EXPECT_EQ(AdapterMissing, 0);

    // A device disabled in the device manager gets its own text and flag, and clears the same way
    // once it is enabled.
    sim::SetDisabledInDeviceManager(0, true);
    clock_.RunFor(1000);
    EXPECT_EQ(NoCardText(), kNoCardDeviceManagerText);
    EXPECT_EQ(AdapterReady.load(), 0);
    EXPECT_EQ(AdapterDisabledInDeviceManager, 1);
    sim::SetDisabledInDeviceManager(0, false);
    clock_.RunFor(1000);
    EXPECT_EQ(AdapterReady.load(), 1);
    EXPECT_TRUE(sim::LastSettings().initialized);
    EXPECT_FALSE(NoCardShown());
}

TEST_F(MainFormTest, DisableAdapterBothWays) {
    TMain_Form& form = BroughtUp();
    auto* box = Find<QCheckBox>("Disable_adapter_click");
    const qz::Millis start = clock_.Now();
    // Checking the box runs synchronously, including the 100 ms wait before the state change: no
    // time is run before the call log is read.
    box->setChecked(true);
    EXPECT_EQ(Find<QLabel>("General_status")->text(), "Adapter is Disabled..");
    EXPECT_FALSE(Pages()->isTabVisible(kPageProfile));
    EXPECT_FALSE(Pages()->isTabVisible(kPageAvailableNetwork));
    EXPECT_TRUE(box->isEnabled());
    const auto off = sim::CallsTo("QZ_NicChangeState");
    ASSERT_EQ(off.size(), 1u);
    // The adapter's GUID with state 0 switches it off; 1 switches it back on.
    EXPECT_EQ(off[0].args, std::string("\"") + kGuid0 + "\", 0");
    EXPECT_EQ(off[0].at - start, 100);
    clock_.RunFor(1000);
    EXPECT_EQ(AdapterReady.load(), 0);
    EXPECT_EQ(NoCardText(), kNoCardDeviceManagerText);

    box->setChecked(false);
    // Unchecking re-enables the adapter and reinitialises it within the click handler itself.
    EXPECT_EQ(sim::CallsTo("QZ_NicChangeState").back().args, std::string("\"") + kGuid0 + "\", 1");
    EXPECT_TRUE(Pages()->isTabVisible(kPageProfile));
    EXPECT_TRUE(sim::LastSettings().initialized);
    clock_.RunFor(1000);
    EXPECT_EQ(AdapterReady.load(), 1);
    EXPECT_FALSE(NoCardShown());
    (void)form;
}

TEST_F(MainFormTest, DisableAdapterWithoutAGuidUnchecksTheBox) {
    // With the only adapter absent there is no GUID to switch, so checking the box is undone at
    // once and nothing is sent.
    BroughtUp(Air(Adapter(0, R"(, "present": false)")));
    auto* box = Find<QCheckBox>("Disable_adapter_click");
    box->setChecked(true);
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(AdapterDisabledByUser, 0);
    EXPECT_EQ(Count("QZ_NicChangeState"), 0u);
}

TEST_F(MainFormTest, SelectionWithTwoAdapters) {
    TMain_Form& form = BroughtUp(Air(Adapter(0) + "," + Adapter(1)));
    auto* tree = Find<QTreeWidget>("TreeView1");
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "QNZ Adapter 1");

    form.TrayIconLButtonDblClick();
    EXPECT_TRUE(form.isVisible());
    // With two adapters and none initialised, opening the window shows the adapter choice page and
    // hides About.
    EXPECT_TRUE(Pages()->isTabVisible(kPageSelectCard));
    EXPECT_EQ(Pages()->currentIndex(), kPageSelectCard);
    EXPECT_FALSE(Pages()->isTabVisible(kPageAbout));

    // OK with no item selected shows an error box and initialises nothing.
    tree->setCurrentItem(nullptr);
    form.SelectCard_okClick();
    ASSERT_EQ(boxes_.Calls().size(), 1u);
    EXPECT_EQ(boxes_.Calls()[0].text, "No Wireless Adapter be selected!!");
    EXPECT_EQ(boxes_.Calls()[0].caption, "Error");
    EXPECT_EQ(Count("QZ_Initialize"), 0u);

    tree->setCurrentItem(tree->topLevelItem(1));
    form.SelectCard_okClick();
    EXPECT_EQ(SelectedAdapterName, "QNZ Adapter 1");
    const auto index = sim::CallsTo("QZ_SetDefaultAdapterIndex");
    ASSERT_EQ(index.size(), 1u);
    // The second item's index "1" reaches the driver, and only adapter 1 gets initialised.
    EXPECT_EQ(index[0].args, "1");
    EXPECT_EQ(Pages()->currentIndex(), kPageGeneral);
    EXPECT_TRUE(form.Information_timer.Enabled());
    EXPECT_EQ(AdapterReady.load(), 1);
    clock_.RunFor(3000);
    EXPECT_EQ(AdapterReady.load(), 1);
    EXPECT_TRUE(sim::LastSettings(1).initialized);
    EXPECT_FALSE(sim::LastSettings(0).initialized);
    // Initialised once, by the selection; the ticks after it find it ready
    // and start no automatic connection.
    EXPECT_EQ(Count("QZ_Initialize"), 1u);
    EXPECT_FALSE(form.AutoLink_Timer.Enabled());
    // Once one is initialised the page hides again with the window.
    form.hide();
    form.show();
    EXPECT_FALSE(Pages()->isTabVisible(kPageSelectCard));
}

// ---- window and tray --------------------------------------------------------------

TEST_F(MainFormTest, TrayOpensAndClosesTheWindow) {
    TMain_Form& form = BroughtUp();
    ASSERT_FALSE(form.isVisible());
    form.TrayIconLButtonDblClick();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(UserOpenedWindow, 1);
    // The same centred point as a refused tray icon gives: (400, 226).
    EXPECT_EQ(form.pos(), QPoint(400, 226));

    // The window manager's close button hides to the tray.
    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.TrayIcon->Enabled());

    // "Open Config Utility" opens it where the double click does.
    form.Open_utilityClick();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.pos(), QPoint(400, 226));
    form.Main_Close_BtnClick();
    EXPECT_FALSE(form.isVisible());

    // A second start restores the application window: the form opens.
    ASSERT_TRUE(qz::Application::Instance().Minimized());
    wm::ShowWindow(qz::Application::Instance().Handle(), wm::SW_RESTORE);
    clock_.RunFor(10);
    EXPECT_TRUE(form.isVisible());

    // The menu's Exit ends the program, taking the icon away.
    form.Exit1Click();
    EXPECT_FALSE(form.TrayIcon->Enabled());
    EXPECT_TRUE(qz::Application::Instance().Terminated());
    EXPECT_FALSE(form.isVisible());
}

// "Open Config Utility" restores and opens; the radio and the survey are the
// double click's business only.
TEST_F(MainFormTest, OpenConfigUtilityLeavesTheRadioOffAndSurveysNothing) {
    TMain_Form& form = BroughtUp();
    form.TurnRadioOff();
    // The survey page is made current first, so a survey would be expected if the utility ran one
    // when opened.
    Pages()->setCurrentIndex(kPageAvailableNetwork);
    clock_.RunFor(1000);
    ASSERT_EQ(RadioOff, 1);
    const std::size_t surveys = Count("QZ_SiteSurveyEx");
    const qz::Millis from = clock_.Now();
    form.Open_utilityClick();
    clock_.RunFor(3000);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(RadioOff, 1);
    EXPECT_EQ(Count("QZ_SiteSurveyEx"), surveys);
    const auto calls = CallsSince(from);
    // The utility never switches the radio back on when opened this way.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "QZ_SetRadioOff(0)"), 0);
    EXPECT_TRUE(Find<QCheckBox>("Show_Tray")->isChecked());
}

TEST_F(MainFormTest, TheTrayMenuOpensOnTheRightClick) {
    TMain_Form& form = BroughtUp();
    int popups = 0;
    // The hook counts popups instead of showing a menu; it is removed before the checks so later
    // cases show menus normally.
    qz::PopupMenu::SetPopupHookForTest([&](qz::PopupMenu&, int, int) { ++popups; });
    // Right click is delivered the way the shell does it: the tray icon's callback message with
    // the mouse message in lParam.
    wm::SendMessage(form.TrayIcon->Handle(), TNcTrayIcon::CallbackMessage, 0,
                    qz::shell::WM_RBUTTONUP);
    qz::PopupMenu::SetPopupHookForTest(nullptr);
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(form.Tray_Menu->Menu(), form.Tray_PopupMenu);
}

// ---- radio ----------------------------------------------------------------------

class RadioTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        // The ACPI window uses its title as both class and title.
        acpi_ = std::make_unique<HostWindow>(kAcpiServiceTitle, kAcpiServiceTitle);
    }
    void TearDown() override {
        acpi_.reset();
        MainFormTest::TearDown();
    }
    std::unique_ptr<HostWindow> acpi_;
};

TEST_F(RadioTest, OnAfterFiveSecondsOnlySwitchesTheRadio) {
    TMain_Form& form = BroughtUp();
    form.TurnRadioOff();
    EXPECT_EQ(RadioOff, 1);
    EXPECT_TRUE(sim::LastSettings().radioOff);
    EXPECT_EQ(form.TrayIcon->IconIndex(), kTrayRadioOff);
    EXPECT_FALSE(form.Information_timer.Enabled());
    EXPECT_FALSE(form.AutoLink_Timer.Enabled());
    // Five seconds of radio-off is short of the restart threshold exercised in the next case.
    clock_.RunFor(5000);
    const qz::Millis on = clock_.Now();
    form.TurnRadioOn();
    // The radio alone, then the automatic connection's round (no profile).
    const auto calls = CallsSince(on);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "QZ_SetRadioOff(0)");
    EXPECT_EQ(calls.back().rfind("QZ_SiteSurveyEx", 0), 0u);
    // Four calls: QZ_SetRadioOff(0), then the automatic round's QZ_GetStatusMediaStatus,
    // QZ_GetStatusLinkInfo and QZ_SiteSurveyEx.
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(Count("QZ_SET_UI_READY"), 0u);
    EXPECT_EQ(RadioOff, 0);
    EXPECT_FALSE(form.SuspendTimer.Enabled());
    EXPECT_TRUE(form.Information_timer.Enabled());
    EXPECT_TRUE(form.AutoLink_Timer.Enabled());
    clock_.RunFor(10);
    // Turning off and turning on each post one message to the ACPI service, 1988 then 1989, after
    // a short delay.
    EXPECT_EQ(acpi_->got, (std::vector<std::string>{"1988", "1989"}));
}

TEST_F(RadioTest, OnAfterTwelveSecondsRestartsTheAdapter) {
    TMain_Form& form = BroughtUp();
    form.TurnRadioOff();
    // After 10.5 s only ten ticks have elapsed, one short of the restart.
    clock_.RunFor(10500);
    EXPECT_EQ(Count("QZ_SET_UI_READY"), 0u);  // ten ticks counted
    clock_.RunFor(1000);
    // The eleventh tick asks for the restart and stops the suspend timer; it runs when the radio
    // comes back on.
    EXPECT_EQ(Count("QZ_SET_UI_READY"), 1u);  // the eleventh
    EXPECT_EQ(NicRestartPending, 1);
    EXPECT_FALSE(form.SuspendTimer.Enabled());
    clock_.RunFor(500);

    const qz::Millis on = clock_.Now();
    form.TurnRadioOn();
    auto at = [&](const char* function, const char* args) {
        for (const auto& c : sim::CallsTo(function)) {
            if (c.at >= on && c.args == args)
                return c.at - on;
        }
        // −1 marks a call that never happened after the radio-on.
        return qz::Millis{-1};
    };
    const std::string guid = std::string("\"") + kGuid0 + "\"";
    EXPECT_EQ(at("QZ_Stop", ""), 0);
    // The restart is spread out: stop at 0 ms, adapter off at 100, on at 200, then rescan,
    // bring-up and radio-on together at 300.
    EXPECT_EQ(at("QZ_NicChangeState", (guid + ", 0").c_str()), 100);
    EXPECT_EQ(at("QZ_NicChangeState", (guid + ", 1").c_str()), 200);
    EXPECT_EQ(at("QZ_Rescan", ""), 300);
    EXPECT_EQ(at("QZ_Initialize", "0"), 300);  // the bring-up
    EXPECT_EQ(at("QZ_SetRadioOff", "0"), 300);
    EXPECT_EQ(BringUpPending, 0);
    EXPECT_EQ(NicRestartPending, 0);
    EXPECT_TRUE(sim::LastSettings().initialized);
    EXPECT_FALSE(sim::LastSettings().radioOff);
    EXPECT_EQ(AdapterReady.load(), 1);
}

// The bring-up of a radio-on after a restart sends the window to the tray
// unless the user opened it, by the double click or by the menu.
TEST_F(RadioTest, OpenConfigUtilityCountsAsOpenedByTheUser) {
    const struct {
        const char* name;
        // Each road is a member function that opens the window.
        void (TMain_Form::*open)();
    } roads[] = {{"Open Config Utility", &TMain_Form::Open_utilityClick},
                 {"double click", &TMain_Form::TrayIconLButtonDblClick}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        TearDown();
        SetUp();
        TMain_Form& form = BroughtUp();
        ASSERT_FALSE(form.isVisible());
        (form.*road.open)();
        ASSERT_TRUE(form.isVisible());
        form.TurnRadioOff();
        // Eleven seconds of radio-off sets up the restart path.
        clock_.RunFor(11000);
        ASSERT_EQ(NicRestartPending, 1);
        const std::size_t initialised = Count("QZ_Initialize");
        form.TurnRadioOn();
        clock_.RunFor(1000);
        EXPECT_EQ(Count("QZ_Initialize"), initialised + 1);  // the bring-up ran
        // The window stays open because the user opened it.
        EXPECT_TRUE(form.isVisible());
    }
}

TEST_F(RadioTest, MessagesReachTheRoutinesAndTheAcpiService) {
    TMain_Form& form = BroughtUp();
    // Message 1980 turns the radio off and 1981 turns it on; 1982 after 1980 also leaves it on.
    Post(1980);
    clock_.RunFor(200);
    EXPECT_EQ(RadioOff, 1);
    Post(1981);
    clock_.RunFor(200);
    EXPECT_EQ(RadioOff, 0);
    Post(1980);
    clock_.RunFor(200);
    Post(1982);
    clock_.RunFor(200);
    EXPECT_EQ(RadioOff, 0);
    // One 1988 and 1989 pair reaches the ACPI service for each off and on cycle.
    EXPECT_EQ(acpi_->got, (std::vector<std::string>{"1988", "1989", "1988", "1989"}));

    // A radio message that arrives inside a radio routine's wait is dropped.
    Post(1981);
    // The queued 1981 would turn the radio back on if handled; it is delivered during
    // TurnRadioOff's wait and dropped, so the last driver call stays "1".
    form.TurnRadioOff();
    EXPECT_EQ(RadioOff, 1);
    EXPECT_EQ(sim::CallsTo("QZ_SetRadioOff").back().args, "1");
}

TEST_F(RadioTest, RadioRequestsWaitForTheAdapterButThePanelDoesNot) {
    TMain_Form& form = BroughtUp(Air(Adapter(0, R"(, "present": false)")));
    // With no adapter the three radio messages change nothing and reach no driver or ACPI window.
    for (wm::Msg msg : {1980u, 1981u, 1982u})
        Post(msg);
    clock_.RunFor(200);
    EXPECT_EQ(RadioOff, 0);
    EXPECT_EQ(Count("QZ_SetRadioOff"), 0u);
    EXPECT_TRUE(acpi_->got.empty());

    // 1984 shows the small display panel even without an adapter, and leaves the main window
    // hidden.
    Post(1984);
    clock_.RunFor(10);
    EXPECT_TRUE(panel_->isVisible());
    EXPECT_FALSE(form.isVisible());
}

// ---- power and session ----------------------------------------------------------

TEST_F(MainFormTest, PowerEvents) {
    enum Kind { Suspend, Resume, Other };
    const struct {
        wm::WParam code;
        Kind kind;
    } codes[] = {{0, Suspend}, {1, Suspend}, {2, Resume}, {3, Resume},  {4, Suspend}, {5, Suspend},
                 {6, Resume},  {7, Resume},  {8, Resume}, {18, Resume}, {10, Other}};
    for (const auto& code : codes) {
        for (bool radioOff : {false, true}) {
            for (bool present : {true, false}) {
                SCOPED_TRACE(testing::Message() << "PBT " << code.code << " radio off " << radioOff
                                                << " present " << present);
                TearDown();
                SetUp();
                TMain_Form& form = BroughtUp();
                if (radioOff)
                    form.TurnRadioOff();
                if (!present) {
                    sim::Unplug(0);
                    // Ten milliseconds let the form read the device change before the power event.
                    clock_.RunFor(10);  // the device change is read
                }
                const std::uint8_t readyBefore = AdapterReady.load();
                const std::size_t disassociations = Count("QZ_Disassociate");
                Post(wm::WM_POWERBROADCAST, code.code);
                clock_.RunFor(10);
                switch (code.kind) {
                    case Suspend:
                        // The radio comes back on before sleeping; otherwise
                        // the adapter lets go of its network.
                        EXPECT_EQ(RadioOff, 0);
                        EXPECT_FALSE(form.ProfileTimer.Enabled());
                        EXPECT_FALSE(form.ZerocfgTimer.Enabled());
                        // The information timer keeps running only if the radio had been off
                        // before the suspend.
                        EXPECT_EQ(form.Information_timer.Enabled(), radioOff);
                        if (!radioOff) {
                            EXPECT_EQ(AdapterReady.load(), 0);
                            // One disassociation when the adapter was ready, none when it was
                            // already unusable.
                            EXPECT_EQ(Count("QZ_Disassociate") - disassociations,
                                      readyBefore == 1 ? 1u : 0u);
                        }
                        break;
                    case Resume:
                        clock_.RunFor(2000);
                        if (present) {
                            EXPECT_EQ(AdapterReady.load(), 1);
                        }
                        // Without the adapter the resume changes nothing yet: the radio state
                        // stays, a bring-up waits and the card search runs with no tray icon.
                        EXPECT_EQ(RadioOff, present ? 0 : radioOff);
                        EXPECT_EQ(BringUpPending, present ? 0 : 1);
                        EXPECT_EQ(form.Information_timer.Enabled(), present || !radioOff);
                        EXPECT_EQ(form.Cardfindtimer.Enabled(), !present);
                        EXPECT_EQ(form.TrayIcon->Enabled(), present);
                        if (!present) {
                            // It completes when the adapter returns.
                            sim::Replug(0);
                            clock_.RunFor(4000);
                            EXPECT_EQ(AdapterReady.load(), 1);
                            EXPECT_TRUE(form.TrayIcon->Enabled());
                            EXPECT_TRUE(form.ProfileTimer.Enabled());
                        }
                        break;
                    case Other:
                        EXPECT_EQ(RadioOff, radioOff ? 1 : 0);
                        EXPECT_EQ(AdapterReady.load(), readyBefore);
                        EXPECT_EQ(Count("QZ_Disassociate"), disassociations);
                        break;
                }
            }
        }
    }
}

TEST_F(MainFormTest, SessionEventsOfOwnSessionOnly) {
    qz::osinfo::SetSessionIdForTest(3);
    TMain_Form& form = BroughtUp();
    // A broadcast for session 1 does not concern this process's session 3, so nothing stops.
    wm::BroadcastMessage(wm::WM_WTSSESSION_CHANGE, wm::WTS_CONSOLE_DISCONNECT, 1,
                         wm::BroadcastScope::Process);
    clock_.RunFor(10);
    EXPECT_EQ(Count("QZ_Stop"), 0u);
    EXPECT_EQ(AdapterReady.load(), 1);

    Post(wm::WM_WTSSESSION_CHANGE, wm::WTS_CONSOLE_DISCONNECT, 3);
    // Disconnecting this session stops the adapter and turns off the four timers listed below.
    clock_.RunFor(3000);
    EXPECT_EQ(Count("QZ_Stop"), 1u);
    EXPECT_EQ(AdapterReady.load(), 0);
    EXPECT_FALSE(sim::LastSettings().initialized);
    for (const qz::AppTimer* t :
         {&form.Information_timer, &form.ProfileTimer, &form.TrayIcon_Timer, &form.ZerocfgTimer}) {
        EXPECT_FALSE(t->Enabled());
    }

    // Reconnecting another session leaves the adapter down; only session 3's reconnect brings it
    // back.
    Post(wm::WM_WTSSESSION_CHANGE, wm::WTS_CONSOLE_CONNECT, 2);
    clock_.RunFor(3000);
    EXPECT_EQ(AdapterReady.load(), 0);
    Post(wm::WM_WTSSESSION_CHANGE, wm::WTS_CONSOLE_CONNECT, 3);
    clock_.RunFor(3000);
    EXPECT_EQ(AdapterReady.load(), 1);
    EXPECT_TRUE(sim::LastSettings().initialized);
    EXPECT_TRUE(form.Information_timer.Enabled());
}

// ---- the launcher ---------------------------------------------------------------

class LauncherTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        // The launcher window is found by its class; its title is empty.
        launcher_ = std::make_unique<HostWindow>(kLauncherClass, "");
    }
    void TearDown() override {
        launcher_.reset();
        MainFormTest::TearDown();
    }
    // Clears what the launcher holds, posts one question and gives the form 10 ms. Returns the
    // single answer's registered name, or "(none)" if nothing came.
    std::string Ask(wm::Msg question) {
        launcher_->got.clear();
        Post(question);
        clock_.RunFor(10);
        EXPECT_LE(launcher_->got.size(), 1u);
        return launcher_->got.empty() ? "(none)" : launcher_->got[0];
    }
    std::unique_ptr<HostWindow> launcher_;
};

TEST_F(LauncherTest, StatusAnswers) {
    BroughtUp(Air(Adapter(0, R"(, "present": false)")));
    // 1983 asks for the adapter's status.
    EXPECT_EQ(Ask(1983), "WLAN_Status_NoCard");
    AdapterMissing = 0;
    // With the missing flag cleared by hand and no adapter ready, no status applies and nothing is
    // sent.
    EXPECT_EQ(Ask(1983), "(none)");
    TearDown();
    SetUp();
    BroughtUp(Air(Adapter(0, R"(, "disabled": true)")));
    EXPECT_EQ(Ask(1983), "WLAN_Status_Disable");

    TearDown();
    SetUp();
    TMain_Form& form = BroughtUp();
    EXPECT_EQ(Ask(1983), "WLAN_Status_Checking");
    Link();
    // Linked but not known to reach the internet; setting InternetReachable turns the answer to
    // Connected.
    EXPECT_EQ(Ask(1983), "WLAN_Status_LinkInternet");
    InternetReachable = 1;
    EXPECT_EQ(Ask(1983), "WLAN_Status_Connected");
    QZ_Disassociate();
    QZ_SetNetworkType(0);
    // Joining the IBSS network after switching network type answers ad-hoc mode.
    Link("Party");
    EXPECT_EQ(Ask(1983), "WLAN_Status_AdHocMode");
    form.TurnRadioOff();
    EXPECT_EQ(Ask(1983), "WLAN_Status_RFOFF");

    // Nobody listening: nothing is sent and nothing breaks.
    launcher_.reset();
    Post(1983);
    clock_.RunFor(10);
}

TEST_F(LauncherTest, CompareAnswers) {
    struct Row {
        const char* name;
        bool networks;
        const char* profileSsid;  // null: no profile
        const char* answer;
    } rows[] = {
        {"no profiles", true, nullptr, "MarvokZPDLauncher_WLANCompare_No"},
        {"empty survey", false, "Open", "MarvokZPDLauncher_WLANCompare_No"},
        {"match", true, "Open", "MarvokZPDLauncher_WLANCompare_YES"},
        {"case differs", true, "open", "MarvokZPDLauncher_WLANCompare_No"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        if (row.profileSsid != nullptr) {
            // The second of two profiles carries the SSID under test, so every stored profile is
            // compared, not only the first.
            ProfileRecord p[2]{};
            qz::SetFieldText(p[0].name, "Other");
            qz::SetFieldText(p[0].ssid, "Elsewhere");
            qz::SetFieldText(p[1].name, "Home");
            qz::SetFieldText(p[1].ssid, row.profileSsid);
            ASSERT_TRUE(SaveProfiles(p, 2));
        }
        BroughtUp(Air(Adapter(0), row.networks));
        // 1979 asks whether a stored profile's SSID is in the survey; the match is case sensitive.
        EXPECT_EQ(Ask(1979), row.answer);
    }
    // Not while the adapter is not ready.
    AdapterReady = 0;
    EXPECT_EQ(Ask(1979), "(none)");
}

// ---- the small display ----------------------------------------------------------

TEST_F(MainFormTest, DisplayPanelIsPlacedThroughTheDisplayLibrary) {
    struct Row {
        std::string folder;
        QPoint at;
    } rows[] = {
        {std::string(QZ_BIN_DIR) + "/", QPoint(704, 528)},
        {std::string(QZ_BIN_DIR) + "/lcdbridge-noexport/", QPoint(10, 20)},
        {env_.dir + "/", QPoint(10, 20)},
    };
    TMain_Form& form = Start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        ProgramFolder = row.folder;
        // Moved first so an untouched panel is told apart from a placed one.
        panel_->move(10, 20);
        form.PlaceDisplayForm();
        EXPECT_EQ(panel_->pos(), row.at);
    }
}

TEST_F(MainFormTest, ADisplayChangeWhileThePanelShowsPlacesItTwice) {
    Start();
    panel_->move(10, 20);
    panel_->show();
    // The panel places itself each time it shows.
    ASSERT_EQ(sim::CallsTo("Get5LCDRectPos").size(), 1u);
    sim::ClearCallLog();
    const qz::Millis start = clock_.Now();
    // Closed while the display settles, already at its new place.
    bool hiddenMidway = false;
    QPoint placedMidway;
    clock_.At(start + 1000, [&] {
        hiddenMidway = !panel_->isVisible();
        placedMidway = panel_->pos();
    });
    // wParam is 32 bits per pixel; lParam packs the width 1280 in the low word and the height 1024
    // in the high word.
    Post(wm::WM_DISPLAYCHANGE, 32, 1280 | (1024 << 16));
    clock_.RunFor(10);
    EXPECT_TRUE(hiddenMidway);
    EXPECT_EQ(placedMidway, QPoint(704, 528));
    EXPECT_TRUE(panel_->isVisible());
    // Only 10 ms are run, yet the clock stands 6000 ms later: the handling's own waits advance the
    // virtual clock.
    EXPECT_EQ(clock_.Now() - start, 6000);
    // Each of the two replacements places it, and its showing 3 s later again.
    const auto placed = sim::CallsTo("Get5LCDRectPos");
    ASSERT_EQ(placed.size(), 4u);
    EXPECT_LT(placed[0].at - start, 10);
    EXPECT_EQ(placed[1].at - placed[0].at, 3000);
    EXPECT_EQ(placed[2].at - placed[1].at, 0);
    EXPECT_EQ(placed[3].at - placed[2].at, 3000);
}

// ---- IP release and renew -------------------------------------------------------

class IpTest : public MainFormTest {
protected:
    // The adapter linked with a DHCP address.
    TMain_Form& Linked() {
        TMain_Form& form = BroughtUp();
        Link();
        // One more second lets DHCP hand out the address.
        clock_.RunFor(1000);
        EXPECT_FALSE(sim::Link().ip.empty());
        return form;
    }
    // Call times as offsets from from, so the expectations read as delays after the click.
    static std::vector<qz::Millis> Times(const char* function, qz::Millis from) {
        std::vector<qz::Millis> out;
        for (const auto& c : sim::CallsTo(function))
            out.push_back(c.at - from);
        return out;
    }
    // Makes the machine hive read-only and drops administrator rights, after linking, so only the
    // click sees the limited account.
    void UseLimitedAccount() {
        ::setenv("QZWLAN_MACHINE_READONLY", "1", 1);
        qz::reg::ResetForTest();
        IsAdministrator = 0;
    }
};

TEST_F(IpTest, ReleaseAndRenewByAccountAndWindow) {
    struct Row {
        bool admin;
        bool release;
        bool windowShows;
        std::vector<qz::Millis> released, renewed;
        bool warning;
        bool addressAfter;
    } rows[] = {
        {true, true, false, {10}, {}, false, false},
        {true, false, false, {10}, {2020}, false, true},
        {false, true, true, {}, {}, true, true},
        {false, true, false, {}, {}, false, true},
        // Renew asks no rights, and the system refuses the release.
        {false, false, true, {10}, {}, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "admin " << row.admin << " release " << row.release
                                        << " window " << row.windowShows);
        TearDown();
        SetUp();
        TMain_Form& form = Linked();
        if (!row.admin)
            UseLimitedAccount();
        if (row.windowShows)
            form.show();
        const qz::Millis start = clock_.Now();
        if (row.release) {
            form.Release_ip_btnClick();
        } else {
            form.Renew_ip_btnClick();
        }
        clock_.RunFor(1000);
        if (!row.release && row.admin) {
            // At one second the renew is between its release and renew: no address, and the busy
            // flag still set.
            EXPECT_TRUE(sim::Link().ip.empty());  // between release and renew
            EXPECT_EQ(IpReleaseBusy.load(), 1);
        }
        clock_.RunFor(2500);
        EXPECT_EQ(Times("IpReleaseAddress", start), row.released);
        EXPECT_EQ(Times("IpRenewAddress", start), row.renewed);
        EXPECT_EQ(!sim::Link().ip.empty(), row.addressAfter);
        EXPECT_EQ(IpReleaseBusy.load(), 0);
        EXPECT_EQ(RunningIPreleasenewThreads(), 0);
        const auto boxes = boxes_.Calls();
        ASSERT_EQ(boxes.size(), row.warning ? 1u : 0u);
        if (row.warning) {
            EXPECT_EQ(boxes[0].caption, "Warring");
            EXPECT_EQ(boxes[0].icon, qz::msgbox::MB_ICONINFORMATION);
        }
        // The scripted boxes are a fixture member not reset by SetUp, so each row clears them.
        boxes_.Clear();
    }
}

TEST_F(IpTest, BusyAndUnknownNames) {
    TMain_Form& form = Linked();
    const qz::Millis start = clock_.Now();
    form.Renew_ip_btnClick();
    EXPECT_EQ(IpReleaseBusy.load(), 1);  // set before the thread runs
    SelectedAdapterName.clear();         // the thread took its own copy
    // While busy, a second renew and a release are both ignored, so the times match a single
    // renew.
    form.Renew_ip_btnClick();
    form.Release_ip_btnClick();
    clock_.RunFor(3000);
    EXPECT_EQ(Times("IpReleaseAddress", start), (std::vector<qz::Millis>{10}));
    EXPECT_EQ(Times("IpRenewAddress", start), (std::vector<qz::Millis>{2020}));

    // An empty name matches no adapter, nor does one that is not listed.
    for (const char* name : {"", "Another Adapter"}) {
        SelectedAdapterName = name;
        form.Release_ip_btnClick();
        clock_.RunFor(100);
        EXPECT_EQ(Count("IpReleaseAddress"), 1u) << name;
        EXPECT_EQ(IpReleaseBusy.load(), 0);
    }
}

TEST_F(IpTest, ExitStopsAndJoinsTheThread) {
    TMain_Form& form = Linked();
    form.Renew_ip_btnClick();
    clock_.RunFor(500);
    EXPECT_EQ(RunningIPreleasenewThreads(), 1);
    Main_Form = nullptr;
    // Destroying the form stops the running release/renew thread and waits for it.
    form_.reset();
    EXPECT_EQ(RunningIPreleasenewThreads(), 0);
    clock_.RunFor(3000);
    // The stopped thread never gets to renew, even after three more seconds.
    EXPECT_EQ(Count("IpRenewAddress"), 0u);
}

}  // namespace
