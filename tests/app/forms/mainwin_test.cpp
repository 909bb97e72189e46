// The main window's main road on the simulated adapter: the tray picture and
// hint, the survey into the scan list and its order, the status page, the
// profile list, Windows zero configuration and the pages' buttons.
#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <set>

#include "app/core/General.h"
#include "app/core/Information.h"
#include "app/core/Siteservey.h"
#include "app/forms/Easyconfig.h"
#include "app/forms/Networkproperty_2.h"
#include "app/forms/Startup.h"
#include "imaging/ImageFormats.h"
#include "platform/framework/imagelist.h"
#include "platform/text/field.h"
#include "platform/text/qtext.h"
#include "tests/app/forms/mainform_fixture.h"

namespace {

using namespace mainform;
using Texts = std::vector<std::string>;

// Air networks for crafted surveys.
sim::Network Net(const std::string& ssid, int signal, std::uint8_t last,
                 sim::NetworkType type = sim::NetworkType::Infrastructure) {
    sim::Network n;
    n.ssid = ssid;
    n.bssid = {0x00, 0x14, 0x6C, 0x00, 0x00, last};
    n.signal = signal;
    n.channel = 6;
    n.type = type;
    return n;
}

class MainWindowTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        RegisterImageFormats();
        InstallFormHooks();
        SkinFolder = QZ_SKIN_DIR;
        setup_ = std::make_unique<TSetup_Form>();
        Setup_Form = setup_.get();
    }
    void TearDown() override {
        Setup_Form = nullptr;
        MainFormTest::TearDown();
        setup_.reset();
        ResetProfileHooks();
        SurveyHooks() = {};
    }

    // The roads that take the program and its dialogs away until a double
    // click on the tray icon: the main window's Close, the panel (1984), a
    // suspend and resume.
    struct AwayRoad {
        const char* name;
        std::function<void(TMain_Form&)> away;
    };
    std::vector<AwayRoad> AwayRoads() {
        return {
            {"tray round trip", [](TMain_Form& form) { form.Main_Close_BtnClick(); }},
            {"message 1984",
             [this](TMain_Form&) {
                 Post(1984);
                 clock_.RunFor(10);
                 ASSERT_TRUE(panel_->isVisible());
             }},
            {"suspend and resume",
             [this](TMain_Form&) {
                 Post(wm::WM_POWERBROADCAST, wm::PBT_APMSUSPEND);
                 clock_.RunFor(10);
                 Post(wm::WM_POWERBROADCAST, wm::PBT_APMRESUMESUSPEND);
                 clock_.RunFor(3000);
             }},
        };
    }

    QTreeWidget* Scanlist() { return Find<QTreeWidget>("Scanlist"); }
    QTreeWidget* Profilelist() { return Find<QTreeWidget>("Profilelist"); }
    std::string Label(const char* name) { return qz::ToLatin1(Find<QLabel>(name)->text()); }
    std::string PanelLabel(const char* name) {
        return qz::ToLatin1(panel_->findChild<QLabel*>(name)->text());
    }

    static std::vector<Texts> Rows(const QTreeWidget* list) {
        std::vector<Texts> rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            Texts row;
            const QTreeWidgetItem* item = list->topLevelItem(i);
            for (int c = 0; c < item->columnCount(); ++c)
                row.push_back(qz::ToLatin1(item->text(c)));
            rows.push_back(row);
        }
        return rows;
    }
    std::vector<std::string> Captions() {
        std::vector<std::string> out;
        for (const Texts& row : Rows(Scanlist()))
            out.push_back(row[0]);
        return out;
    }
    // The list picture a row shows.
    int Picture(const QTreeWidget* list, int row) {
        const QImage shown =
            list->topLevelItem(row)->icon(0).pixmap(16, 16).toImage().convertToFormat(
                QImage::Format_ARGB32);
        for (int i = 0; i < form_->List_Images->Count(); ++i) {
            if (form_->List_Images->Image(i).convertToFormat(QImage::Format_ARGB32) == shown)
                return i;
        }
        return -1;
    }

    void SetNetworks(std::vector<sim::Network> networks) {
        ASSERT_TRUE(sim::ChangeAir([&](sim::Air& air) { air.networks = std::move(networks); }))
            << sim::LastAirError();
    }
    // The window open on the network page, its survey done.
    void OpenNetworkPage(TMain_Form& form) {
        form.TrayIconLButtonDblClick();
        Pages()->setCurrentIndex(kPageAvailableNetwork);
        clock_.RunFor(10);
    }
    // As a click does: the row becomes the current one and the only one selected.
    void Select(QTreeWidget* list, int row) { list->setCurrentItem(list->topLevelItem(row)); }
    void StoreProfiles(const std::vector<std::pair<std::string, std::string>>& nameSsid) {
        std::vector<ProfileRecord> records;
        for (const auto& [name, ssid] : nameSsid) {
            ProfileRecord p{};
            qz::SetFieldText(p.name, name);
            qz::SetFieldText(p.ssid, ssid);
            p.flagsA = ProfileFlagsA::kInfrastructure;
            records.push_back(p);
        }
        ASSERT_TRUE(SaveProfiles(records.data(), static_cast<int>(records.size())));
    }
    // The stored set as the list's rows would show it: name and SSID.
    static std::vector<Texts> StoredRows() {
        ProfileArray profiles;
        const int count = LoadProfiles(profiles);
        std::vector<Texts> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back({qz::FieldText(profiles[i].name), qz::FieldText(profiles[i].ssid)});
        return rows;
    }
    // The window open on the Profile page, its list filled.
    void OpenProfilePage(TMain_Form& form) {
        form.TrayIconLButtonDblClick();
        Pages()->setCurrentIndex(kPageProfile);
        clock_.RunFor(1000);
        ASSERT_EQ(Rows(Profilelist()), StoredRows());
    }

    std::unique_ptr<TSetup_Form> setup_;
};

// ---- tray -------------------------------------------------------------------------

TEST_F(MainWindowTest, TrayPictureAndHintFollowTheLink) {
    struct Row {
        int signal;
        int picture;
    } rows[] = {{1, 1},  {23, 1}, {24, 2}, {48, 2},  {49, 3}, {73, 3},
                {74, 4}, {79, 4}, {80, 5}, {100, 5}, {0, 0}};
    TMain_Form& form = BroughtUp();
    EXPECT_EQ(form.TrayIcon->IconIndex(), kTrayNotLinked);
    EXPECT_EQ(form.TrayIcon->Hint(), "QUENZOR 11n USB Wireless LAN is disconnected");
    Link();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.signal);
        ASSERT_TRUE(sim::ChangeAir([&](sim::Air& air) { air.networks[0].signal = row.signal; }));
        clock_.RunFor(1000);
        EXPECT_EQ(form.TrayIcon->IconIndex(), row.picture);
        EXPECT_EQ(form.TrayIcon->Hint(), "QUENZOR 11n USB Wireless LAN is connect to Open");
        ASSERT_FALSE(tray_->calls.empty());
        EXPECT_EQ(tray_->calls.back().szTip, "QUENZOR 11n USB Wireless LAN is connect to Open");
    }

    // Not linked: picture 0; radio off: 6 (the timer is off then: one tick by hand).
    QZ_Disassociate();
    clock_.RunFor(2000);
    EXPECT_EQ(form.TrayIcon->IconIndex(), kTrayNotLinked);
    EXPECT_EQ(form.TrayIcon->Hint(), "QUENZOR 11n USB Wireless LAN is disconnected");
    EXPECT_EQ(SignalPercent, 0);
    form.TurnRadioOff();
    form.TrayIcon->SetIconIndex(kTrayNotLinked);
    form.TrayIcon_TimerTimer();
    EXPECT_EQ(form.TrayIcon->IconIndex(), kTrayRadioOff);
    form.TurnRadioOn();

    // Disabled in the device manager, then missing.
    sim::SetDisabledInDeviceManager(0, true);
    clock_.RunFor(3000);
    EXPECT_EQ(form.TrayIcon->IconIndex(), kTrayNoAdapter);
    EXPECT_EQ(form.TrayIcon->Hint(), "no QUENZOR 11n USB Wireless LAN");
    sim::SetDisabledInDeviceManager(0, false);
    clock_.RunFor(3000);
    sim::Unplug();
    clock_.RunFor(3000);
    form.TrayIcon_TimerTimer();
    EXPECT_EQ(form.TrayIcon->IconIndex(), kTrayNoAdapter);
    EXPECT_EQ(form.TrayIcon->Hint(), "no QUENZOR 11n USB Wireless LAN");
}

// The tick that finds the adapter gone stops the tray's timer: the tray
// shows the missing adapter from that tick on, not the last link.
TEST_F(MainWindowTest, UnplugWhileLinkedShowsTheMissingAdapterInTheTrayWithinOneTick) {
    TMain_Form& form = BroughtUp();
    Link();
    clock_.RunFor(1000);
    ASSERT_EQ(form.TrayIcon->Hint(), "QUENZOR 11n USB Wireless LAN is connect to Open");
    sim::Unplug();
    clock_.RunFor(1000);
    ASSERT_EQ(AdapterMissing, 1);
    EXPECT_FALSE(form.TrayIcon_Timer.Enabled());
    EXPECT_EQ(form.TrayIcon->IconIndex(), kTrayNoAdapter);
    EXPECT_EQ(form.TrayIcon->Hint(), "no QUENZOR 11n USB Wireless LAN");
}

// The tip's network name and link state come from one reading: wherever in
// the second the link drops, the tip never names no network.
TEST_F(MainWindowTest, TrayTipAcrossALinkDropNeverEndsInConnectTo) {
    const std::string dangling = "is connect to ";
    auto dangles = [&](const std::string& tip) {
        return tip.size() >= dangling.size() &&
               tip.compare(tip.size() - dangling.size(), dangling.size(), dangling) == 0;
    };
    TMain_Form& form = BroughtUp();
    // The timers tick at fixed places in each second: the drop falls at every
    // tenth of the second once.
    for (int offset = 0; offset < 1000; offset += 100) {
        SCOPED_TRACE(offset);
        clock_.RunFor(1000 - clock_.Now() % 1000);
        Link();
        clock_.RunFor(1000 + offset);
        ASSERT_EQ(form.TrayIcon->Hint(), "QUENZOR 11n USB Wireless LAN is connect to Open");
        QZ_Disassociate();
        for (int step = 0; step < 30; ++step) {
            clock_.RunFor(100);
            ASSERT_FALSE(dangles(form.TrayIcon->Hint())) << clock_.Now();
        }
        EXPECT_EQ(form.TrayIcon->Hint(), "QUENZOR 11n USB Wireless LAN is disconnected");
        for (const auto& call : tray_->calls)
            EXPECT_FALSE(dangles(call.szTip));
    }
}

TEST_F(MainWindowTest, TrayPicturesComeFromTheFormResource) {
    TMain_Form& form = Start();
    EXPECT_EQ(form.TrayIcon_Images->Count(), 11);
    EXPECT_EQ(form.List_Images->Count(), 4);
    // 7 and 9 are empty; the signal pictures differ from each other.
    EXPECT_EQ(
        form.TrayIcon_Images->Image(7).convertToFormat(QImage::Format_ARGB32).pixel(8, 8) >> 24,
        0u);
    for (int i = 1; i <= 5; ++i)
        EXPECT_NE(form.TrayIcon_Images->Image(i - 1), form.TrayIcon_Images->Image(i)) << i;
}

// ---- survey into the lists ----------------------------------------------------------

TEST_F(MainWindowTest, SurveyFillsTheListWithConnectedRow) {
    TMain_Form& form = BroughtUp();
    Link();
    OpenNetworkPage(form);
    ASSERT_EQ(Scanlist()->topLevelItemCount(), 2);
    EXPECT_EQ(
        Rows(Scanlist())[0],
        (Texts{"Open", "64%", "None", "Open System", "Infrastructure", "1", "00:14:6C:2A:91:0E",
               "1M,2M,5.5M,11M(Basic); 6M,9M,12M,18M,24M,36M,48M,54M", "G"}));
    EXPECT_EQ(Picture(Scanlist(), 0), kListInfrastructureLinked);
    EXPECT_EQ(Picture(Scanlist(), 1), kListIbss);
    EXPECT_EQ(ScanRunning, 0);

    // Two access points of the linked network: the linked BSSID is marked;
    // without it, the first; an IBSS of that name never.
    sim::Network second = Net("Open", 30, 0x0E);
    second.bssid = sim::CurrentAir().networks[0].bssid;
    sim::Network first = Net("Open", 50, 0x01);
    second.dhcp = first.dhcp = false;
    const std::vector<sim::Network> keep = sim::CurrentAir().networks;
    SetNetworks({first, keep[0], Net("Open", 40, 0x33, sim::NetworkType::Ibss)});
    form.Rescan_BtnClick();
    clock_.RunFor(10);
    ASSERT_EQ(Scanlist()->topLevelItemCount(), 3);
    EXPECT_EQ(Picture(Scanlist(), 0), kListInfrastructure);
    EXPECT_EQ(Picture(Scanlist(), 1), kListInfrastructureLinked);
    EXPECT_EQ(Picture(Scanlist(), 2), kListIbss);
}

TEST_F(MainWindowTest, SurveyCountsAndThreads) {
    TMain_Form& form = BroughtUp();
    OpenNetworkPage(form);
    EXPECT_EQ(Scanlist()->topLevelItemCount(), 2);

    // No network: the "Scanning" row goes and the list stays empty.
    SetNetworks({});
    form.Rescan_BtnClick();
    EXPECT_EQ(Captions(), std::vector<std::string>{kScanningText});
    clock_.RunFor(10);
    EXPECT_EQ(Scanlist()->topLevelItemCount(), 0);

    // 150 networks: 100 rows.
    std::vector<sim::Network> many;
    for (int i = 0; i < 150; ++i)
        many.push_back(Net("Net" + std::to_string(i), 50, static_cast<std::uint8_t>(i)));
    SetNetworks(many);
    form.Rescan_BtnClick();
    clock_.RunFor(10);
    EXPECT_EQ(Scanlist()->topLevelItemCount(), 100);

    // Two quick starts run two surveys, one after the other.
    sim::ClearCallLog();
    StartSiteservey_Thread();
    StartSiteservey_Thread();
    clock_.RunFor(10);
    EXPECT_EQ(Count("QZ_SiteSurveyEx"), 2u);
    EXPECT_EQ(RunningSiteservey_Threads(), 0);

    // The end with a survey whose turn has not come: dropped, nothing hangs.
    sim::ClearCallLog();
    StartSiteservey_Thread();
    StopSiteservey_Threads();
    EXPECT_EQ(RunningSiteservey_Threads(), 0);
    clock_.RunFor(10);
    EXPECT_EQ(Count("QZ_SiteSurveyEx"), 0u);
}

TEST_F(MainWindowTest, WizardListTakesItsColumnOrderAndFilter) {
    BroughtUp();
    ScanIntoSetupForm = 1;
    ScanTypeFilter = 1;
    ScanTypeAdHoc = 0;
    RunSiteSurvey();
    const QTreeWidget* wizard = setup_->ScanList();
    ASSERT_EQ(wizard->topLevelItemCount(), 1);  // the IBSS network is left out
    EXPECT_EQ(
        Rows(wizard)[0],
        (Texts{"Open", "1", "None", "Open System", "64%", "Infrastructure", "00:14:6C:2A:91:0E",
               "1M,2M,5.5M,11M(Basic); 6M,9M,12M,18M,24M,36M,48M,54M", "G"}));
    ScanTypeAdHoc = 1;
    RunSiteSurvey();
    ASSERT_EQ(wizard->topLevelItemCount(), 1);
    EXPECT_EQ(qz::ToLatin1(wizard->topLevelItem(0)->text(0)), "Party");
    EXPECT_EQ(Scanlist()->topLevelItemCount(), 0);  // the main list was not touched
}

// ---- order of the scan list -----------------------------------------------------------

TEST_F(MainWindowTest, ColumnClicksSortAndAlternate) {
    TMain_Form& form = BroughtUp();
    sim::Network wep = Net("b-wep", 9, 2);
    wep.security = sim::Security::Wep;
    wep.wepKeys[0] = {1, 2, 3, 4, 5};
    SetNetworks({Net("C-open", 100, 1), wep, Net("a-open", 10, 3),
                 Net("d-adhoc", 10, 4, sim::NetworkType::Ibss)});
    OpenNetworkPage(form);
    ASSERT_EQ(Scanlist()->topLevelItemCount(), 4);
    QHeaderView* header = Scanlist()->header();

    struct Step {
        int column;
        std::vector<std::string> order;
    } steps[] = {
        {1, {"b-wep", "a-open", "d-adhoc", "C-open"}},  // Signal: 9% before 10%, ties kept
        {1, {"C-open", "a-open", "d-adhoc", "b-wep"}},  // reversed
        {0, {"a-open", "b-wep", "C-open", "d-adhoc"}},  // ascending again: case ignored
        {4, {"a-open", "b-wep", "C-open", "d-adhoc"}},  // Type, descending: "Infrastructure" first
        {2, {"a-open", "C-open", "d-adhoc", "b-wep"}},  // Encryption ascending: None before WEP
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.column);
        emit header->sectionClicked(step.column);
        EXPECT_EQ(Captions(), step.order);
    }

    // The "Scanning" row has no sub-items: its signal counts as 0.
    form.Rescan_BtnClick();
    auto* extra = new QTreeWidgetItem(Scanlist());
    extra->setText(0, "x");
    extra->setText(1, "5%");
    SortDescendingNext = 0;
    emit header->sectionClicked(1);
    EXPECT_EQ(Captions(), (std::vector<std::string>{kScanningText, "x"}));
    clock_.RunFor(10);
}

// ---- status page ------------------------------------------------------------------------

TEST_F(MainWindowTest, StatusPageFollowsTheLink) {
    TMain_Form& form = BroughtUp();
    EXPECT_EQ(Label("General_status"), "Checking status ...");
    EXPECT_EQ(Label("General_mac"), "00:1D:0F:A3:5C:70");
    EXPECT_EQ(PanelLabel("Link_Name_Title"), "None.");
    CurrentProfileName = "Home";
    InternetReachable = 1;
    Link();
    clock_.RunFor(1000);
    EXPECT_EQ(Label("General_status"), "Connected");
    EXPECT_EQ(Label("General_ssid"), "Open");
    EXPECT_EQ(Label("General_Profilename"), "Home");
    EXPECT_EQ(Label("General_type"), "Infrastructure");
    EXPECT_EQ(Label("Ency_index"), "Encryption :");
    EXPECT_EQ(Label("General_encryption"), "None");
    EXPECT_EQ(Label("General_Auth"), "Open System");
    EXPECT_EQ(Label("General_speed"), "54 Mbps");
    EXPECT_EQ(Label("Signal_Bar_Num"), "64%");
    EXPECT_EQ(Find<QProgressBar>("Signal_Bar")->value(), 64);
    EXPECT_EQ(Label("General_ip"), sim::Link().ip);
    EXPECT_EQ(Label("General_submask"), "255.255.255.0");
    EXPECT_EQ(Label("General_gateway"), "10.20.0.1");
    EXPECT_EQ(PanelLabel("Link_Name_Title"), "Name : Open");
    EXPECT_EQ(PanelLabel("Strength_Title"), "Strength :");
    EXPECT_EQ(PanelLabel("Status_Title"), "Status : Good");
    const QLabel* picture = panel_->findChild<QLabel*>("Strength_Bar_Title");
    EXPECT_TRUE(picture->isVisibleTo(panel_.get()));
    EXPECT_FALSE(picture->pixmap().isNull());
    EXPECT_EQ(Count("QZ_ReNewIPAddress"), 1u);  // once for the rise of the link

    // A weak signal, and a picture that cannot be loaded: the panel keeps the
    // last picture and the timer goes on.
    SkinFolder = env_.dir + "/no-skin/";
    ASSERT_TRUE(sim::ChangeAir([](sim::Air& air) { air.networks[0].signal = 19; }));
    clock_.RunFor(2000);
    EXPECT_EQ(PanelLabel("Status_Title"), "Status : Bad");
    EXPECT_FALSE(picture->pixmap().isNull());
    EXPECT_EQ(Count("QZ_ReNewIPAddress"), 1u);

    // The link goes: texts empty, address gone, reachability cleared; it
    // comes back: one renew more.
    QZ_Disassociate();
    clock_.RunFor(1000);
    EXPECT_EQ(Label("General_status"), "Checking status ...");
    for (const char* name :
         {"General_ssid", "General_Profilename", "General_type", "General_encryption",
          "General_speed", "General_ip", "Signal_Bar_Num"}) {
        EXPECT_EQ(Label(name), "") << name;
    }
    EXPECT_EQ(InternetReachable.load(), 0);
    EXPECT_EQ(PingRetryTicks.load(), 0);
    EXPECT_FALSE(picture->isVisibleTo(panel_.get()));
    Link();
    clock_.RunFor(1000);
    EXPECT_EQ(Count("QZ_ReNewIPAddress"), 2u);

    form.TurnRadioOff();
    form.Information_timer.SetEnabled(true);
    clock_.RunFor(1000);
    EXPECT_EQ(Label("General_status"), "Radio Off");
    EXPECT_EQ(PanelLabel("Link_Name_Title"), "Radio Off");
}

TEST_F(MainWindowTest, LinkStateTexts) {
    BroughtUp();
    std::string state, type;
    LinkInfo link;
    EXPECT_EQ(GetLinkStateText(state, type, link), 0);
    EXPECT_EQ(state, "Checking status ...");
    EXPECT_EQ(type, "");
    QZ_SetNetworkType(0);
    Link("Party");
    EXPECT_NE(GetLinkStateText(state, type, link), 0);
    EXPECT_EQ(state, "Ad Hoc Mode");
    EXPECT_EQ(type, "IBSS");
    EXPECT_EQ(link.ssid, "Party");
    RadioOff = 1;
    GetLinkStateText(state, type, link);
    EXPECT_EQ(state, "Radio Off");
    RadioOff = 0;
}

// ---- profile list and zero configuration ---------------------------------------------------

TEST_F(MainWindowTest, ProfileListMarksTheLinkedProfiles) {
    StoreProfiles({{"Home", "Open"}, {"Work", "Corp"}, {"Home 2", "Open"}});
    TMain_Form& form = BroughtUp();
    Link();
    ProfileListDirty = 1;
    clock_.RunFor(1000);
    ASSERT_EQ(Profilelist()->topLevelItemCount(), 3);
    EXPECT_EQ(Picture(Profilelist(), 0), kListInfrastructureLinked);
    EXPECT_EQ(Picture(Profilelist(), 1), kListInfrastructure);
    EXPECT_EQ(Picture(Profilelist(), 2), kListInfrastructureLinked);
    EXPECT_EQ(CurrentProfileName, "Home 2");

    // Kept while a row is selected.
    Select(Profilelist(), 1);
    StoreProfiles({{"Only", "Open"}});
    form.RefreshProfileList();
    EXPECT_EQ(Profilelist()->topLevelItemCount(), 3);
    Profilelist()->clearSelection();
    form.RefreshProfileList();
    EXPECT_EQ(Profilelist()->topLevelItemCount(), 1);
}

// A list refilled every few seconds for days shows the image list's pictures
// and makes none of its own: each row's pixmap is one of those shown by the
// first fill (a new one per row would stay in the toolkit's pixmap cache).
TEST_F(MainWindowTest, RefreshesBuildNoNewIcons) {
    std::vector<std::pair<std::string, std::string>> profiles;
    for (int i = 0; i < 40; ++i)
        profiles.emplace_back("P" + std::to_string(i),
                              i % 4 == 0 ? "Open" : "Net" + std::to_string(i));
    StoreProfiles(profiles);
    TMain_Form& form = BroughtUp();
    Link();
    const sim::Network linked = sim::CurrentAir().networks[0];
    // The air of the pass: the linked network among 80 others, both kinds,
    // signals and members changing from pass to pass.
    auto air = [&](int pass) {
        std::vector<sim::Network> networks{linked};
        for (int i = 0; i < 80; ++i) {
            if ((i + pass) % 7 == 0)
                continue;
            networks.push_back(
                Net("Net" + std::to_string(i), (i * 13 + pass) % 100, static_cast<std::uint8_t>(i),
                    i % 3 == 2 ? sim::NetworkType::Ibss : sim::NetworkType::Infrastructure));
        }
        SetNetworks(networks);
    };
    std::set<qint64> firstFill;
    auto check = [&](const QTreeWidget* list, int pass, auto expected) {
        ASSERT_GT(list->topLevelItemCount(), 30) << "pass " << pass;
        int made = 0;
        for (int r = 0; r < list->topLevelItemCount(); ++r) {
            const QTreeWidgetItem* item = list->topLevelItem(r);
            const qint64 key = item->icon(0).pixmap(16, 16).cacheKey();
            if (pass == 0)
                firstFill.insert(key);
            made += firstFill.contains(key) ? 0 : 1;
            EXPECT_EQ(Picture(list, r), expected(item)) << "pass " << pass << " row " << r;
        }
        EXPECT_EQ(made, 0) << "pixmaps made by pass " << pass;
    };

    air(0);
    OpenNetworkPage(form);
    auto scanPicture = [](const QTreeWidgetItem* item) {
        const bool ibss = item->text(4) == "IBSS";
        if (item->text(0) == "Open")
            return ibss ? kListIbssLinked : kListInfrastructureLinked;
        return ibss ? kListIbss : kListInfrastructure;
    };
    for (int pass = 0; pass < 30; ++pass) {
        if (pass > 0) {
            air(pass);
            form.Rescan_BtnClick();
            clock_.RunFor(10);
        }
        check(Scanlist(), pass, scanPicture);
    }
    EXPECT_EQ(firstFill.size(), 3u);  // linked, infrastructure, IBSS

    Pages()->setCurrentIndex(kPageProfile);
    auto profilePicture = [](const QTreeWidgetItem* item) {
        return item->text(1) == "Open" ? kListInfrastructureLinked : kListInfrastructure;
    };
    for (int pass = 1; pass < 30; ++pass) {
        ProfileListDirty = 1;
        clock_.RunFor(1000);
        check(Profilelist(), pass, profilePicture);
    }
}

// A refill due while a row is selected (the panel changed the store) stays
// due: once the selection goes, the next tick shows the store.
TEST_F(MainWindowTest, AProfileRefillWaitsForTheSelectionToGo) {
    StoreProfiles({{"Home", "Open"}, {"Play", "Party"}});
    TMain_Form& form = BroughtUp();
    OpenProfilePage(form);
    const std::vector<Texts> shown = Rows(Profilelist());
    Select(Profilelist(), 1);
    StoreProfiles({{"Play", "Party"}});
    ProfileListDirty = 1;
    clock_.RunFor(3000);
    EXPECT_EQ(Rows(Profilelist()), shown);
    Profilelist()->selectionModel()->clear();
    clock_.RunFor(1000);
    EXPECT_EQ(Rows(Profilelist()), StoredRows());
}

// Every button of the Profile page, pressed on the middle row while a survey
// runs: the store changes as the button says and the list shows the store
// again within two ticks, the linked profile marked.
TEST_F(MainWindowTest, ProfileListFollowsTheStoreAfterEveryButton) {
    struct Row {
        const char* button;
        const char* typed;  // a name and SSID typed into the dialog before OK; null: no dialog
        std::vector<Texts> stored;
    };
    const Texts lab{"Lab", "Corp"}, harbor{"Harbor", "Open"}, ascii{"Ascii13", "Party"};
    const Row rows[] = {
        {"SetDefault_Profile_btn", nullptr, {lab, harbor, ascii}},
        {"Remove_Profile_btn", nullptr, {lab, ascii}},
        {"Add_Profile_btn", "Dock", {lab, harbor, ascii, {"Dock", "Dock"}}},
        {"Pro_Config_btn", nullptr, {lab, harbor, ascii, harbor}},
        {"Edit_Profile_btn", "", {lab, harbor, ascii}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        TearDown();
        SetUp();
        StoreProfiles({{"Lab", "Corp"}, {"Harbor", "Open"}, {"Ascii13", "Party"}});
        TMain_Form& form = BroughtUp();
        OpenProfilePage(form);
        Select(Profilelist(), 1);
        form.Rescan_BtnClick();
        Find<QPushButton>(row.button)->click();
        if (row.typed != nullptr) {
            ASSERT_TRUE(properties_->isVisible());
            if (*row.typed != '\0') {
                properties_->findChild<QLineEdit*>("Profile_name")->setText(row.typed);
                properties_->findChild<QLineEdit*>("net_ssid")->setText(row.typed);
            }
            properties_->findChild<QPushButton*>("Property_OK")->click();
        }
        clock_.RunFor(2000);
        EXPECT_EQ(StoredRows(), row.stored);
        EXPECT_EQ(Rows(Profilelist()), StoredRows());
        for (int i = 0; i < Profilelist()->topLevelItemCount(); ++i) {
            const bool linked = Rows(Profilelist())[i][1] == sim::Link().ssid;
            EXPECT_EQ(Picture(Profilelist(), i),
                      linked ? kListInfrastructureLinked : kListInfrastructure)
                << i;
        }
    }
}

// Remove acts only on a row the user picked in a list that shows the store.
TEST_F(MainWindowTest, RemoveActsOnTheRowShown) {
    const std::vector<Texts> three{{"Harbor", "Open"}, {"Lab", "Corp"}, {"Ascii13", "Party"}};
    StoreProfiles({{"Harbor", "Open"}, {"Lab", "Corp"}, {"Ascii13", "Party"}});
    TMain_Form& form = BroughtUp();
    OpenProfilePage(form);
    QPushButton* remove = Find<QPushButton>("Remove_Profile_btn");

    // Link Profile takes its row out of the list and leaves none selected:
    // Remove without a new click removes nothing.
    Select(Profilelist(), 1);
    Find<QPushButton>("SetDefault_Profile_btn")->click();
    EXPECT_TRUE(Profilelist()->selectedItems().isEmpty());
    remove->click();
    EXPECT_EQ(StoredRows(), three);
    ASSERT_EQ(boxes_.Calls().size(), 1u);
    EXPECT_EQ(boxes_.Calls()[0].text, "No Item be selected!!");

    // The store changed behind the list: Remove refills the list instead.
    clock_.RunFor(2000);
    ASSERT_EQ(Rows(Profilelist()), three);
    Select(Profilelist(), 0);
    StoreProfiles({{"Ascii13", "Party"}, {"Harbor", "Open"}});
    remove->click();
    EXPECT_EQ(StoredRows(), (std::vector<Texts>{{"Ascii13", "Party"}, {"Harbor", "Open"}}));
    EXPECT_EQ(Rows(Profilelist()), StoredRows());
    EXPECT_TRUE(Profilelist()->selectedItems().isEmpty());

    // Two rows named alike: the selected row's own record goes.
    StoreProfiles({{"Twin", "Open"}, {"Twin", "Party"}, {"Other", "Corp"}});
    ProfileListDirty = 1;
    clock_.RunFor(1000);
    Select(Profilelist(), 1);
    remove->click();
    EXPECT_EQ(StoredRows(), (std::vector<Texts>{{"Twin", "Open"}, {"Other", "Corp"}}));
    EXPECT_EQ(Rows(Profilelist()), StoredRows());
    EXPECT_EQ(boxes_.Calls().size(), 1u);
}

// Two profiles named alike: Edit, Link Profile and Duplicate on the second
// row take the second record, not the first of that name.
TEST_F(MainWindowTest, DuplicateNamesActOnTheSelectedRow) {
    StoreProfiles({{"Twin", "Open"}, {"Twin", "Party"}});
    TMain_Form& form = BroughtUp();
    OpenProfilePage(form);

    Select(Profilelist(), 1);
    Find<QPushButton>("Edit_Profile_btn")->click();
    ASSERT_TRUE(properties_->isVisible());
    EXPECT_EQ(qz::ToLatin1(properties_->findChild<QLineEdit*>("net_ssid")->text()), "Party");
    properties_->findChild<QPushButton*>("Properties_cancel")->click();
    clock_.RunFor(1000);

    Select(Profilelist(), 1);
    Find<QPushButton>("SetDefault_Profile_btn")->click();
    EXPECT_EQ(sim::LastSettings().ssid, "Party");
    ProfileArray profiles;
    ASSERT_EQ(LoadProfiles(profiles), 2);
    EXPECT_FALSE(ProfileIsDefault(profiles[0]));
    EXPECT_TRUE(ProfileIsDefault(profiles[1]));
    clock_.RunFor(1000);

    Select(Profilelist(), 1);
    Find<QPushButton>("Pro_Config_btn")->click();
    EXPECT_EQ(StoredRows(),
              (std::vector<Texts>{{"Twin", "Open"}, {"Twin", "Party"}, {"Twin", "Party"}}));
}

// The store's apply may run a refill of the list (a timer inside a wait):
// Link Profile then deletes no row of the new list, which shows the store.
TEST_F(MainWindowTest, LinkProfileDeletesNoRowOfARefilledList) {
    StoreProfiles({{"Harbor", "Open"}, {"Lab", "Corp"}, {"Ascii13", "Party"}, {"Dock", "Dock"}});
    TMain_Form& form = BroughtUp();
    OpenProfilePage(form);
    ProfileHooks().applyProfile = [&](const ProfileRecord& record) {
        ApplyProfileRecord(record);
        Profilelist()->selectionModel()->clear();
        form.RefreshProfileList();
    };
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        Select(Profilelist(), row);
        Find<QPushButton>("SetDefault_Profile_btn")->click();
        EXPECT_EQ(Rows(Profilelist()), StoredRows());
    }
}

TEST_F(MainWindowTest, ZeroConfigurationTakesAndReleases) {
    struct Row {
        const char* name;
        bool admin;
    } rows[] = {{"administrator", true}, {"limited account", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        IsAdministrator = row.admin ? 1 : 0;
        StoreProfiles({{"Home", "Open"}});
        ProfileArray profiles;
        LoadProfiles(profiles);
        MarkDefaultProfile(profiles.data(), 1, "Home");
        SaveProfiles(profiles.data(), 1);
        TMain_Form& form = BroughtUp();
        auto* box = Find<QCheckBox>("zeroconfig_click");
        EXPECT_EQ(ZeroConfigReleased, 1);
        EXPECT_TRUE(Find<QPushButton>("Profile_Connect")->isEnabled());

        sim::SetZeroConfigManages(true);
        sim::ClearCallLog();
        clock_.RunFor(1000);
        EXPECT_EQ(ZeroConfigReleased, 0);
        EXPECT_TRUE(box->isChecked());
        EXPECT_TRUE(form.findChild<QAction*>("UseZeroConfig1")->isChecked());
        ASSERT_EQ(sim::CallsTo("QZ_EnableZeroConfig").size(), 1u);
        EXPECT_EQ(sim::CallsTo("QZ_EnableZeroConfig")[0].args, "1");
        for (const char* name :
             {"Profilelist", "Profile_Connect", "Remove_Profile_btn", "Edit_Profile_btn"})
            EXPECT_FALSE(Find<QWidget>(name)->isEnabled()) << name;

        // A double click on a network does nothing while Windows manages.
        OpenNetworkPage(form);
        ASSERT_GT(Scanlist()->topLevelItemCount(), 0);
        Select(Scanlist(), 0);
        NewProfileFromView = 0;
        form.ScanlistDblClick();
        EXPECT_EQ(NewProfileFromView, 0);
        EXPECT_FALSE(properties_->isVisible());

        // Released: the utility takes the adapter back and links the default.
        sim::ClearCallLog();
        const qz::Millis released = clock_.Now();
        sim::SetZeroConfigManages(false);
        clock_.RunFor(1000);
        EXPECT_EQ(ZeroConfigReleased, 1);
        EXPECT_FALSE(box->isChecked());
        EXPECT_TRUE(Find<QWidget>("Profilelist")->isEnabled());
        ASSERT_FALSE(sim::CallsTo("QZ_Initialize").empty());
        const qz::Millis init = sim::CallsTo("QZ_Initialize").front().at;
        clock_.RunFor(3000);
        ASSERT_FALSE(sim::CallsTo("QZ_SetSSID").empty());
        EXPECT_EQ(sim::CallsTo("QZ_SetSSID").front().at - init, 3000);
        EXPECT_GE(init, released);
        EXPECT_EQ(sim::LastSettings().ssid, "Open");
        EXPECT_EQ(sim::CallsTo("QZ_EnableZeroConfig").front().args, "0");
    }
}

TEST_F(MainWindowTest, LimitedAccountWithoutControlFlagsCountsAsManaged) {
    IsAdministrator = 0;
    TMain_Form& form = BroughtUp();
    EXPECT_EQ(ZeroConfigReleased, 1);  // the bring-up's release wrote the value
    qz::reg::RegDeleteKey(
        qz::reg::Hive::LocalMachine,
        std::string("Software\\Microsoft\\WZCSVC\\Parameters\\Interfaces\\") + QZ_GetNicGuid());
    clock_.RunFor(1000);
    EXPECT_EQ(ZeroConfigReleased, 0);
    EXPECT_FALSE(form.findChild<QWidget*>("Edit_Profile_btn")->isEnabled());
}

// ---- pages and buttons ----------------------------------------------------------------------

TEST_F(MainWindowTest, NothingSelectedIsToldOnlyWhileTheWindowShows) {
    TMain_Form& form = BroughtUp();
    form.EditSelectedNetwork();
    form.Profile_ConnectClick();
    form.Edit_Profile_btnClick();
    EXPECT_TRUE(boxes_.Calls().empty());
    form.TrayIconLButtonDblClick();
    for (auto handler : {&TMain_Form::EditSelectedNetwork, &TMain_Form::Profile_ConnectClick,
                         &TMain_Form::Edit_Profile_btnClick}) {
        boxes_.Clear();
        (form.*handler)();
        ASSERT_EQ(boxes_.Calls().size(), 1u);
        EXPECT_EQ(boxes_.Calls()[0].text, "No Item be selected!!");
        EXPECT_EQ(boxes_.Calls()[0].caption, "Error");
    }
    boxes_.Clear();
    form.SetDefault_Profile_btnClick();  // nothing selected: nothing at all
    EXPECT_TRUE(boxes_.Calls().empty());
}

TEST_F(MainWindowTest, DoubleClickOnANetworkFillsTheProfileView) {
    TMain_Form& form = BroughtUp();
    OpenNetworkPage(form);
    Select(Scanlist(), 1);  // "Party": IBSS, mode G
    ProfileView.keyBuffers[2][5] = 7;
    form.ScanlistDblClick();
    // The dialog opened for a new profile from the view and loaded it.
    EXPECT_EQ(qz::ToLatin1(properties_->findChild<QLineEdit*>("net_ssid")->text()), "Party");
    EXPECT_EQ(SelectedListIndex, 1);
    EXPECT_EQ(ProfileView.ssid, "Party");
    EXPECT_EQ(ProfileView.signal, "40%");
    EXPECT_EQ(ProfileView.networkType, "IBSS");
    EXPECT_EQ(ProfileView.channel, "3");
    EXPECT_EQ(ProfileView.bssid, "02:00:00:00:01:09");
    EXPECT_EQ(ProfileView.keyBuffers[2][5], 0);
    EXPECT_TRUE(properties_->isVisible());

    // The "Scanning" row has no sub-items: they read as empty texts.
    properties_->hide();
    form.Rescan_BtnClick();
    Select(Scanlist(), 0);
    form.ScanlistDblClick();
    EXPECT_EQ(ProfileView.ssid, kScanningText);
    EXPECT_EQ(ProfileView.signal, "");
    EXPECT_EQ(ProfileView.mode, "");
    clock_.RunFor(10);
}

// The dialog already shows one network when the user opens it for another:
// it loads the other, in the mode its caller set, and OK stores that one.
TEST_F(MainWindowTest, PropertiesOpenedAgainLoadTheNewNetwork) {
    StoreProfiles({{"Home", "Open"}});
    TMain_Form& form = BroughtUp();
    OpenNetworkPage(form);
    Pages()->setCurrentIndex(kPageProfile);
    clock_.RunFor(1000);
    Select(Profilelist(), 0);
    form.Edit_Profile_btnClick();
    ASSERT_TRUE(properties_->isVisible());
    auto text = [&](const char* name) {
        return qz::ToLatin1(properties_->findChild<QLineEdit*>(name)->text());
    };
    ASSERT_EQ(text("Profile_name"), "Home");

    Pages()->setCurrentIndex(kPageAvailableNetwork);
    clock_.RunFor(10);
    Select(Scanlist(), 1);  // "Party"
    form.ScanlistDblClick();
    EXPECT_TRUE(properties_->isVisible());
    EXPECT_EQ(text("net_ssid"), "Party");
    EXPECT_EQ(text("Profile_name"), "Party");  // a new profile: named by its SSID
    EXPECT_EQ(NewProfileFromView, 0);
    EXPECT_EQ(EditingProfile, 0);

    properties_->findChild<QPushButton*>("Property_OK")->click();
    ProfileArray profiles;
    ASSERT_EQ(LoadProfiles(profiles), 2);
    EXPECT_EQ(qz::FieldText(profiles[0].ssid), "Open");
    EXPECT_EQ(qz::FieldText(profiles[1].name), "Party");
    EXPECT_EQ(qz::FieldText(profiles[1].ssid), "Party");
    EXPECT_TRUE(boxes_.Calls().empty());
}

// The dialog hidden with the application and shown again by a restore keeps
// what the user typed: only a caller's opening loads it.
TEST_F(MainWindowTest, TrayRestoreKeepsWhatWasTyped) {
    for (const auto& road : AwayRoads()) {
        SCOPED_TRACE(road.name);
        TearDown();
        SetUp();
        StoreProfiles({{"Home", "Open"}, {"Lab", "Party"}});
        TMain_Form& form = BroughtUp();
        form.TrayIconLButtonDblClick();
        Pages()->setCurrentIndex(kPageProfile);
        clock_.RunFor(1000);
        Select(Profilelist(), 0);
        form.Edit_Profile_btnClick();
        ASSERT_TRUE(properties_->isVisible());
        auto* name = properties_->findChild<QLineEdit*>("Profile_name");
        ASSERT_EQ(name->text(), "Home");
        name->setText("Cottage");

        road.away(form);
        ASSERT_FALSE(properties_->isVisible());
        form.TrayIconLButtonDblClick();
        ASSERT_TRUE(properties_->isVisible());
        EXPECT_EQ(name->text(), "Cottage");
        ProfileArray profiles;
        ASSERT_EQ(LoadProfiles(profiles), 2);
        EXPECT_EQ(qz::FieldText(profiles[0].name), "Home");

        boxes_.Answer(qz::msgbox::IDYES);
        properties_->findChild<QPushButton*>("Property_OK")->click();
        ASSERT_EQ(LoadProfiles(profiles), 2);
        EXPECT_EQ(qz::FieldText(profiles[0].name), "Cottage");
        EXPECT_EQ(qz::FieldText(profiles[0].ssid), "Open");
        EXPECT_EQ(qz::FieldText(profiles[1].name), "Lab");
        EXPECT_EQ(qz::FieldText(profiles[1].ssid), "Party");
    }
}

// The sub-dialog open over the properties dialog when the program goes away:
// the restore brings both back, the sub-dialog still modal, so that the
// properties dialog's OK cannot run with its unconfirmed choices; its Cancel
// goes back to what it showed when it opened, not when it came back.
TEST_F(MainWindowTest, SubDialogStaysModalAcrossAHide) {
    for (const auto& road : AwayRoads()) {
        SCOPED_TRACE(road.name);
        TearDown();
        SetUp();
        // The program's sub-dialog: a window of its own.
        TProperties_Page_2 sub;
        Properties_Page_2 = &sub;
        StoreProfiles({{"Home", "Open"}});
        TMain_Form& form = BroughtUp();
        form.TrayIconLButtonDblClick();
        Pages()->setCurrentIndex(kPageProfile);
        clock_.RunFor(1000);
        Select(Profilelist(), 0);
        form.Edit_Profile_btnClick();
        ASSERT_TRUE(properties_->isVisible());
        properties_->findChild<QLineEdit*>("Profile_name")->setText("Cottage");
        properties_->findChild<QPushButton*>("Button1")->click();
        ASSERT_TRUE(sub.isVisible());
        ASSERT_EQ(qz::ModalForm(), &sub);
        const QString shown = sub.Pro_8021x_Identity()->text();
        sub.Pro_8021x_Identity()->setText("mallory");

        road.away(form);
        ASSERT_FALSE(sub.isVisible());
        ASSERT_FALSE(properties_->isVisible());
        form.TrayIconLButtonDblClick();
        EXPECT_TRUE(properties_->isVisible());
        ASSERT_TRUE(sub.isVisible());
        EXPECT_EQ(qz::ModalForm(), &sub);
        EXPECT_EQ(sub.Pro_8021x_Identity()->text(), "mallory");

        // The user's click on OK, through the window system, goes nowhere
        // while the sub-dialog is open.
        auto* ok = properties_->findChild<QPushButton*>("Property_OK");
        const auto clickOk = [&] {
            QTest::mouseClick(properties_->windowHandle(), Qt::LeftButton, {},
                              ok->mapTo(properties_.get(), ok->rect().center()));
        };
        boxes_.Clear();
        clickOk();
        ProfileArray profiles;
        ASSERT_EQ(LoadProfiles(profiles), 1);
        EXPECT_EQ(qz::FieldText(profiles[0].name), "Home");
        EXPECT_TRUE(boxes_.Calls().empty());

        sub.findChild<QPushButton*>("Properties_cancel")->click();
        EXPECT_FALSE(sub.isVisible());
        EXPECT_EQ(sub.Pro_8021x_Identity()->text(), shown);
        boxes_.Answer(qz::msgbox::IDYES);
        clickOk();
        ASSERT_EQ(LoadProfiles(profiles), 1);
        EXPECT_EQ(qz::FieldText(profiles[0].name), "Cottage");
        Properties_Page_2 = nullptr;
    }
}

TEST_F(MainWindowTest, LinkProfileAppliesAndDuplicateStopsAtAHundred) {
    StoreProfiles({{"Home", "Open"}, {"Work", "Corp"}});
    TMain_Form& form = BroughtUp();
    form.TrayIconLButtonDblClick();
    Pages()->setCurrentIndex(kPageProfile);
    clock_.RunFor(1000);
    ASSERT_EQ(Profilelist()->topLevelItemCount(), 2);
    Select(Profilelist(), 0);
    form.SetDefault_Profile_btnClick();
    EXPECT_EQ(CurrentProfileName, "Home");
    EXPECT_EQ(sim::LastSettings().ssid, "Open");
    clock_.RunFor(2000);
    EXPECT_EQ(sim::Link().ssid, "Open");
    EXPECT_EQ(Label("General_status"), "Connected");

    // Duplicate: a copy with the same name; at 100 profiles, "Profile full !!".
    clock_.RunFor(1000);
    Select(Profilelist(), 1);
    form.Pro_Config_btnClick();
    ProfileArray profiles;
    ASSERT_EQ(LoadProfiles(profiles), 3);
    EXPECT_EQ(qz::FieldText(profiles[2].name), "Work");
    std::vector<std::pair<std::string, std::string>> hundred;
    for (int i = 0; i < 100; ++i)
        hundred.emplace_back("P" + std::to_string(i), "S");
    StoreProfiles(hundred);
    clock_.RunFor(1000);
    Select(Profilelist(), 0);
    form.Pro_Config_btnClick();
    ASSERT_EQ(boxes_.Calls().size(), 1u);
    EXPECT_EQ(boxes_.Calls()[0].text, "Profile full !!");
    EXPECT_EQ(boxes_.Calls()[0].caption, "Profile");
    EXPECT_EQ(LoadProfiles(profiles), 100);
}

TEST_F(MainWindowTest, AChangeOfLinkSurveysAgain) {
    TMain_Form& form = BroughtUp();
    OpenNetworkPage(form);
    EXPECT_EQ(Picture(Scanlist(), 0), kListInfrastructure);
    sim::ClearCallLog();
    Link();
    clock_.RunFor(1000);
    EXPECT_GE(Count("QZ_SiteSurveyEx"), 1u);
    EXPECT_EQ(SsidRescanArmed, 1);
    EXPECT_EQ(LastLinkSsid, "Open");
    EXPECT_EQ(Picture(Scanlist(), 0), kListInfrastructureLinked);

    sim::ClearCallLog();
    QZ_Disassociate();
    clock_.RunFor(2000);
    EXPECT_EQ(Count("QZ_SiteSurveyEx"), 1u);
    EXPECT_EQ(SsidRescanArmed, 0);
    EXPECT_EQ(LastLinkSsid, "");
    EXPECT_EQ(Picture(Scanlist(), 0), kListInfrastructure);
}

TEST_F(MainWindowTest, AboutPageAndStatistics) {
    struct Row {
        std::optional<qz::osinfo::OsVersion> version;
        const char* os;
    } rows[] = {
        {qz::osinfo::OsVersion{2, 5, 1, 2600, "Service Pack 2"}, "Windows XP Service Pack 2"},
        {qz::osinfo::OsVersion{2, 5, 0, 2195, "Service Pack 4"}, "Windows 2000 "},
        {std::nullopt, "unknown Windows version "},
    };
    TMain_Form& form = BroughtUp(Air(Adapter(0, R"(, "driverVersion": "1.0.4.0427")")));
    for (const Row& row : rows) {
        qz::osinfo::SetOsVersionForTest(row.version);
        form.FillAboutPage();
        EXPECT_EQ(Label("OS_ver"), row.os);
    }
    EXPECT_EQ(Label("UI_ver"), "v1.1.0.060427");
    EXPECT_EQ(Label("EEPROM_ver"), "v1.0.0");
    EXPECT_EQ(Label("Driver_ver"), "1.0.4.0427");
    // The window hides the tab whenever it shows; the page fills when opened.
    form.TrayIconLButtonDblClick();
    EXPECT_FALSE(Pages()->isTabVisible(kPageAbout));
    Find<QLabel>("UI_ver")->clear();
    Pages()->setCurrentIndex(kPageAbout);
    EXPECT_EQ(Label("UI_ver"), "v1.1.0.060427");

    Link();
    StatisticsBlock = {};
    Find<QPushButton>("Reset_tx_rx")->click();
    EXPECT_EQ(Count("QZ_GetStatistics"), 1u);
    QzStatistics direct{};
    QZ_GetStatistics(&direct);
    EXPECT_EQ(StatisticsBlock.txFrames, direct.txFrames);
}

}  // namespace
