// Texts as they are: names from the air show as text wherever they appear,
// and what the user types is stored exactly as typed or refused with the
// typed text kept, on every road that builds a profile.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/Lcd_src.h"
#include "app/core/NetworkpropertyLogic.h"
#include "app/forms/Easyconfig.h"
#include "app/forms/Networkproperty_2.h"
#include "app/forms/Startup.h"
#include "platform/shell/qtnotifybackend.h"
#include "platform/text/field.h"
#include "tests/app/forms/mainform_fixture.h"

namespace {

using namespace mainform;

// What Qt draws for a text in a format: the text itself, unless it is (or
// Qt takes it for) rich text, which shows as its document's text.
QString Drawn(const QString& text, Qt::TextFormat format) {
    // AutoText uses Qt::mightBeRichText, the same guess QLabel makes, so a plain label text with
    // tags would be drawn as rich text.
    const bool rich =
        format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    // Rich text is drawn through a QTextDocument, so tags vanish and entities such as &amp; become
    // single characters.
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

QString Drawn(const QLabel* label) {
    return Drawn(label->text(), label->textFormat());
}

std::string DefaultAir() {
    // Reads the whole file named by QZ_DEFAULT_AIR. A file that cannot be opened gives an empty
    // string.
    std::ifstream in(QZ_DEFAULT_AIR);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TextAsTypedTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        InstallFormHooks();
        SkinFolder = QZ_SKIN_DIR;
        boxes_.Clear();  // each row its own
    }

    void TearDown() override {
        // The global is cleared before the form it points to is destroyed, so it never points at a
        // freed form. SurveyHooks are cleared for the next test.
        Setup_Form = nullptr;
        setup_.reset();
        SurveyHooks() = {};
        MainFormTest::TearDown();
    }

    // The default air, the adapter up, the wizard made (not shown).
    void Up() {
        BroughtUp(DefaultAir());
        // The wizard is owned by setup_ and published through Setup_Form, which the other forms
        // read.
        setup_ = std::make_unique<TSetup_Form>();
        Setup_Form = setup_.get();
    }

    template <class T = QLabel>
    T* P(const char* name) {
        // A missing child is recorded with its name, and null is still returned. The caller's use
        // of it then fails, with the name already in the report.
        T* w = panel_->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    template <class T = QLineEdit>
    T* D(const char* name) {
        T* w = properties_->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // isVisibleTo(panel) ignores whether the panel itself is on screen, so it tests only which
    // page and labels the panel shows.
    bool Shows(const char* name) { return P<QWidget>(name)->isVisibleTo(panel_.get()); }

    // The user opens the properties dialog for a network of the main window.
    void OpenProperties(const char* ssid, const char* authentication, const char* encryption) {
        // The view is cleared and then filled with one network's values before Open reads it.
        ProfileView.Clear();
        ProfileView.ssid = ssid;
        ProfileView.channel = "6";
        ProfileView.networkType = "Infrastructure";
        ProfileView.authentication = authentication;
        ProfileView.encryption = encryption;
        NewProfileFromView = 1;
        properties_->Open();
    }

    // The panel showing its survey, the network's row selected and connected:
    // the key page.
    void PanelKeyPage(const std::string& ssid) {
        panel_->show();
        // 400 ms on the test clock lets the panel's timers draw the survey.
        clock_.RunFor(400);
        const auto& entries = DisplayScanTable.entries;
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&](const TDisplayScanEntry& e) { return e.ssid == ssid; });
        ASSERT_NE(it, entries.end()) << ssid;
        // An entry at index i is on page i / kPanelRows and in row i % kPanelRows + 1, because
        // rows on a page count from 1.
        const int index = static_cast<int>(it - entries.begin());
        DisplayScanTable.currentPage = index / kPanelRows;
        panel_->ShowScanPage(index / kPanelRows);
        panel_->SelectRow(index % kPanelRows + 1);
        panel_->ConnectSelected();
        ASSERT_TRUE(Shows("Security_Panel"));
    }
    void PanelKey(const QString& key) {
        // Key and confirmation get the same text, so a refusal can only come from the text itself
        // and never from a mismatch.
        P<QLineEdit>("Key_Edit")->setText(key);
        P<QLineEdit>("Key_Edit_Confirm")->setText(key);
        panel_->Sec_Panel_OK_ImgClick();
    }

    // The manual page with its authentication and encryption items chosen.
    void PanelManualPage(const QString& ssid, int auth, int encryption) {
        panel_->show();
        clock_.RunFor(400);
        panel_->Manual_BtnClick();
        P<QLineEdit>("Manual_SSID")->setText(ssid);
        // Each handler is called right after its combo index is set, so the page updates as it
        // would for a user's choice.
        P<QComboBox>("Manual_Auth")->setCurrentIndex(auth);
        panel_->Manual_AuthSelect();
        P<QComboBox>("Manual_Encryption")->setCurrentIndex(encryption);
        panel_->Manual_EncryptionSelect();
    }
    void ManualKey(const QString& key) {
        P<QLineEdit>("Manual_Key")->setText(key);
        P<QLineEdit>("Manual_KeyConfrim")->setText(key);
        panel_->Manual_OKClick();
    }

    // The message the user got: the one box, or the panel's refusal texts.
    std::string Refusal() {
        // One box gives "text / caption". Several give just their count, so the comparison fails
        // visibly. With no box, the panel's shown refusal labels are used, and an empty string
        // means nothing was refused.
        const auto calls = boxes_.Calls();
        if (calls.size() == 1)
            return calls[0].text + " / " + calls[0].caption;
        if (!calls.empty())
            return std::to_string(calls.size()) + " boxes";
        if (Shows("Key_Wrong_Msg_1") && Shows("Key_Wrong_Msg_2")) {
            return P("Key_Wrong_Msg_1")->text().toStdString() + " " +
                   P("Key_Wrong_Msg_2")->text().toStdString();
        }
        if (Shows("Manual_Wrong_Msg"))
            return P("Manual_Wrong_Msg")->text().toStdString();
        return "";
    }

    static std::vector<ProfileRecord> Stored() {
        ProfileArray profiles;
        // LoadProfiles fills the array and returns how many entries are valid, and only that many
        // are copied.
        const int count = LoadProfiles(profiles);
        return {profiles.begin(), profiles.begin() + count};
    }

    std::unique_ptr<TSetup_Form> setup_;
};

// ---- names from the air --------------------------------------------------------------

TEST_F(TextAsTypedTest, NetworkNamesShowAsPlainText) {
    // Each name carries tags or an entity that Qt would take for rich text.
    for (const std::string name : {"<h1>BIG</h1>&amp;", "<b>x</b>", "<i> a  b </i>"}) {
        SCOPED_TRACE(name);
        const QString shown = QString::fromStdString(name);
        BroughtUp(kOneAdapter);
        // The air's first network takes the name, so the survey and the link both carry it.
        ASSERT_TRUE(sim::ChangeAir([&](sim::Air& air) { air.networks[0].ssid = name; }));
        // Connect in the properties dialog: the profile is named after the
        // network, stored and applied; the timers show the link.
        OpenProperties(name.c_str(), "Open System", "None");
        D<QPushButton>("Property_OK")->click();
        // 3000 ms on the test clock lets the timers store and apply the profile and show the link.
        clock_.RunFor(3000);
        ASSERT_EQ(sim::Link().ssid, name);

        struct Place {
            const char* where;
            QString drawn;
            QString expected;
        };
        std::vector<Place> places = {
            {"General_Profilename", Drawn(form_->findChild<QLabel*>("General_Profilename")), shown},
            {"General_ssid", Drawn(form_->findChild<QLabel*>("General_ssid")), shown},
            {"Link_Name_Title", Drawn(P("Link_Name_Title")), "Name : " + shown},
        };
        // The tray tooltip as the real tray gets it, drawn as a tooltip
        // draws it (guessing the format).
        const auto tip =
            std::find_if(tray_->calls.rbegin(), tray_->calls.rend(),
                         [](const auto& c) { return (c.uFlags & qz::shell::NIF_TIP) != 0; });
        ASSERT_NE(tip, tray_->calls.rend());
        places.push_back({"tray tooltip",
                          Drawn(qz::shell::QtNotifyBackend::ToolTipFor(tip->szTip), Qt::AutoText),
                          "QUENZOR 11n USB Wireless LAN is connect to " + shown});
        // The panel's scan row.
        panel_->show();
        clock_.RunFor(400);
        ASSERT_EQ(DisplayScanTable.entries[0].ssid, name);
        places.push_back({"LCD_SSID_1", Drawn(P("LCD_SSID_1")), shown});
        for (const Place& place : places)
            EXPECT_EQ(place.drawn.toStdString(), place.expected.toStdString()) << place.where;
        // TearDown and then SetUp give the next name a fresh state inside the same test body.
        TearDown();
        SetUp();
    }

    // Every label of every form shows its text as it is, whatever it is
    // given later.
    Up();
    TProperties_Page_2 sub;
    for (QWidget* form : std::initializer_list<QWidget*>{form_.get(), panel_.get(),
                                                         properties_.get(), &sub, setup_.get()}) {
        // Every label must be PlainText, so any text set on it later is drawn as it is.
        for (const QLabel* label : form->findChildren<QLabel*>()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText)
                << form->objectName().toStdString() << " " << label->objectName().toStdString();
        }
    }
}

// ---- typed text beyond Latin-1 ---------------------------------------------------------

TEST_F(TextAsTypedTest, TextOutsideLatin1IsRefusedNotReplaced) {
    // Each of these texts mixes, or consists of, characters outside Latin-1.
    const QString cafe = QString::fromUtf8("Caf\u00E9 \u6771\u4EAC");
    const QString tokyoNet = QString::fromUtf8("\u6771\u4EACNet");
    const QString password = QString::fromUtf8("\u5BC6\u7801\u5BC6\u7801\u5BC6\u7801\u5BC6\u7801");
    const QString wepKey = QString::fromUtf8("ab\u6771de");  // five characters
    const std::string wrongKey = "Incorrect Network Key . Please re-enter keys .";
    // An 802.1x network in the dialog with one of its texts typed.
    const auto dot1x = [this](const char* edit, const QString& text) {
        // Chooses TTLS, then gives the named edit the text and the other two "me", so exactly one
        // field can be refused.
        return [this, edit, text] {
            OpenProperties("Corp-Secure", "WPA2 802.1x", "AES");
            TProperties_Page_2* sub = properties_->SubDialog();
            sub->Pro_8021x_EAPType()->setCurrentIndex(sub->Pro_8021x_EAPType()->findText("TTLS"));
            properties_->FillInnerMethodList();
            for (const char* name :
                 {"Pro_8021x_username", "Pro_8021x_Identity", "Pro_8021x_password"}) {
                // The comparison goes through std::string so it compares the names' characters,
                // not the pointers.
                sub->findChild<QLineEdit*>(name)->setText(name == std::string(edit) ? text : "me");
            }
            D<QPushButton>("Property_OK")->click();
        };
    };
    struct Road {
        const char* name;
        std::function<void()> run;
        std::string refusal;
        std::function<QString()> kept;  // the edit that holds what was typed
        QString typed;
    };
    const Road roads[] = {
        {"dialog, profile name",
         [&] {
             OpenProperties("CoffeeHouse-Guest", "Open System", "None");
             D("Profile_name")->setText(cafe);
             D<QPushButton>("Property_OK")->click();
         },
         "Profile name can only use Western European (Latin-1) characters!! / Error",
         [this] { return D("Profile_name")->text(); }, cafe},
        {"dialog, SSID of a network added by hand",
         [&] {
             OpenProperties("", "Open System", "None");
             D("Profile_name")->setText("Tokyo");
             D("net_ssid")->setText(tokyoNet);
             D<QPushButton>("Property_OK")->click();
         },
         "Network name (SSID) can only use Western European (Latin-1) characters!! / Error",
         [this] { return D("net_ssid")->text(); }, tokyoNet},
        {"dialog, 802.1x user name", dot1x("Pro_8021x_username", cafe),
         "Username can only use Western European (Latin-1) characters!! / Wireless configuration",
         [this] { return properties_->SubDialog()->Pro_8021x_username()->text(); }, cafe},
        {"dialog, 802.1x identity", dot1x("Pro_8021x_Identity", cafe),
         "Identity can only use Western European (Latin-1) characters!! / Wireless configuration",
         [this] { return properties_->SubDialog()->Pro_8021x_Identity()->text(); }, cafe},
        {"dialog, 802.1x password", dot1x("Pro_8021x_password", password),
         "Password can only use Western European (Latin-1) characters!! / Wireless configuration",
         [this] { return properties_->SubDialog()->Pro_8021x_password()->text(); }, password},
        {"dialog, WEP passphrase",
         [&] {
             OpenProperties("Harbor-WEP", "Open System", "WEP");
             D<QCheckBox>("passphrase_check")->setChecked(true);
             D("Passphrase")->setText("abc");
             D("Passphrase")->setText(QString::fromUtf8("abc\u6771"));
             D<QPushButton>("Property_OK")->click();
         },
         std::string(kWrongKeyText) + " / " + kWirelessCaption,
         [this] { return D("Passphrase")->text(); }, QString::fromUtf8("abc\u6771")},
        {"wizard, new ad hoc network",
         [&] {
             setup_->show();
             setup_->findChild<QRadioButton*>("Adhoc_check")->setChecked(true);
             setup_->findChild<QPushButton*>("Sel_Sta_Next")->click();
             clock_.RunFor(100);
             setup_->findChild<QPushButton*>("New_IBSS_btn")->click();
             // The ASSERT stops only this lambda; the loop's checks still run after it.
             ASSERT_TRUE(properties_->isVisible());
             D("Profile_name")->setText("Tokyo");
             D("net_ssid")->setText(tokyoNet);
             D<QPushButton>("Property_OK")->click();
         },
         "Network name (SSID) can only use Western European (Latin-1) characters!! / Error",
         [this] { return D("net_ssid")->text(); }, tokyoNet},
        {"panel key page, WPA2",
         [&] {
             PanelKeyPage("Zenith-5G");
             PanelKey(password);
         },
         wrongKey, [this] { return P<QLineEdit>("Key_Edit")->text(); }, password},
        {"panel key page, WEP",
         [&] {
             PanelKeyPage("Harbor-WEP");
             PanelKey(wepKey);
         },
         wrongKey, [this] { return P<QLineEdit>("Key_Edit")->text(); }, wepKey},
        {"panel manual page, SSID",
         [&] {
             PanelManualPage(tokyoNet, 0, 0);
             panel_->Manual_OKClick();
         },
         kManualWrongSsidText, [this] { return P<QLineEdit>("Manual_SSID")->text(); }, tokyoNet},
        {"panel manual page, key",
         [&] {
             PanelManualPage("Zenith-5G", 3, 1);
             ManualKey(password);
         },
         kManualWrongKeyText, [this] { return P<QLineEdit>("Manual_Key")->text(); }, password},
        {"panel manual page, WEP passphrase",
         [&] {
             PanelManualPage("Harbor-WEP", 1, 0);
             panel_->Passphrase_check_1Click();
             P<QLineEdit>("Passphrase_Edit")->setText(QString::fromUtf8("\u6771\u4EAC"));
             panel_->Manual_OKClick();
         },
         kManualWrongKeyText, [this] { return P<QLineEdit>("Passphrase_Edit")->text(); },
         QString::fromUtf8("\u6771\u4EAC")},
    };
    // Each road starts fresh. The refusal text must match, the edit must still hold what was
    // typed, nothing may be stored, and QZ_SetSSID must never be called.
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        Up();
        road.run();
        EXPECT_EQ(Refusal(), road.refusal);
        EXPECT_EQ(road.kept().toStdString(), road.typed.toStdString());
        EXPECT_TRUE(Stored().empty());
        EXPECT_EQ(sim::CallsTo("QZ_SetSSID").size(), 0u);
        TearDown();
        SetUp();
    }
}

// ---- WPA passphrases -------------------------------------------------------------------

TEST_F(TextAsTypedTest, PassphrasesArePrintableAscii) {
    std::string printable63;
    for (int i = 0; i < 63; ++i)
        printable63 += static_cast<char>(0x20 + i * 3 % 95);  // space to tilde
    // Lengths 8 and 63 are accepted while 7 is refused. 64 characters are refused when they are
    // not all hex digits, and so is any character beyond ASCII or below space.
    struct Passphrase {
        const char* what;
        std::string text;
        bool accepted;
    } const passphrases[] = {
        {"8 printable characters", "~ Tilde!", true},
        {"63 printable characters", printable63, true},
        {"7 characters", "1234567", false},
        {"64 characters, not all hex digits", std::string(63, 'a') + "x", false},
        {"a letter beyond ASCII", "p\xE4sswort1", false},
        {"a control character", "tab\there!", false},
    };
    struct Road {
        const char* name;
        std::function<void(const QString&)> run;
    } const roads[] = {
        {"dialog",
         [this](const QString& key) {
             OpenProperties("Zenith-5G", "WPA2-PSK", "AES");
             D("Key_Input")->setText(key);
             D("Key_Input_Confirm")->setText(key);
             // Longer than the edits take: as the panel writes it.
             D("Net_Key_1")->setText(key);
             D<QPushButton>("Property_OK")->click();
         }},
        {"panel key page",
         [this](const QString& key) {
             PanelKeyPage("Zenith-5G");
             PanelKey(key);
         }},
        {"panel manual page",
         [this](const QString& key) {
             PanelManualPage("Zenith-5G", 3, 1);
             ManualKey(key);
         }},
    };
    for (const Road& road : roads) {
        for (const Passphrase& p : passphrases) {
            SCOPED_TRACE(std::string(road.name) + ", " + p.what);
            Up();
            // fromLatin1 maps each byte to the code point of the same value, so "\xE4" becomes one
            // character beyond ASCII and the tab stays a control character.
            road.run(QString::fromLatin1(p.text.data(), static_cast<qsizetype>(p.text.size())));
            const auto stored = Stored();
            if (p.accepted) {
                ASSERT_EQ(stored.size(), 1u);
                // An accepted passphrase is stored exactly as typed, with no message shown.
                EXPECT_EQ(ProfilePassphrase(stored[0]), p.text);
                EXPECT_EQ(Refusal(), "");
            } else {
                EXPECT_TRUE(stored.empty());
                EXPECT_NE(Refusal(), "");
            }
            TearDown();
            SetUp();
        }
    }
}

}  // namespace
