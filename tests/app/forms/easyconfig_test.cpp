// The setup wizard on the forms: pages and their buttons for administrators
// and others, the filtered survey, the address pages, the finish against the
// simulated adapter, the window's region, dragging and the octet key filter.
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "app/core/Siteservey.h"
#include "app/forms/Easyconfig.h"
#include "app/forms/Imageex.h"
#include "app/forms/Startup.h"
#include "platform/sim/air.h"
#include "tests/app/forms/mainform_fixture.h"

namespace {

using mainform::MainFormTest;
namespace sim = qz::sim;

// Fixture for the setup wizard on top of the main-form fixture; setup_ owns the wizard and the
// global Setup_Form points at it while a test runs.
class EasyconfigTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        InstallFormHooks();
    }

    void TearDown() override {
        // The global is cleared before setup_ destroys the wizard, so it is never left pointing at
        // a freed form.
        Setup_Form = nullptr;
        setup_.reset();
        // Survey hooks are reset here so they do not carry over into the next test.
        SurveyHooks() = {};
        MainFormTest::TearDown();
    }

    // The forms brought up on the air, the wizard among them (not shown).
    TSetup_Form& Wizard(const std::string& air = mainform::kOneAdapter) {
        // Each call brings the forms up on the given air text and then replaces any earlier wizard
        // with a new one, publishing it through Setup_Form.
        BroughtUp(air);
        setup_ = std::make_unique<TSetup_Form>();
        Setup_Form = setup_.get();
        return *setup_;
    }

    // Looks up a child of the wizard by object name; a missing widget records a failure with its
    // name, and null is returned.
    template <class T>
    T* W(const char* name) {
        T* w = setup_->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Click(const char* name) { W<QPushButton>(name)->click(); }
    int Page() { return W<QTabWidget>("PageControl1")->currentIndex(); }
    QTreeWidget* List() { return W<QTreeWidget>("Scanlist"); }
    // Returns the column-0 text of each top-level row, in list order.
    std::vector<std::string> Captions() {
        std::vector<std::string> out;
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            out.push_back(List()->topLevelItem(i)->text(0).toStdString());
        return out;
    }
    // Formats each recorded message box as "text / caption", for example "No Item be selected!! /
    // Error", then clears the record so the next call sees only boxes raised after this one.
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> out;
        for (const auto& c : boxes_.Calls()) {
            out.push_back(c.text + " / " + c.caption);
            // Each comes from the wizard, shown or not the main window.
            EXPECT_EQ(c.owner, setup_.get()) << c.text;
        }
        boxes_.Clear();
        return out;
    }
    // Splits the text on '|' into four octets: "192|168||5" gives "192", "168", "", "5", and ""
    // leaves all four edits empty. A dot stays inside its octet, so "1.2|3|4|5" puts "1.2" into
    // the first edit.
    void SetOctets(const char* prefix, const std::string& dotted) {
        std::vector<std::string> parts(4);
        std::size_t i = 0;
        for (const char c : dotted) {
            if (c == '|') {
                ++i;
            } else {
                parts[i] += c;
            }
        }
        for (int n = 0; n < 4; ++n) {
            // Edits are named prefix plus 1 to 4, for example IP_Edit_1 to IP_Edit_4.
            const std::string name = std::string(prefix) + std::to_string(n + 1);
            W<QLineEdit>(name.c_str())->setText(QString::fromStdString(parts[n]));
        }
    }
    // Page 0 to page 1 with the chosen type, the survey run.
    void ToNetworkPage(bool adhoc) {
        W<QRadioButton>(adhoc ? "Adhoc_check" : "Infrastructure_check")->setChecked(true);
        Click("Sel_Sta_Next");
        // Advances the simulated clock 100 ms so the survey started by Next fills the list before
        // the test reads it.
        clock_.RunFor(100);
    }
    void Select(const char* caption) {
        const auto found = List()->findItems(caption, Qt::MatchExactly);
        // A fatal assertion in a void helper returns only from the helper, so the test goes on
        // after a failed lookup.
        ASSERT_EQ(found.size(), 1);
        List()->setCurrentItem(found.front());
    }
    // Returns what LoadProfiles returns; the tests compare it with the number of profiles saved.
    static int LoadProfilesCount() {
        ProfileArray profiles;
        return LoadProfiles(profiles);
    }
    QPushButton* PropertiesButton(const char* name) {
        // Searches the properties page, not the wizard, for the button.
        return properties_->findChild<QPushButton*>(name);
    }

    // Null between tests; set by Wizard().
    std::unique_ptr<TSetup_Form> setup_;
};

// Next sets the flag before anything else: with Windows zero configuration
// managing the adapter, or with the wizard hidden so that no box shows, the
// next showing opens the TCP/IP page.
TEST_F(EasyconfigTest, NextWithoutARowResumesAtTcpIpForAnAdministrator) {
    IsAdministrator = 1;
    TSetup_Form& wizard = Wizard();
    ZeroConfigActive = 1;
    Click("IBSS_NEXT");
    EXPECT_EQ(WizardResumeAtTcpIp, 1);
    ZeroConfigActive = 0;
    WizardResumeAtTcpIp = 0;
    // With the flags cleared and the wizard never shown, Next raises no box; show() then lands on
    // the TCP/IP page and leaves the flag at 0.
    Click("IBSS_NEXT");
    EXPECT_TRUE(BoxTexts().empty());
    wizard.show();
    EXPECT_EQ(Page(), kSetupPageTcpIp);
    EXPECT_EQ(WizardResumeAtTcpIp, 0);
}

TEST_F(EasyconfigTest, PageFlowForAdministratorsAndOthers) {
    for (const bool administrator : {true, false}) {
        SCOPED_TRACE(administrator ? "administrator" : "limited user");
        // Each pass starts from fresh state, so the first pass runs an extra TearDown and SetUp
        // after the fixture's own.
        TearDown();
        SetUp();
        IsAdministrator = administrator ? 1 : 0;
        TSetup_Form& wizard = Wizard();
        // Opened from the tray: the main window is hidden.
        ASSERT_FALSE(form_->isVisible());
        wizard.show();
        EXPECT_EQ(Page(), kSetupPageStationType);
        // The tab bar is hidden, so the pages change only through the wizard's buttons.
        EXPECT_FALSE(W<QTabWidget>("PageControl1")->tabBar()->isVisible());
        EXPECT_EQ(ScanTypeFilter, 1);

        ToNetworkPage(false);
        EXPECT_EQ(Page(), kSetupPageNetwork);
        EXPECT_EQ(ScanIntoSetupForm, 1);
        EXPECT_EQ(ScanTypeAdHoc, 0);
        EXPECT_EQ(W<QLabel>("Select_IBSS_Title")->text(), kSelectAccessPointTitle);
        EXPECT_FALSE(W<QPushButton>("New_IBSS_btn")->isVisible());
        EXPECT_EQ(Captions(), std::vector<std::string>{"Open"});  // the IBSS network is filtered
        QPushButton* next = W<QPushButton>("IBSS_NEXT");
        // For others Next becomes Finish and moves from x 168 to 296, and Cancel is disabled.
        EXPECT_EQ(next->text(), administrator ? "Next" : "Finish");
        EXPECT_EQ(next->x(), administrator ? 168 : 296);
        EXPECT_EQ(W<QPushButton>("IBSS_Cancel")->isEnabled(), administrator);

        // Nothing chosen: the box shows with the wizard; an administrator's
        // wizard, activated again as the box closes, opens the TCP/IP page.
        Click("IBSS_NEXT");
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"No Item be selected!! / Error"});
        EXPECT_EQ(Page(), administrator ? kSetupPageTcpIp : kSetupPageNetwork);
        EXPECT_EQ(WizardResumeAtTcpIp, 0);
        if (administrator)
            Click("Button10");
        ASSERT_EQ(Page(), kSetupPageNetwork);

        Select("Open");
        Click("IBSS_NEXT");
        // The properties page shows the selected survey row's values. The wizard stays visible,
        // with the resume flag set, only for an administrator.
        EXPECT_TRUE(properties_->isVisible());
        EXPECT_EQ(ProfileView.ssid, "Open");
        EXPECT_EQ(ProfileView.channel, "1");
        EXPECT_EQ(ProfileView.encryption, "None");
        EXPECT_EQ(ProfileView.signal, "64%");
        EXPECT_EQ(ProfileView.networkType, "Infrastructure");
        EXPECT_EQ(ProfileView.bssid, "00:14:6C:2A:91:0E");
        EXPECT_EQ(wizard.isVisible(), administrator);
        EXPECT_EQ(WizardResumeAtTcpIp, administrator ? 1 : 0);

        PropertiesButton("Property_OK")->click();
        EXPECT_FALSE(properties_->isVisible());
        // OK stores exactly one profile for the chosen network.
        EXPECT_EQ(LoadProfilesCount(), 1);
        if (administrator) {
            EXPECT_EQ(Page(), kSetupPageTcpIp);
            EXPECT_EQ(WizardResumeAtTcpIp, 0);
            Click("Set_TCP_Next");
            EXPECT_EQ(Page(), kSetupPageDns);
            // DHCP is the default on the TCP/IP page, so Next records mode 1 and moves on to the
            // DNS page.
            EXPECT_EQ(WizardDhcpMode, 1);
            Click("DNS_Back");
            Click("Button10");
            EXPECT_EQ(Page(), kSetupPageNetwork);
            Click("IBSS_Cancel");
        } else {
            // The surveys are the main window's again; shown anew, the wizard
            // starts at the first page.
            EXPECT_EQ(ScanIntoSetupForm, 0);
            EXPECT_EQ(ScanTypeFilter, 0);
            wizard.show();
            EXPECT_EQ(Page(), kSetupPageStationType);
        }
        wizard.close();
        EXPECT_FALSE(wizard.isVisible());
        // Closing the wizard clears both survey flags in either role.
        EXPECT_EQ(ScanIntoSetupForm, 0);
        EXPECT_EQ(ScanTypeFilter, 0);
    }
}

TEST_F(EasyconfigTest, AdHocListAndNewIbss) {
    TSetup_Form& wizard = Wizard();
    wizard.show();
    ToNetworkPage(true);
    EXPECT_EQ(ScanTypeAdHoc, 1);
    EXPECT_EQ(W<QLabel>("Select_IBSS_Title")->text(), kSelectPeerTitle);
    EXPECT_TRUE(W<QPushButton>("New_IBSS_btn")->isVisible());
    EXPECT_EQ(Captions(), std::vector<std::string>{"Party"});

    // A nonzero byte is planted so the check after New IBSS shows that the key buffers are
    // cleared.
    ProfileView.keyBuffers[2][7] = 0x41;
    Click("New_IBSS_btn");
    EXPECT_TRUE(properties_->isVisible());
    EXPECT_EQ(ProfileView.networkType, "IBSS");
    EXPECT_EQ(ProfileView.ssid, "");
    EXPECT_EQ(ProfileView.channel, "1");
    EXPECT_EQ(ProfileView.keyIndex, 1);
    EXPECT_EQ(ProfileView.authentication, "Open System");
    EXPECT_EQ(ProfileView.encryption, "None");
    EXPECT_EQ(ProfileView.keyBuffers[2][7], 0);
    // The SSID can be edited only because this is a new IBSS with no SSID yet.
    EXPECT_TRUE(properties_->findChild<QLineEdit*>("net_ssid")->isEnabled());
    // Cancelled: no network was chosen, so no TCP/IP page.
    PropertiesButton("Properties_cancel")->click();
    EXPECT_EQ(Page(), kSetupPageStationType);

    // Back empties the list.
    ToNetworkPage(true);
    Click("IBSS_BACK");
    EXPECT_EQ(Page(), kSetupPageStationType);
    EXPECT_EQ(List()->topLevelItemCount(), 0);
}

TEST_F(EasyconfigTest, AddressPagesRefuseBadOctetsWithTheWizardShowing) {
    TSetup_Form& wizard = Wizard();
    // With the flag set before show(), the wizard opens straight on the TCP/IP page.
    WizardResumeAtTcpIp = 1;
    wizard.show();
    ASSERT_EQ(Page(), kSetupPageTcpIp);
    // DHCP: the edits are disabled and emptied.
    EXPECT_FALSE(W<QLineEdit>("IP_Edit_1")->isEnabled());
    W<QRadioButton>("Manual_Radio")->setChecked(true);
    EXPECT_TRUE(W<QLineEdit>("Gateway_Edit_4")->isEnabled());

    struct Row {
        const char *ip, *mask, *gateway;
        bool accepted;
    };
    // An octet of 300 is out of range, an empty octet among filled ones is refused, and "1.2"
    // fails even though the key filter lets dots through. All-empty addresses are accepted.
    const Row rows[] = {
        {"192|168|1|300", "", "", false},
        {"192|168||5", "255|255|255|0", "", false},
        {"1.2|3|4|5", "", "", false},
        {"10|0|0|5", "255|255|255|0", "10|0|0|1", true},
        {"", "", "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ip);
        // An accepted row moves to the DNS page, so each row starts again from the TCP/IP page.
        W<QTabWidget>("PageControl1")->setCurrentIndex(kSetupPageTcpIp);
        SetOctets("IP_Edit_", row.ip);
        SetOctets("MASK_Edit_", row.mask);
        SetOctets("Gateway_Edit_", row.gateway);
        Click("Set_TCP_Next");
        EXPECT_EQ(Page(), row.accepted ? kSetupPageDns : kSetupPageTcpIp);
        EXPECT_EQ(BoxTexts(), row.accepted ? std::vector<std::string>{}
                                           : std::vector<std::string>{
                                                 "Input value must between 0 - 255!! / Error"});
    }
    EXPECT_EQ(WizardDhcpMode, 0);
    // The last accepted row was all empty, and it replaced the 10.0.0.x values stored by the row
    // before it.
    EXPECT_EQ(WizardIpText + WizardMaskText + WizardGatewayText, "");

    // The DNS page: a bad octet in the second address stops the finish.
    EXPECT_FALSE(W<QLineEdit>("Primy_Edit_1")->isEnabled());
    W<QRadioButton>("DNSMnual_Radio")->setChecked(true);
    SetOctets("Primy_Edit_", "10|0|0|1");
    // Only the last octet of the second DNS address is bad (256), and that alone is enough to
    // block Finish.
    SetOctets("Sec_Edit_", "10|0|0|256");
    Click("EZConfig_Finish");
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Input value must between 0 - 255!! / Error"});
    W<QRadioButton>("DNSAuto_Radio")->setChecked(true);
    EXPECT_EQ(W<QLineEdit>("Sec_Edit_4")->text(), "");
    EXPECT_FALSE(W<QLineEdit>("Sec_Edit_4")->isEnabled());
}

TEST_F(EasyconfigTest, FinishSetsTheAddressesRestartsTheAdapterAndLinksTheDefaultProfile) {
    // The default air text supplies the CoffeeHouse-Guest network.
    TSetup_Form& wizard = Wizard(std::string(sim::DefaultAirText()));
    form_->show();
    wizard.show();
    ToNetworkPage(false);
    Select("CoffeeHouse-Guest");
    Click("IBSS_NEXT");
    PropertiesButton("Property_OK")->click();
    ASSERT_EQ(Page(), kSetupPageTcpIp);
    W<QRadioButton>("Manual_Radio")->setChecked(true);
    SetOctets("IP_Edit_", "10|20|0|50");
    SetOctets("MASK_Edit_", "255|255|255|0");
    SetOctets("Gateway_Edit_", "10|20|0|1");
    Click("Set_TCP_Next");
    W<QRadioButton>("DNSMnual_Radio")->setChecked(true);
    SetOctets("Primy_Edit_", "10|20|0|1");
    clock_.RunFor(5000);  // the first apply settles

    // The log is cleared so only calls made by Finish are recorded, with times taken relative to
    // start.
    sim::ClearCallLog();
    const qz::Millis start = clock_.Now();
    Click("EZConfig_Finish");
    EXPECT_FALSE(wizard.isVisible());
    const std::string guid = std::string("\"") + mainform::kGuid0 + "\"";
    std::vector<std::string> calls;
    for (const auto& c : sim::CallLog()) {
        static const std::vector<std::string> kWanted = {
            "QZ_GetNicGuid", "QZ_SetNicTcpipAddr", "QZ_Disassociate", "QZ_NicChangeState",
            "QZ_Rescan",     "QZ_Initialize",      "QZ_SetSSID"};
        // Calls from other threads and functions outside kWanted are dropped, so the comparison is
        // against a fixed sequence.
        if (c.thread != std::this_thread::get_id() ||
            std::find(kWanted.begin(), kWanted.end(), c.function) == kWanted.end()) {
            continue;
        }
        // Each entry reads "<ms since Finish> name(args)", for example "100
        // QZ_NicChangeState(\"guid\", 0)".
        calls.push_back(std::to_string(c.at - start) + " " + c.function +
                        (c.args.empty() ? "" : "(" + c.args + ")"));
    }
    const std::vector<std::string> expected = {
        "0 QZ_GetNicGuid",
        "0 QZ_SetNicTcpipAddr(" + guid +
            ", 0, \"10.20.0.50\", \"255.255.255.0\", \"10.20.0.1\", \"10.20.0.1\")",
        "0 QZ_GetNicGuid",
        "0 QZ_Disassociate",
        "100 QZ_NicChangeState(" + guid + ", 0)",
        "200 QZ_NicChangeState(" + guid + ", 1)",
        "300 QZ_Rescan",
        "400 QZ_Initialize(0)",
    };
    ASSERT_GE(calls.size(), expected.size());
    // Only the first eight entries are fixed. The disable, enable, rescan and initialize steps
    // follow each other at 100 ms intervals.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 8), expected);
    // After the 2000 ms wait the default profile is connected.
    const auto ssid = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
        return c.find("QZ_SetSSID(\"CoffeeHouse-Guest\")") != std::string::npos;
    });
    ASSERT_NE(ssid, calls.end());
    // std::stoi reads the leading time: 2400 is the 400 ms initialize plus the 2000 ms wait.
    EXPECT_EQ(std::stoi(*ssid), 2400);

    const sim::TcpipSettings tcpip = sim::LastSettings().tcpip;
    EXPECT_FALSE(tcpip.dhcp);
    EXPECT_EQ(tcpip.ip, "10.20.0.50");
    EXPECT_EQ(tcpip.mask, "255.255.255.0");
    EXPECT_EQ(tcpip.gateway, "10.20.0.1");
    EXPECT_EQ(tcpip.dns, "10.20.0.1");
    // Running the clock lets the simulated link come up with the static address.
    clock_.RunFor(3000);
    EXPECT_EQ(sim::Link().ssid, "CoffeeHouse-Guest");
    EXPECT_EQ(sim::Link().ip, "10.20.0.50");

    // The main window has its pages and check boxes back.
    EXPECT_EQ(SuppressNoCardPanel, 0);
    EXPECT_EQ(ScanIntoSetupForm, 0);
    EXPECT_TRUE(Pages()->isTabVisible(kPageProfile));
    EXPECT_TRUE(Pages()->isTabVisible(kPageAvailableNetwork));
    EXPECT_FALSE(Pages()->isTabVisible(kPageInformation));
    EXPECT_TRUE(Find<QCheckBox>("Disable_adapter_click")->isEnabled());
    EXPECT_TRUE(Find<QCheckBox>("Show_Tray")->isEnabled());
}

TEST_F(EasyconfigTest, RegionFollowsTheVersionNameAndHoldsEveryControl) {
    struct Row {
        std::optional<qz::osinfo::OsVersion> version;
        QRect region;
    };
    // Only the row with Service Pack 2 gets the larger region, (9,36)-(417,293). An unknown
    // version gets the same region as build 2195.
    const Row rows[] = {
        {qz::osinfo::OsVersion{2, 5, 1, 2600, "Service Pack 2"},
         QRect(QPoint(9, 36), QPoint(417, 293))},
        {qz::osinfo::OsVersion{2, 5, 0, 2195, ""}, QRect(QPoint(8, 29), QPoint(417, 286))},
        {std::nullopt, QRect(QPoint(8, 29), QPoint(417, 286))},
    };
    TSetup_Form& wizard = Wizard();
    EXPECT_TRUE(wizard.windowFlags().testFlag(Qt::FramelessWindowHint));
    for (const Row& row : rows) {
        qz::osinfo::SetOsVersionForTest(row.version);
        wizard.show();
        EXPECT_EQ(wizard.mask(), QRegion(row.region));
        wizard.close();
    }
    // Both regions hold every control, on every page.
    const QRect inside(QPoint(9, 36), QPoint(417, 286));
    IsAdministrator = 0;
    wizard.show();
    ToNetworkPage(true);  // "Finish" at 296, "New IBSS" shown
    int controls = 0;
    for (QWidget* w : W<QTabWidget>("PageControl1")->findChildren<QWidget*>()) {
        // Keeps only widgets whose grandparent is the tab widget's internal stack, that is, the
        // direct children of a page.
        if (w->parentWidget() == nullptr || w->parentWidget()->parentWidget() == nullptr ||
            w->parentWidget()->parentWidget()->objectName() != "qt_tabwidget_stackedwidget") {
            continue;
        }
        const QRect r(w->mapTo(&wizard, QPoint(0, 0)), w->size());
        EXPECT_TRUE(inside.contains(r)) << w->objectName().toStdString();
        ++controls;
    }
    // Guards against the filter matching nothing and passing without checking any control.
    EXPECT_GT(controls, 50);
}

TEST_F(EasyconfigTest, HeaderPictureDragsTheWindow) {
    TSetup_Form& wizard = Wizard();
    TImageEx* header = W<TImageEx>("ImageEx1");
    // Drawn for the showing only.
    EXPECT_TRUE(header->pixmap().isNull());
    wizard.show();
    EXPECT_EQ(header->pixmap().size(), header->size());
    wizard.move(100, 100);
    const QPoint start = wizard.pos();
    // A right-button press must not start a drag or set the override cursor.
    QTest::mousePress(header, Qt::RightButton, {}, QPoint(10, 10));
    QTest::mouseRelease(header, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    QTest::mousePress(header, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::SizeAllCursor);
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 25), header->mapToGlobal(QPointF(30, 25)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header, &move);
    // Moving from (10,10) to (30,25) moves the window by the same (20,15).
    EXPECT_EQ(wizard.pos(), start + QPoint(20, 15));
    QTest::mouseRelease(header, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QApplication::sendEvent(header, &move);
    EXPECT_EQ(wizard.pos(), start + QPoint(20, 15));  // no longer dragging
    wizard.hide();
    // Hiding the wizard drops the header picture again.
    EXPECT_TRUE(header->pixmap().isNull());
}

TEST_F(EasyconfigTest, OctetEditsTakeDigitsDotsAndThreeCharacters) {
    TSetup_Form& wizard = Wizard();
    WizardResumeAtTcpIp = 1;
    wizard.show();
    W<QRadioButton>("Manual_Radio")->setChecked(true);
    QLineEdit* edit = W<QLineEdit>("MASK_Edit_2");
    // Typed as a keyboard would: each character with its key.
    for (const QChar c : QString::fromLatin1("a1Z.\xE9")) {
        QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
    }
    EXPECT_EQ(edit->text(), "1.");
    // The edit holds three characters at most, so only one of the two 9s is taken.
    QTest::keyClicks(edit, "99");
    EXPECT_EQ(edit->text(), "1.9");
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "1.");
}

}  // namespace
